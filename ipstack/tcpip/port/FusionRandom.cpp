#include <random>

#include "ipstack/tcpip/port/FusionPort.h"

namespace {

// Seeded once at load time, before any kit code runs; not reproducible
// between runs.
std::mt19937& Engine() {
    static std::mt19937 engine{[] {
        std::random_device device("default");
        return static_cast<std::mt19937::result_type>(device());
    }()};
    return engine;
}

[[maybe_unused]] const bool g_seededAtLoad = (Engine(), true);

}  // namespace

// Outputs at or above 2^31 are rejected; the others are returned as drawn.
extern "C" int32_t FusionRandom(void) {
    constexpr std::mt19937::result_type kLimit = 0x80000000u;
    std::mt19937& engine = Engine();
    std::mt19937::result_type value;
    do {
        value = engine();
    } while (value >= kLimit);
    return static_cast<int32_t>(value);
}
