/*
 * Checks the status word, its exception class and ThrowIfEnsError. A status is a code plus an info
 * word that packs an error flag, component, file id, kind and line. Setters and Merge follow the
 * same precedence: an error replaces an empty status or a warning, a warning fills only an empty
 * one, and the first error stays. The exception tests build on this by comparing the status that
 * an exception carries.
 */
#include "foundation/ensStatus/cEnsStatus.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// The values do not fit a positive int32_t, so the cast makes them negative codes.
constexpr int32_t kNoMemory = static_cast<int32_t>(0xBFF63010u);
constexpr int32_t kBadArgument = static_cast<int32_t>(0xBFF630C0u);

using Step = std::function<void(cEnsStatus&)>;

// The step runs after this function has returned, so the arguments are captured by value. This
// helper and the four below all use component 3 and file id 7, which the table test then expects
// in every case.
Step Error(uint32_t line, int32_t code) {
    return [=](cEnsStatus& s) { s.SetError(3, 7, line, code); };
}
// Takes no code, because the setter supplies its own; the table expects 1.
Step Internal(uint32_t line) {
    return [=](cEnsStatus& s) { s.SetInternalError(3, 7, line); };
}
Step SystemError(uint32_t line, int32_t code) {
    return [=](cEnsStatus& s) { s.SetSystemError(3, 7, line, code); };
}
Step SystemWarning(uint32_t line, int32_t code) {
    return [=](cEnsStatus& s) { s.SetSystemWarning(3, 7, line, code); };
}
Step Warning(uint32_t line, int32_t code) {
    return [=](cEnsStatus& s) { s.SetWarning(3, 7, line, code); };
}

TEST(EnsStatus, FreshWordIsEmptyAndNonFatal) {
    cEnsStatus s;
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_TRUE(s.IsNonFatal());
    EXPECT_FALSE(s.IsFatal());
    EXPECT_EQ(s.GetCode(), 0);
    EXPECT_EQ(s.GetInfo(), 0u);
}

TEST(EnsStatus, SettersFollowPrecedence) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int32_t code;
        uint32_t kind;
        bool fatal;
        uint32_t line;
    };
    const Case cases[] = {
        {"error", {Error(10, kNoMemory)}, kNoMemory, 1, true, 10},
        {"internal", {Internal(11)}, 1, 2, true, 11},
        {"system error", {SystemError(12, -52008)}, -52008, 3, true, 12},
        {"system warning", {SystemWarning(13, 5)}, 5, 3, false, 13},
        {"user warning", {Warning(14, 0x3FF63001)}, 0x3FF63001, 1, false, 14},
        {"error replaces warning", {SystemWarning(20, 5), Error(21, kNoMemory)}, kNoMemory, 1, true, 21},
        {"system error replaces user warning", {Warning(20, 9), SystemError(22, -52000)}, -52000, 3, true, 22},
        {"first error stays", {Error(30, kNoMemory), Error(31, kBadArgument)}, kNoMemory, 1, true, 30},
        {"internal after error", {Error(30, kNoMemory), Internal(32)}, kNoMemory, 1, true, 30},
        {"system after internal", {Internal(33), SystemError(34, -52006)}, 1, 2, true, 33},
        {"first warning stays", {SystemWarning(40, 5), SystemWarning(41, 6)}, 5, 3, false, 40},
        {"warning never replaces error", {Error(50, kNoMemory), SystemWarning(51, 5)}, kNoMemory, 1, true, 50},
        {"user warning after system warning", {SystemWarning(60, 5), Warning(61, 7)}, 5, 3, false, 60},
        {"error flag whatever the code", {Error(70, 0)}, 0, 1, true, 70},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh status, since an error left over would block the setters
        // of the next one.
        cEnsStatus s;
        for (const Step& step : c.steps) step(s);
        EXPECT_EQ(s.GetCode(), c.code) << c.name;
        EXPECT_EQ(s.GetKind(), c.kind) << c.name;
        EXPECT_EQ(s.IsFatal(), c.fatal) << c.name;
        EXPECT_EQ(s.GetLine(), c.line) << c.name;
        EXPECT_EQ(s.GetComponent(), 3u) << c.name;
        EXPECT_EQ(s.GetFileId(), 7u) << c.name;
        EXPECT_FALSE(s.IsEmpty()) << c.name;
    }
}

TEST(EnsStatus, InfoWordLayout) {
    cEnsStatus s;
    s.SetError(22, 1, 100, kNoMemory);
    // The flag is bit 31, the component starts at bit 26, the file id at 16, the kind at 14 and
    // the line at 0. Here that gives 0xD8014064.
    EXPECT_EQ(s.GetInfo(), 0x80000000u | (22u << 26) | (1u << 16) | (1u << 14) | 100u);

    // Without the Clear, the earlier error would stay and the system error would be ignored.
    s.Clear();
    s.SetSystemError(0, 0, 0, -52008);
    // These are the largest values of the 5-bit, 10-bit and 14-bit fields. With the error flag and
    // kind 3 already set, all 32 bits become one.
    s.SetLocation(31, 1023, 16383);
    EXPECT_EQ(s.GetInfo(), 0xFFFFFFFFu);

    // Values too wide for their field do not spill into the others.
    cEnsStatus w;
    // Each value is cut to its field: 36 becomes 4, 1026 becomes 2 and 16393 becomes 9. Flag and
    // kind show that the excess bits went nowhere.
    w.SetSystemWarning(32 + 4, 1024 + 2, 16384 + 9, 5);
    EXPECT_EQ(w.GetComponent(), 4u);
    EXPECT_EQ(w.GetFileId(), 2u);
    EXPECT_EQ(w.GetLine(), 9u);
    EXPECT_EQ(w.GetKind(), 3u);
    EXPECT_FALSE(w.IsFatal());
}

TEST(EnsStatus, SetLocationKeepsFlagAndKind) {
    cEnsStatus s;
    s.SetSystemWarning(1, 2, 3, 5);
    // SetLocation replaces the location even though a warning is held; the precedence of the
    // setters does not apply to it.
    s.SetLocation(9, 8, 7);
    EXPECT_EQ(s.GetKind(), 3u);
    EXPECT_FALSE(s.IsFatal());
    EXPECT_EQ(s.GetComponent(), 9u);
    EXPECT_EQ(s.GetFileId(), 8u);
    EXPECT_EQ(s.GetLine(), 7u);
}

TEST(EnsStatus, EmptyMeansKindZeroWhateverElse) {
    // Built from raw code and info. Emptiness looks at the kind and fatality at the flag, so this
    // word is both empty and fatal.
    cEnsStatus s(-5, 0x80000000u | 123u);  // error flag, kind 0
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_TRUE(s.IsFatal());
    s.Clear();
    EXPECT_EQ(s, cEnsStatus());
}

TEST(EnsStatus, MergeTable) {
    cEnsStatus empty;
    cEnsStatus warning1, warning2, error1, error2;
    warning1.SetSystemWarning(1, 1, 1, 5);
    warning2.SetSystemWarning(2, 2, 2, 6);
    error1.SetError(3, 3, 3, kNoMemory);
    error2.SetSystemError(4, 4, 4, -52008);

    struct Case {
        const char* name;
        cEnsStatus target;
        cEnsStatus source;
        cEnsStatus expected;
    };
    // The result is wholly the target or wholly the source: code and info are never mixed.
    const Case cases[] = {
        {"empty into empty", empty, empty, empty},
        {"warning into empty", empty, warning1, warning1},
        {"error into empty", empty, error1, error1},
        {"warning into warning", warning1, warning2, warning1},
        {"error into warning", warning1, error1, error1},
        {"empty into warning", warning1, empty, warning1},
        {"error into error", error1, error2, error1},
        {"warning into error", error1, warning1, error1},
        {"empty into error", error1, empty, error1},
    };
    for (const Case& c : cases) {
        // Works on a copy because the cases are const.
        cEnsStatus target = c.target;
        // Merge returns the target itself, which allows calls to be chained.
        EXPECT_EQ(&target.Merge(c.source), &target) << c.name;
        EXPECT_EQ(target, c.expected) << c.name;
    }

    cEnsStatus self = warning1;
    // Source and target are the same object here, and the status must survive that.
    self.Merge(self);
    EXPECT_EQ(self, warning1);
}

TEST(EnsExceptionBase, ConstructorsSetKinds) {
    using nZOVURA000::cExceptionBase;
    // The arguments choose the kind: location and code give kind 1, location alone gives kind 2
    // with code 1, and the kSystem tag gives kind 3.
    const cExceptionBase product(2, 5, 77, kNoMemory);
    EXPECT_EQ(product.GetStatus().GetKind(), 1u);
    EXPECT_EQ(product.GetStatus().GetCode(), kNoMemory);
    EXPECT_EQ(product.GetStatus().GetLine(), 77u);

    const cExceptionBase internal(2, 5, 78);
    EXPECT_EQ(internal.GetStatus().GetKind(), 2u);
    EXPECT_EQ(internal.GetStatus().GetCode(), 1);

    const cExceptionBase system(nZOVURA000::kSystem, 2, 5, 79, -52005);
    EXPECT_EQ(system.GetStatus().GetKind(), 3u);
    EXPECT_EQ(system.GetStatus().GetCode(), -52005);
    EXPECT_TRUE(system.GetStatus().IsFatal());

    cEnsStatus warning;
    warning.SetSystemWarning(1, 1, 1, 5);
    // Unlike the constructors above, this one takes the status as it is, so an exception can also
    // carry a mere warning.
    cExceptionBase copy(warning);
    EXPECT_EQ(copy.GetStatus(), warning);
    EXPECT_TRUE(cExceptionBase().GetStatus().IsEmpty());
}

TEST(EnsExceptionBase, WhatIsTheCodeInHex) {
    using nZOVURA000::cExceptionBase;
    struct Case {
        int32_t code;
        const char* text;
    };
    const Case cases[] = {
        {kNoMemory, "0xBFF63010"},
        {1, "0x00000001"},
        {-52008, "0xFFFF34D8"},
        {0, "0x00000000"},
    };
    for (const Case& c : cases) {
        // The info word is zero, so the text is shown to depend on the code alone. Negative codes
        // appear in two's complement: -52008 gives 0xFFFF34D8.
        cEnsStatus s(c.code, 0);
        const cExceptionBase e(s);
        EXPECT_STREQ(e.what(), c.text);
    }
    // Caught as a standard exception.
    try {
        throw cExceptionBase(1, 1, 1, kNoMemory);
    } catch (const std::exception& e) {
        // what() is called through the standard base, so code that knows nothing of cExceptionBase
        // gets the same text.
        EXPECT_STREQ(e.what(), "0xBFF63010");
    }
}

TEST(EnsExceptionBase, ThrowIfEnsErrorThrowsOnlyOnError) {
    cEnsStatus empty;
    cEnsStatus warning;
    warning.SetSystemWarning(1, 1, 1, 5);
    EXPECT_NO_THROW(ThrowIfEnsError(empty));
    EXPECT_NO_THROW(ThrowIfEnsError(warning));

    cEnsStatus error;
    error.SetError(6, 9, 300, kBadArgument);
    try {
        ThrowIfEnsError(error);
        // Reached only if nothing was thrown; without it the test would pass unnoticed in that
        // case.
        FAIL() << "no exception";
    } catch (const nZOVURA000::cExceptionBase& e) {
        // The whole status must arrive, location included, and not just the code.
        EXPECT_EQ(e.GetStatus(), error);
    }
}

}  // namespace
