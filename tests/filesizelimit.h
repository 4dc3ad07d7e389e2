#pragma once

// Makes every write past a given size of a file fail the way a full disk does (EFBIG instead
// of ENOSPC, and no SIGXFSZ), for the lifetime of the object.

#include <csignal>
#include <sys/resource.h>

class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        active = getrlimit(RLIMIT_FSIZE, &saved) == 0;
        rlimit small = saved;
        small.rlim_cur = limit < saved.rlim_max ? limit : saved.rlim_max;
        active = active && setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        if (active)
            setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    // False when the limit could not be set; the test cannot show anything then.
    bool active = false;

private:
    rlimit saved{};
    void (*previousHandler)(int) = nullptr;
};
