#pragma once
// A sleep that goes on for the remaining time after a signal.
#include <cerrno>
#include <cstdint>
#include <ctime>

namespace kelvornsae {

inline void PauseMilliseconds(uint32_t milliseconds) {
    timespec left{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1'000'000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace kelvornsae
