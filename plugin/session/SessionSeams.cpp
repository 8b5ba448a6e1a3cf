/*
 * Holds the process-wide maker functions and one session constructor per mode in atomics; a getter
 * gives null until something is registered, and a mode out of range is ignored or answered with
 * null.
 */
#include "plugin/session/SessionSeams.h"

#include <array>
#include <atomic>

#include "plugin/session/tSessionCreate.h"

namespace kelvrnpi {
namespace {

std::atomic<tMessageMaker> g_messageMaker{nullptr};
std::atomic<tIcoMaker> g_icoMaker{nullptr};

// A function-local table is built on first use, so registrations made during static initialisation
// find it ready whatever the order of the files.
std::array<std::atomic<tSessionConstructor>, kModeCount>& SessionClasses() {
    static std::array<std::atomic<tSessionConstructor>, kModeCount> table{};
    return table;
}

}  // namespace

void SetMessageMaker(tMessageMaker maker) { g_messageMaker.store(maker); }
tMessageMaker GetMessageMaker() { return g_messageMaker.load(); }
void SetIcoMaker(tIcoMaker maker) { g_icoMaker.store(maker); }
tIcoMaker GetIcoMaker() { return g_icoMaker.load(); }

void RegisterSessionClass(uint32_t mode, tSessionConstructor constructor) {
    if (mode < kModeCount) SessionClasses()[mode].store(constructor);
}

tSessionConstructor GetSessionClass(uint32_t mode) {
    return mode < kModeCount ? SessionClasses()[mode].load() : nullptr;
}

}  // namespace kelvrnpi
