#pragma once
// A process held by a descriptor of its own (pidfd), for a holder whose
// start time cannot be read: the descriptor tells when that process, not
// a later one under its id, has ended.
#include <cstdint>

namespace kelhost {

class tProcessHandle {
public:
    tProcessHandle() = default;
    // A handle of the process `pid` now is; none when no process has the
    // id or the system gives no handle.
    explicit tProcessHandle(uint32_t pid);
    ~tProcessHandle();
    tProcessHandle(tProcessHandle&& other) noexcept;
    tProcessHandle& operator=(tProcessHandle&& other) noexcept;
    tProcessHandle(const tProcessHandle&) = delete;
    tProcessHandle& operator=(const tProcessHandle&) = delete;

    // True while the process it was made for has not ended; false for no
    // handle.
    bool Running() const;

private:
    int m_fd = -1;
};

}  // namespace kelhost
