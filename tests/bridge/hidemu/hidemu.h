#pragma once

// Test controls of the emulated CP2110 that stands in for hidapi
// (libhidapi-hidraw.so.0 in bin/hidemu, loaded through LD_LIBRARY_PATH).
// Tests resolve these names at run time from the loaded library.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Removes every emulated device and clears the log.
typedef void (*KvEmuReset)(void);
// Plugs in a device that streams `length` bytes of `stream` once its UART is
// enabled and set to 9600 8N1 without flow control; returns its number.
// `options` is a comma-separated list: serial=TEXT (UTF-8), path=TEXT,
// vid=HEX, pid=HEX, unplug=N (unplugged after N bytes were read), refuse
// (opening fails as without permission), bad (malformed reports among the data).
typedef int (*KvEmuAdd)(const char *options, const unsigned char *stream, size_t length);
// Unplugs device `number` now.
typedef void (*KvEmuUnplug)(int number);
// Copies the log (one line per open, close, feature report and write, e.g.
// "set 41 01", "get 50", "open /dev/hidraw20") NUL-terminated into `buffer`;
// returns the length the whole log needs.
typedef size_t (*KvEmuLog)(char *buffer, size_t size);

#ifdef __cplusplus
}
#endif
