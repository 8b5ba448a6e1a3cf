#pragma once
// Frames and signals as the independent reader (python3-canmatrix) sees a
// DBC file, and the comparison the DBC tests make against it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "support/SharedData.h"
#include "support/TestSupport.h"

namespace dbctest {

inline std::string corpusDir() { return keltest::sharedCorpusDir() + "/dbc"; }

// The corpus DBC files; one placeholder when the shared data is absent, so
// that the tests built on the list report it (KEL_REQUIRE_SHARED_DATA).
inline std::vector<std::string> corpusFiles() {
    if (!keltest::sharedDataPresent()) return {"shared-data-absent"};
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(corpusDir())) {
        if (entry.path().extension() == ".dbc") files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

inline std::string baseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// A test name made of the file name's letters and digits.
inline std::string corpusTestName(const ::testing::TestParamInfo<std::string>& info) {
    std::string n = baseName(info.param);
    for (char& c : n) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return n;
}

// One signal as both readers describe it. mux: -1 plain, -2 switch, n value.
struct SignalView {
    std::string name;
    int start = 0;
    int length = 0;
    bool little = true;
    bool isSigned = false;
    bool isFloat = false;
    double factor = 1, offset = 0, minimum = 0, maximum = 0;
    std::string unit;
    int mux = -1;
};

struct FrameView {
    std::string name;
    uint32_t id = 0;
    bool extended = false;
    int size = 0;
    std::vector<SignalView> signals;
};

// The frames of the independent reader's JSON view (canmatrixJson); throws
// on text that is not that view.
std::vector<FrameView> oracleFrames(const std::string& jsonText);

inline bool near(double a, double b) { return a == b || std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b)); }

// Differences the readers intend:
// - of several messages with one name every one but the last gets "_<n>";
// - units keep their first 39 characters;
// - a multiplexer switch keeps no sign, unit, factor, offset or range;
// - a float signal has no signedness of its own.
inline void compareSignal(const std::string& where, const SignalView& ours, const SignalView& theirs) {
    SCOPED_TRACE(where + " signal " + theirs.name);
    EXPECT_EQ(ours.start, theirs.start);
    EXPECT_EQ(ours.length, theirs.length);
    EXPECT_EQ(ours.little, theirs.little);
    EXPECT_EQ(ours.isFloat, theirs.isFloat);
    EXPECT_EQ(ours.mux, theirs.mux);
    if (ours.mux == -2) return;
    if (!theirs.isFloat) {
        EXPECT_EQ(ours.isSigned, theirs.isSigned);
    }
    EXPECT_PRED2(near, ours.factor, theirs.factor);
    EXPECT_PRED2(near, ours.offset, theirs.offset);
    EXPECT_PRED2(near, ours.minimum, theirs.minimum);
    EXPECT_PRED2(near, ours.maximum, theirs.maximum);
    EXPECT_EQ(ours.unit, theirs.unit.substr(0, 39));
}

inline bool sameMessageName(const std::string& ours, const std::string& theirs, const std::map<std::string, int>& counts) {
    if (ours == theirs) return true;
    auto it = counts.find(theirs);
    return it != counts.end() && it->second > 1 && ours.rfind(theirs + "_", 0) == 0;
}

// The independent reader's JSON view of a DBC file (see canmatrix_dump.py);
// empty when it failed.
inline std::string canmatrixJson(const std::string& path) {
    std::string script = std::string(KEL_SOURCE_DIR) + "/tests/database/dbc/canmatrix_dump.py";
    int status = 0;
    std::string out = keltest::runCommand("/usr/bin/python3 '" + script + "' '" + path + "' 2>/dev/null", &status);
    return status == 0 ? out : std::string();
}

// Compares two frame lists: frames by identifier (then name, with the
// suffix rule), extended flag and size, signals by name.
inline void compareFrames(std::vector<FrameView> ours, std::vector<FrameView> theirs, const std::string& where) {
    // The database lists frames by name, the files in their own order.
    auto byIdentifier = [](const FrameView& a, const FrameView& b) {
        return std::tie(a.extended, a.id) < std::tie(b.extended, b.id);
    };
    std::stable_sort(ours.begin(), ours.end(), byIdentifier);
    std::stable_sort(theirs.begin(), theirs.end(), byIdentifier);
    std::map<std::string, int> nameCounts;
    for (const FrameView& f : theirs) ++nameCounts[f.name];
    ASSERT_EQ(ours.size(), theirs.size()) << where;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const FrameView& o = ours[i];
        const FrameView& t = theirs[i];
        SCOPED_TRACE(where + " frame " + t.name);
        EXPECT_PRED3(sameMessageName, o.name, t.name, nameCounts);
        EXPECT_EQ(o.id, t.id);
        EXPECT_EQ(o.extended, t.extended);
        EXPECT_EQ(o.size, t.size);
        ASSERT_EQ(o.signals.size(), t.signals.size());
        std::multimap<std::string, const SignalView*> byName;
        for (const SignalView& s : o.signals) byName.emplace(s.name, &s);
        for (const SignalView& s : t.signals) {
            auto it = byName.find(s.name);
            ASSERT_NE(it, byName.end()) << "missing signal " << s.name;
            compareSignal(t.name, *it->second, s);
            byName.erase(it);
        }
    }
}

}  // namespace dbctest
