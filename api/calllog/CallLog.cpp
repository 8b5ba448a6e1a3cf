/*
 * Keeps one process-wide pointer to the word that tells whether calls are logged. The version
 * check points it at either the tool's own word or the built-in zero word. IsCallLoggingOn reads
 * the first byte through that pointer each time, so logging follows the word's present content and
 * not a copy taken at the check. The element-size functions only forward to the tool's entry
 * points, and drop the call when the entry is null.
 */
#include "api/calllog/CallLog.h"

#include <atomic>

namespace nVORNAPI120 {

namespace {

// The built-in mode word: logging off.
const char kOffWord[4] = {0, 0, 0, 0};
std::atomic<const char*> g_modeWord{kOffWord};
std::atomic<bool> g_versionChecked{false};

}  // namespace

void RunCallLogVersionCheckOnce() {
    // Concurrent first calls may both run the check, with the same outcome.
    if (g_versionChecked.load(std::memory_order_acquire)) return;
    // The answer is dropped here; what matters is the pointer the check leaves in g_modeWord.
    kelScopeLog_CheckVersion();
    // Set after the check: a thread that reads true with acquire also sees the mode word chosen
    // before it.
    g_versionChecked.store(true, std::memory_order_release);
}

bool IsCallLoggingOn() { return g_modeWord.load(std::memory_order_acquire)[0] != 0; }

void ResetCallLogModeForTest() {
    g_modeWord.store(kOffWord);
    g_versionChecked.store(false);
}

bool ChooseModeWord() {
    // Both start at 0, so a version call that writes nothing ends with the off word.
    int major = 0;
    int minor = 0;
    kelScopeLog_GetVersion(&major, &minor);
    // Version 2.4 fails this test; 2.5 and 3.0 pass. A new enough tool that gives a null location
    // still falls through to the off word.
    if (major > 2 || (major == 2 && minor > 4)) {
        const char* word = kelScopeLog_ModeLocation();
        if (word) {
            g_modeWord.store(word, std::memory_order_release);
            return false;
        }
    }
    g_modeWord.store(kOffWord, std::memory_order_release);
    return true;
}

}  // namespace nVORNAPI120

bool kelScopeLog_CheckVersion() { return nVORNAPI120::ChooseModeWord(); }

void kelScopeLog_SetParamElementSize(tKelScopeCookie cookie, uint32_t index, const void* address,
                                     uint32_t elementSize, uint32_t totalSize, const char* name, uint32_t type) {
    if (auto entry = kelScopeLog_EntryPoints().setParamElementSize)
        entry(cookie, index, address, elementSize, totalSize, name, type);
}

void kelScopeLog_SetReturnElementSize(tKelScopeCookie cookie, uint32_t index, const void* address,
                                      uint32_t elementSize, uint32_t totalSize, const char* name, uint32_t type) {
    if (auto entry = kelScopeLog_EntryPoints().setReturnElementSize)
        entry(cookie, index, address, elementSize, totalSize, name, type);
}

void kelScopeLog_SetFuncReturnElementSize(tKelScopeCookie cookie, uint32_t index, const void* address,
                                          uint32_t elementSize, uint32_t totalSize, const char* name, uint32_t type,
                                          bool success) {
    if (auto entry = kelScopeLog_EntryPoints().setFuncReturnElementSize)
        entry(cookie, index, address, elementSize, totalSize, name, type, success);
}
