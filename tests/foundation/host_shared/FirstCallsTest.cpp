// Each public library's first calls, made by several threads at once in a
// host that closed its 0-2 before calling anything (the libraries loaded,
// nothing set up on first use yet): every thread answers as the others,
// and nothing the libraries open is used on 0, 1 or 2.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "support/ClosedStandardDescriptors.h"

namespace {

// The two 32-bit words C callers see of a status object.
struct tStatusWords {
    // Starts at 0, so a call that writes no status is reported as code 0.
    int32_t code = 0;
    uint32_t info = 0;
};

std::string Hex(int64_t value) {
    // A 64-bit value takes at most 16 hex digits and the terminator, so 32 bytes never cut it
    // short.
    char text[32];
    // A negative 32-bit status is sign-extended on its way in: -1 prints as sixteen f's, not
    // eight.
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

template <typename Function>
Function Find(void* library, const char* name) {
    return reinterpret_cast<Function>(::dlsym(library, name));
}

std::string BusApi(void* library) {
    const auto text = Find<void (*)(int32_t, uint32_t, char*)>(library, "qvStatusToString");
    const auto open = Find<int32_t (*)(uint32_t*)>(library, "qvSystemOpen");
    const auto close = Find<int32_t (*)(uint32_t)>(library, "qvSystemClose");
    char buffer[512] = {};
    text(int32_t(0xBFF6300A), sizeof buffer, buffer);
    uint32_t system = 0;
    const int32_t opened = open(&system);
    // Only a successful open, status 0, leaves a system to close. The handle's value stays out of
    // the answer, which has to compare equal between threads.
    if (opened == 0) close(system);
    return std::string(buffer) + "; system open " + Hex(opened);
}

std::string Database(void* library) {
    const auto open = Find<void (*)(uint8_t, const char*, uint32_t*, tStatusWords*)>(library, "dbaOpenDatabase");
    tStatusWords status;
    uint32_t reference = 0;
    open(0, "/nonexistent/first-call.dbc", &reference, &status);
    return "open " + Hex(status.code);
}

std::string DriverManager(void* library) {
    const auto acquire =
        Find<void (*)(uint32_t, uint32_t, const void*, void**, tStatusWords*)>(library, "KELVORN_EnsAcquireDmInterface");
    const auto release = Find<void (*)(void*, tStatusWords*)>(library, "KELVORN_EnsReleaseDmInterface");
    tStatusWords status;
    void* object = nullptr;
    acquire(5, 0, nullptr, &object, &status);
    // Says only whether an object came back: its address may differ from thread to thread and
    // would make equal outcomes look different.
    std::string answer = "acquire " + Hex(status.code) + (object != nullptr ? " with" : " without") + " object";
    if (object != nullptr) {
        tStatusWords released;
        release(object, &released);
        answer += ", release " + Hex(released.code);
    }
    return answer;
}

std::string IpStack(void* library) {
    const auto count = Find<int32_t (*)(int32_t*)>(library, "qvIpStackGetNumberOfStacks");
    int32_t stacks = -1;
    // The answer holds the returned status alone; the number written to stacks is not compared.
    return "stacks " + Hex(count(&stacks));
}

std::string RemoteClient(void* library) {
    const auto path = Find<int32_t (*)(uint32_t, uint32_t, uint32_t, char*)>(library, "qvcGetVornPath");
    // Zeroed, so the text appended below is an empty string if the call writes nothing.
    char buffer[512] = {};
    const int32_t status = path(1, 4, sizeof buffer, buffer);
    return "path " + Hex(status) + " " + buffer;
}

std::string Trace(void* library) {
    const auto init = Find<int (*)(uint32_t)>(library, "vornTrace_EnsTraceInit");
    const auto flush = Find<void (*)()>(library, "vornTrace_EnsTraceFlush");
    const int initialised = init(1);
    flush();
    return "init " + Hex(initialised);
}

TEST(FirstCalls, SeveralThreadsAtOnceInAHostWithoutStandardDescriptors) {
    constexpr int kThreads = 4;
    const struct {
        const char* library;
        std::string (*calls)(void*);
    } rows[] = {
        {"libkelvorn.so.1", BusApi},        {"libkelvornDB.so.1", Database}, {"libkelvrndm.so.1", DriverManager},
        {"libkelvrnipstack.so.1", IpStack}, {"libkelvornc.so.1", RemoteClient}, {"libvornTrace.so.1", Trace},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.library);
        // Loaded here, called first in the child.
        void* library = ::dlopen((std::string(KEL_BINARY_DIR "/lib/") + row.library).c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << ::dlerror();
        const std::string found = keltest::RunWithClosedStandardDescriptors(
            [&]() -> std::string {
                // Sized before any thread starts and never grown: each thread writes only its own
                // element, so the answers need no lock.
                std::vector<std::string> answers(kThreads);
                // Lets the threads go only when the fourth has arrived; otherwise the first could
                // be through its calls before the last was even started.
                std::latch start(kThreads);
                std::vector<std::thread> threads;
                for (int n = 0; n < kThreads; ++n) {
                    // The index is captured by value because the loop goes on changing it. The
                    // rest is captured by reference and outlives the threads, which are joined
                    // below.
                    threads.emplace_back([&, n] {
                        start.arrive_and_wait();
                        answers[n] = row.calls(library);
                    });
                }
                for (std::thread& thread : threads) thread.join();
                std::string differ;
                for (const std::string& answer : answers) {
                    // The first answer is the yardstick and never differs from itself. If thread 0
                    // alone is the odd one out, the other three are each listed beside it.
                    // Agreement is what counts, not a particular status.
                    if (answer != answers[0]) differ += "\"" + answer + "\" beside \"" + answers[0] + "\"; ";
                }
                // Empty when all the threads agree, which is what the expectation below asks for.
                return differ;
            });
        EXPECT_EQ(found, "");
    }
}

}  // namespace
