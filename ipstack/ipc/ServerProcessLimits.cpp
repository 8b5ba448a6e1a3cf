#include "ipstack/ipc/ServerProcessLimits.h"

#include <malloc.h>
#include <sys/resource.h>

namespace nKELVRNIPSTACK_23_8 {

void SetServerProcessLimits() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    // A fixed threshold: the allocator no longer raises it after a large
    // block is freed, which would keep later large blocks in its arenas.
    ::mallopt(M_MMAP_THRESHOLD, kOwnMappingThreshold);
    ::mallopt(M_TRIM_THRESHOLD, 2 * kOwnMappingThreshold);
}

}  // namespace nKELVRNIPSTACK_23_8
