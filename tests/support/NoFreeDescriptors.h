#pragma once
// While this lives, the process can open no file (its descriptor limit is
// 0), as a program that has used up its descriptors; the limit comes back
// when it goes.
#include <sys/resource.h>

namespace keltest {

struct NoFreeDescriptors {
    rlimit saved{};
    bool ok = false;

    NoFreeDescriptors() {
        if (::getrlimit(RLIMIT_NOFILE, &saved) != 0) return;
        rlimit none = saved;
        none.rlim_cur = 0;
        ok = ::setrlimit(RLIMIT_NOFILE, &none) == 0;
    }
    NoFreeDescriptors(const NoFreeDescriptors&) = delete;
    NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;
    ~NoFreeDescriptors() {
        if (ok) ::setrlimit(RLIMIT_NOFILE, &saved);
    }
};

}  // namespace keltest
