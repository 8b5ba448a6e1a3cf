/*
 * Checks the rules that stand on their own, without a list or a file: which alias names, paths and
 * file types are accepted, how text is escaped for XML and which targets count as local. The
 * checks throw on bad input, so codeOf turns each call into a number that can be compared with a
 * table row. Escaping and the target test return their result directly.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "database/alias/AliasRules.h"
#include "foundation/status/kelerrStatus.h"
#include "kelvornStatus.h"

using namespace kelvorndb::alias;

namespace {

// Yields the code of a kelerr::Exception, or 0 if nothing was thrown. Other exceptions pass
// through and fail the test.
int32_t codeOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const kelerr::Exception& e) {
        return e.GetCode();
    }
    return 0;
}

struct RuleCase {
    const char* text;
    int32_t expected;
};

}  // namespace

TEST(AliasRules, NameRule) {
    // Digits, a dash, an underscore and inner spaces are fine, but a space at either end is not.
    // Bytes outside ASCII are refused, here the two of a UTF-8 letter. An empty name has its own
    // code.
    const RuleCase cases[] = {
        {"Engine", 0},
        {"1st-bus", 0},
        {"_hidden", 0},
        {"-dash", 0},
        {"with space inside", 0},
        {"tilde~ok", 0},
        {"", kelvornErrNullPointer},
        {" leading", kelvornErrAliasNameRule},
        {"#hash", kelvornErrAliasNameRule},
        {"trailing ", kelvornErrAliasNameRule},
        {"dot.name", kelvornErrAliasNameRule},
        {"comma,name", kelvornErrAliasNameRule},
        {"quote\"name", kelvornErrAliasNameRule},
        {"star*", kelvornErrAliasNameRule},
        {"a/b", kelvornErrAliasNameRule},
        {"a:b", kelvornErrAliasNameRule},
        {"a<b", kelvornErrAliasNameRule},
        {"a>b", kelvornErrAliasNameRule},
        {"a?b", kelvornErrAliasNameRule},
        {"a\\b", kelvornErrAliasNameRule},
        {"a|b", kelvornErrAliasNameRule},
        {"tab\there", kelvornErrAliasNameRule},
        {"umlaut\xC3\xA4", kelvornErrAliasNameRule},
    };
    for (const auto& c : cases) EXPECT_EQ(codeOf([&] { checkAliasName(c.text); }), c.expected) << c.text;
}

TEST(AliasRules, PathRule) {
    // A dot or a tilde is refused as the first character; the dot before the extension is fine.
    // The literal with \x7f is split in two, because the b after it would otherwise be read as a
    // further hex digit.
    const RuleCase cases[] = {
        {"/data/bus.dbc", 0},
        {"relative/bus.dbc", 0},
        {"9/bus.dbc", 0},
        {"\\\\share\\bus.dbc", 0},
        {"_x.dbc", 0},
        {"", kelvornErrNullPointer},
        {"./bus.dbc", kelvornErrAliasPathRule},
        {"~/bus.dbc", kelvornErrAliasPathRule},
        {"/data/a,b.dbc", kelvornErrAliasPathRule},
        // Control characters do not read back from the file.
        {"/data/a\001b.dbc", kelvornErrAliasPathRule},
        {"/data/a\tb.dbc", kelvornErrAliasPathRule},
        {"/data/a\nb.dbc", kelvornErrAliasPathRule},
        {"/data/a\rb.dbc", kelvornErrAliasPathRule},
        {"/data/a\x7f" "b.dbc", kelvornErrAliasPathRule},
    };
    for (const auto& c : cases) EXPECT_EQ(codeOf([&] { checkAliasFilePath(c.text); }), c.expected) << c.text;
}

TEST(AliasRules, FileTypeByExtension) {
    // The type is what follows the last dot of the file name, in upper case. Dots in directories
    // do not count: /a.b/c.arxml gives ARXML, while /a.dbc/b has no type.
    struct {
        const char* path;
        const char* type;
    } accepted[] = {{"/a/b.xml", "XML"}, {"/a/b.Ldf", "LDF"}, {"/a/b.DBC", "DBC"}, {"/a/b.kcd", "KCD"},
                    {"/a.b/c.arxml", "ARXML"}};
    for (const auto& c : accepted) EXPECT_EQ(checkAliasFileType(c.path), c.type) << c.path;
    for (const char* path : {"/a/b.txt", "/a/b", "/a/b.", "/a.dbc/b", "/a/b.db"})
        EXPECT_EQ(codeOf([&] { checkAliasFileType(path); }), kelvornErrFileOpen) << path;
}

TEST(AliasRules, EscapesTheFiveXmlCharacters) {
    EXPECT_EQ(escapeAliasText("a\"b&c'd<e>f"), "a&quot;b&amp;c&apos;d&lt;e&gt;f");
    EXPECT_EQ(escapeAliasText("plain /path_1.dbc"), "plain /path_1.dbc");
    // An ampersand is escaped even where it already starts an entity, so text must go through here
    // exactly once.
    EXPECT_EQ(escapeAliasText("&amp;"), "&amp;amp;");
}

TEST(AliasRules, LocalTargets) {
    // A user part ends at the first @: "user@" leaves an empty host, which is local, but
    // "a@b@localhost" leaves "b@localhost", which is not. The rest must match exactly, including
    // its case.
    struct {
        const char* target;
        bool local;
    } cases[] = {
        {nullptr, true},          {"", true},
        {"localhost", true},      {"127.0.0.1", true},
        {"user@127.0.0.1", true}, {"user@", true},
        {"a@b@localhost", false}, {"127.0.0.2", false},
        {"LOCALHOST", false},     {"remote-host", false},
        {"user@10.0.0.1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isLocalTarget(c.target), c.local) << (c.target ? c.target : "(null)");
}
