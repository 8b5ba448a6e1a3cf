/*
 * Swaps the global write hook of kelsdbg for a collector and puts the earlier hook back at the
 * end. The hook is a plain function pointer, so the lines live in static storage shared by all
 * instances: a new instance empties what an older one collected. Instances must end in reverse
 * order of creation.
 */
#pragma once
// Collects what kelsdbg writes while an instance lives.
#include <mutex>
#include <string>
#include <vector>

#include "ipstack/tcpip/kelsdbg/kelsdbg.h"

class CapturedOutput {
public:
    CapturedOutput() : m_saved(kelsdbg_writeHook) {
        Lines().clear();
        kelsdbg_writeHook = &Collect;
    }
    ~CapturedOutput() { kelsdbg_writeHook = m_saved; }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    // Each write hook call, in order.
    std::vector<std::string> writes() const {
        // Locked because the hook may run on other threads; the copy stays valid while more is
        // written.
        std::lock_guard<std::mutex> lock(Mutex());
        return Lines();
    }
    std::string text() const {
        std::string all;
        for (const std::string& w : writes()) all += w;
        return all;
    }

private:
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static void Collect(const char* text) {
        std::lock_guard<std::mutex> lock(Mutex());
        Lines().emplace_back(text);
    }
    kelsdbg_WriteHookFn m_saved;
};
