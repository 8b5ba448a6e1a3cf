/*
 * Record turns calls into lines of text that Calls hands back, while FailNext stores one failure
 * that the next Answer writes into a status word and then forgets.
 */
#pragma once
// The call record shared by the API tests' modules.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "foundation/ensStatus/cEnsStatus.h"

#define APITEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace apitest {

class cRecorder {
public:
    // A line longer than 1023 characters is cut. The attribute counts the implicit this as
    // argument 1, so the format is 2.
    void Record(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char line[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        m_calls += line;
        m_calls += '\n';
    }
    const char* Calls() const { return m_calls.c_str(); }
    void Clear() { m_calls.clear(); }
    void FailNext(int32_t code, uint32_t kind) {
        m_failCode = code;
        m_failKind = kind;
    }
    // Applies a failure asked for by the test, once.
    void Answer(cEnsStatus* status) {
        // Code 0 means nothing is pending. A null status leaves the failure pending for a later
        // call.
        if (m_failCode == 0 || !status) return;
        *status = cEnsStatus(m_failCode, cEnsStatus::kErrorFlag | (m_failKind << cEnsStatus::kKindShift) |
                                             (26u << cEnsStatus::kComponentShift) | 42u);
        m_failCode = 0;
    }

private:
    std::string m_calls;
    int32_t m_failCode = 0;
    uint32_t m_failKind = 1;
};

}  // namespace apitest
