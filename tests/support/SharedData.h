#pragma once
// The shared data beside the clone (../shared: real database files). Tests
// that read it start with KEL_REQUIRE_SHARED_DATA(): when it is absent they
// skip with one message naming the folder, and fail instead when
// KELVORN_REQUIRE_SHARED=1 (CI always has the data).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace keltest {

inline std::string sharedCorpusDir() { return std::string(KEL_SHARED_DIR) + "/corpus"; }

inline bool sharedDataPresent() { return std::filesystem::is_directory(sharedCorpusDir()); }

inline bool sharedDataRequired() {
    const char* value = std::getenv("KELVORN_REQUIRE_SHARED");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

inline std::string sharedDataAbsentMessage() {
    return "shared data absent: " + sharedCorpusDir() + " not found (needs ../shared beside the clone)";
}

// The parameters of a suite fed from the shared data: `files` when the data
// is present, else one placeholder, so that the suite still has a case and
// that case reports the absence (KEL_REQUIRE_SHARED_DATA) instead of the
// suite failing as never instantiated.
inline std::vector<std::string> sharedFilesOrPlaceholder(std::vector<std::string> files) {
    if (!sharedDataPresent()) return {"shared-data-absent"};
    return files;
}

}  // namespace keltest

#define KEL_REQUIRE_SHARED_DATA()                                        \
    do {                                                                 \
        if (!keltest::sharedDataPresent()) {                             \
            if (keltest::sharedDataRequired()) {                         \
                FAIL() << keltest::sharedDataAbsentMessage()             \
                       << " and KELVORN_REQUIRE_SHARED=1";               \
            }                                                            \
            GTEST_SKIP() << keltest::sharedDataAbsentMessage();          \
        }                                                                \
    } while (0)
