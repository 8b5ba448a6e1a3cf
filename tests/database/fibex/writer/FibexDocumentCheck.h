#pragma once
// Checks every test applies to a written FIBEX document: well-formed for
// xmllint, and every ID unique and every ID-REF resolving for lxml.
#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"

namespace fibexwtest {

inline void expectWellFormedWithResolvingIds(const std::string& path) {
    int status = 0;
    const std::string lint = keltest::runCommand("xmllint --noout '" + path + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << path << ": " << lint;
    const std::string ids = keltest::runCommand(
        "/usr/bin/python3 " KEL_SOURCE_DIR "/tests/database/fibex/writer/check_fibex_ids.py '" + path + "' 2>&1",
        &status);
    EXPECT_EQ(status, 0) << ids;
}

}  // namespace fibexwtest
