#pragma once
// Helpers of the scenario program: reaching the loaded test modules and
// reading the error log of the simulated root.
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/api/modules/ModuleControl.h"

namespace apiscenario {

inline constexpr const char kSessionPlugIn[] = "libkelvrnpi.so.1";
inline constexpr const char kEthernetPlugIn[] = "libkelvrnpiae.so.1";
inline constexpr const char kHardwareManager[] = "libkelvrnhm.so.1";

// A symbol of a module the driver manager has loaded (null when it is not).
template <typename T>
T Symbol(const char* module, const char* name) {
    void* handle = dlopen(module, RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return nullptr;
    void* symbol = dlsym(handle, name);
    dlclose(handle);
    return reinterpret_cast<T>(symbol);
}

inline bool IsLoaded(const char* module) {
    void* handle = dlopen(module, RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

inline std::string Calls(const char* module) {
    auto calls = Symbol<tApiTestCalls>(module, apitest::kCallsSymbol);
    return calls ? calls() : "(module not loaded)";
}

inline void Clear(const char* module) {
    if (auto clear = Symbol<tApiTestClear>(module, apitest::kClearSymbol)) clear();
}

inline void FailNext(const char* module, int32_t code, uint32_t kind) {
    auto fail = Symbol<tApiTestFailNext>(module, apitest::kFailNextSymbol);
    ASSERT_NE(fail, nullptr);
    fail(code, kind);
}

inline std::string Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string Line(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return std::string(line) + "\n";
}

// The error log the API writes in the simulated root (given by the test).
inline std::string ErrorLog() {
    const char* path = std::getenv("APITEST_ERROR_LOG");
    if (!path) return {};
    std::FILE* file = std::fopen(path, "r");
    if (!file) return {};
    std::string content;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, n);
    std::fclose(file);
    return content;
}

}  // namespace apiscenario
