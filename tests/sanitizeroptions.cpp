// Linked into every test of the sanitizer build. Full stack unwinding at each
// allocation lets the leak suppressions (scripts/lsan.supp) recognise leaks
// that start inside system libraries built without frame pointers, such as the
// screen that Qt's offscreen platform never frees. ASAN_OPTIONS still apply
// on top of this.
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
