/*
 * Exercises the typed reading of element texts and the editing and comparison of element trees. A
 * reader test typically wraps a text in a small document through OneValue, presets an output to a
 * value the text cannot give, calls a GetChild reader and then checks the result, the output and
 * the list of refused numbers kept by the document. The comparison tests build sibling subtrees in
 * one document and feed pairs of them to IsEqual. Elements are used through plain pointers, so the
 * shared document pointer has to stay in scope while they are in use.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <optional>
#include <vector>
#include <string>

#include "XmlTestFixture.h"
#include "database/xmldom/XmlDuration.h"
#include "database/xmldom/cXmlDocument.h"
#include "database/xmldom/cXmlElement.h"

using namespace kelvorndb::xmlparse;

namespace {

// A document with one child element <v> holding `text` under <r>.
struct OneValue {
    // The text goes in unescaped, so markup characters in it would change the document. If the
    // parse fails, doc is null and r() must not be called.
    explicit OneValue(const std::string& text) : doc(parseText("<r><v>" + text + "</v></r>")) {}
    cXmlElement* r() const { return doc->GetChild("r"); }
    std::shared_ptr<cXmlDocument> doc;
};

}  // namespace

// Whole numbers, decimal or "0x" hexadecimal, are taken when their type holds
// them; anything else is refused (output untouched) and noted in the
// document once, for the reader's report.
TEST(XmlTypedReaders, WholeNumbersAreTakenExactlyOrRefused) {
    struct Case {
        const char* text;
        // The value each reader gives; nullopt: refused.
        std::optional<std::uint64_t> u8, u16, u32, u64;
        // Signed, because rows such as -32768 expect negative values; the unsigned columns above
        // need 64 unsigned bits to hold UINT64_MAX.
        std::optional<std::int64_t> i16, i32;
    };
    const auto no = std::nullopt;
    // The columns follow the members: u8, u16, u32, u64, i16, i32. For example 32768 is above the
    // 255 of a uint8_t and the 32767 of an int16_t, so those two readers refuse it while the other
    // four take it. A minus sign alone does not make the unsigned readers refuse: -0 has the value
    // 0 and is taken, -1 is not.
    const Case cases[] = {
        {"42", 42, 42, 42, 42, 42, 42},
        {"  17  ", 17, 17, 17, 17, 17, 17},
        {"+3", 3, 3, 3, 3, 3, 3},
        {"255", 255, 255, 255, 255, 255, 255},
        {"256", no, 256, 256, 256, 256, 256},
        {"32767", no, 32767, 32767, 32767, 32767, 32767},
        {"32768", no, 32768, 32768, 32768, no, 32768},
        {"65535", no, 65535, 65535, 65535, no, 65535},
        {"65536", no, no, 65536, 65536, no, 65536},
        {"70000", no, no, 70000, 70000, no, 70000},
        {"2147483648", no, no, 2147483648u, 2147483648u, no, no},
        {"4294967295", no, no, 4294967295u, 4294967295u, no, no},
        {"4294967296", no, no, no, 4294967296u, no, no},
        {"18446744073709551615", no, no, no, UINT64_MAX, no, no},
        {"18446744073709551616", no, no, no, no, no, no},
        {"-1", no, no, no, no, -1, -1},
        {"-0", 0, 0, 0, 0, 0, 0},
        {"-32768", no, no, no, no, -32768, -32768},
        {"-32769", no, no, no, no, no, -32769},
        {"-2147483648", no, no, no, no, no, INT32_MIN},
        {"-2147483649", no, no, no, no, no, no},
        {"0x1F", 31, 31, 31, 31, 31, 31},
        {"0X10", 16, 16, 16, 16, 16, 16},
        {"0xFFFF", no, 0xFFFF, 0xFFFF, 0xFFFF, no, 0xFFFF},
        {"0x1FFFF", no, no, 0x1FFFF, 0x1FFFF, no, 0x1FFFF},
        {"0xFFFFFFFF", no, no, 0xFFFFFFFFu, 0xFFFFFFFFu, no, no},
        {"-0x10", no, no, no, no, -16, -16},
        {"1.5", no, no, no, no, no, no},
        {"1.0", no, no, no, no, no, no},
        {"1e3", no, no, no, no, no, no},
        {"7abc", no, no, no, no, no, no},
        {"abc", no, no, no, no, no, no},
        {"0x", no, no, no, no, no, no},
        {"0x-2", no, no, no, no, no, no},
        {"0x0x5", no, no, no, no, no, no},
        {"--1", no, no, no, no, no, no},
        {"1 2", no, no, no, no, no, no},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        OneValue v(c.text);
        ASSERT_NE(v.doc, nullptr);
        // The output is passed by value, so each reader starts from its own preset, and its type
        // matches the reader's width. Both sides are cast to int64_t to avoid comparing signed
        // with unsigned; UINT64_MAX becomes -1 on both sides, so the equality still holds.
        auto check = [&](auto out, const auto& expected, auto read) {
            const auto before = out;
            const bool taken = read(out);
            EXPECT_EQ(taken, expected.has_value());
            if (expected) {
                EXPECT_EQ(static_cast<std::int64_t>(out), static_cast<std::int64_t>(*expected));
            } else {
                EXPECT_EQ(out, before);
            }
        };
        const cXmlElement* r = v.r();
        // No row that is taken has the value 7, so a reader that returns true without writing
        // fails the value check.
        check(std::uint8_t{7}, c.u8, [r](std::uint8_t& o) { return r->GetChildU8("v", o); });
        check(std::uint16_t{7}, c.u16, [r](std::uint16_t& o) { return r->GetChildU16("v", o); });
        check(std::uint32_t{7}, c.u32, [r](std::uint32_t& o) { return r->GetChildU32("v", o); });
        check(std::uint64_t{7}, c.u64, [r](std::uint64_t& o) { return r->GetChildU64("v", o); });
        check(std::int16_t{7}, c.i16, [r](std::int16_t& o) { return r->GetChildI16("v", o); });
        check(std::int32_t{7}, c.i32, [r](std::int32_t& o) { return r->GetChildI32("v", o); });
        // Any refusal notes the element, once however often it is read.
        const bool anyRefused = !c.u8 || !c.u16 || !c.u32 || !c.u64 || !c.i16 || !c.i32;
        // The vectors compare element pointers as well as their number, so a second entry for the
        // same element fails even when all six readers refuse the text.
        const std::vector<const cXmlElement*> expectedNoted =
            anyRefused ? std::vector<const cXmlElement*>{r->GetChild("v")} : std::vector<const cXmlElement*>{};
        EXPECT_EQ(v.doc->RefusedNumbers(), expectedNoted);
    }
}

// A real is taken when the whole text is one finite number; a number with
// text after it, a word or a value beyond a double is noted and not taken.
TEST(XmlTypedReaders, DoubleTakesOnlyOneWholeFiniteNumber) {
    // Hexadecimal may carry a binary exponent: 0x1p4 is 1 times 2 to the power 4, so 16, while
    // 0x1F without one is 31. The words inf and nan are refused although strtod would accept them,
    // and so is 1e, whose exponent has no digits.
    struct Case {
        const char* text;
        bool taken;
        double expected;  // when taken
    } cases[] = {
        {"12", true, 12},        {"-1", true, -1},           {"+3", true, 3},      {"0x1F", true, 31},
        {"1e3", true, 1000},     {"-0.5e-2", true, -0.005},  {"0x1p4", true, 16},  {" 1.25 ", true, 1.25},
        {"-0", true, 0},         {"1.7976931348623157e308", true, 1.7976931348623157e308},
        {"7abc", false, 0},      {"1.5.2", false, 0},        {"1 2", false, 0},    {"0x0x5", false, 0},
        {"1e999", false, 0},     {"-1e999", false, 0},       {"inf", false, 0},    {"-nan", false, 0},
        {"nanq", false, 0},      {"abc", false, 0},          {".", false, 0},      {"-", false, 0},
        {"0x-2", false, 0},      {"1e", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        OneValue v(c.text);
        ASSERT_NE(v.doc, nullptr);
        double d = 9.5;
        EXPECT_EQ(v.r()->GetChildDouble("v", d), c.taken);
        // Compared exactly, not within a tolerance: 1.7976931348623157e308 is the largest finite
        // double and must come back unchanged, while 1e999 is beyond it and must leave 9.5. A
        // negative zero read from -0 still compares equal to 0.
        EXPECT_EQ(d, c.taken ? c.expected : 9.5);
        const std::vector<const cXmlElement*> noted =
            c.taken ? std::vector<const cXmlElement*>{} : std::vector<const cXmlElement*>{v.r()->GetChild("v")};
        EXPECT_EQ(v.doc->RefusedNumbers(), noted);
    }
    // Blanks alone count as no text, so the reader returns false but, unlike for abc, nothing is
    // noted.
    OneValue blanks("  ");
    double d = 9.5;
    EXPECT_FALSE(blanks.r()->GetChildDouble("v", d));
    EXPECT_TRUE(blanks.doc->RefusedNumbers().empty());
}

// Absent values are not errors: an empty v and a child that does not exist both return false, keep
// the preset 5 and leave the list of refused numbers empty.
TEST(XmlTypedReaders, EmptyOrMissingTextIsNotNotedAsRefused) {
    OneValue empty("");
    std::uint32_t u32 = 5;
    EXPECT_FALSE(empty.r()->GetChildU32("v", u32));
    EXPECT_FALSE(empty.r()->GetChildU32("nothere", u32));
    EXPECT_EQ(u32, 5u);
    EXPECT_TRUE(empty.doc->RefusedNumbers().empty());
}

// Callers can preset a default and ignore the result, since a reader that finds no child returns
// false and does not write.
TEST(XmlTypedReaders, MissingChildLeavesOutputUntouched) {
    OneValue v("1");
    std::uint32_t u32 = 99;
    double d = 9.5;
    bool b = true;
    EXPECT_FALSE(v.r()->GetChildU32("nothere", u32));
    EXPECT_FALSE(v.r()->GetChildDouble("nothere", d));
    EXPECT_FALSE(v.r()->GetChildDuration("nothere", d));
    EXPECT_FALSE(v.r()->GetChildBool("nothere", b));
    // The index counts from zero, so 1 asks for a second v, and the document has one.
    EXPECT_FALSE(v.r()->GetChildU32("v", u32, 1));
    EXPECT_EQ(u32, 99u);
    EXPECT_EQ(d, 9.5);
    EXPECT_TRUE(b);
    OneValue empty("");
    EXPECT_FALSE(empty.r()->GetChildU32("v", u32));
    // The boolean reader takes unknown words such as "no" as true, yet an empty text gives it no
    // value at all.
    EXPECT_FALSE(empty.r()->GetChildBool("v", b));
}

// The comma is a decimal separator here, not a thousands separator: "1,5" reads as 1.5.
TEST(XmlTypedReaders, DoubleAcceptsEitherSeparator) {
    for (const char* text : {"1,5", "1.5"}) {
        OneValue v(text);
        double d = 0;
        EXPECT_TRUE(v.r()->GetChildDouble("v", d)) << text;
        EXPECT_DOUBLE_EQ(d, 1.5) << text;
    }
    OneValue bad("x1");
    double d = 3;
    EXPECT_FALSE(bad.r()->GetChildDouble("v", d));
    EXPECT_EQ(d, 3);
}

// setlocale acts on the whole process, so the previous locale must be back in place before other
// tests run. The checks in the loop are EXPECT and not ASSERT, so a failure still reaches the
// restoring call at the end.
TEST(XmlTypedReaders, DoubleUnderDecimalCommaLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied into a string because a later setlocale call may overwrite the buffer the query
    // returned.
    std::string saved = previous ? previous : "C";
    // A failed setlocale changes nothing, so skipping at this point leaves no locale to restore.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE"))
        GTEST_SKIP() << "no decimal-comma locale installed";
    for (const char* text : {"2,25", "2.25"}) {
        OneValue v(text);  // the document is made under the comma locale
        double d = 0;
        EXPECT_TRUE(v.r()->GetChildDouble("v", d)) << text;
        EXPECT_DOUBLE_EQ(d, 2.25) << text;
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// The match is case-sensitive and other words count as true: "false" gives false, but "FALSE" and
// "no" give true.
TEST(XmlTypedReaders, Bool) {
    struct Case {
        const char* text;
        bool value;
    } cases[] = {{"false", false}, {"0", false}, {"FALSE", true}, {"true", true}, {"no", true}};
    for (const Case& c : cases) {
        OneValue v(c.text);
        // Starts as the opposite of the expected value, so a reader that returns true without
        // writing is caught.
        bool b = !c.value;
        EXPECT_TRUE(v.r()->GetChildBool("v", b)) << c.text;
        EXPECT_EQ(b, c.value) << c.text;
    }
}

// The result is in seconds: P1DT1H is 86400 + 3600 = 90000 and PT2H3M4S is 7200 + 180 + 4 = 7384.
// Years and months have no fixed length, so P1Y and P1M are refused while zero counts, as in
// P0Y0M2D, are accepted. Hours, minutes and seconds need the T before them and must come in that
// order, hence the refusal of P1H and PT1M1H.
TEST(XmlDuration, Texts) {
    struct Case {
        const char* text;
        bool ok;
        double seconds;
    } cases[] = {
        {"PT1M30.5S", true, 90.5},  {"-P1D", true, -86400},       {"P1Y", false, 0},
        {"P0Y0M2D", true, 172800},  {"PT5S more", false, 0},      {"  PT0,25S  ", true, 0.25},
        {"P1DT1H", true, 90000},    {"PT2H3M4S", true, 7384},     {"P0M", true, 0},
        {"P1M", false, 0},          {"T5S", false, 0},            {"PT5", false, 0},
        {"P1H", false, 0},          {"PT1M1H", false, 0},         {"", false, 0},
    };
    for (const Case& c : cases) {
        // Durations may be negative, so -1 or the like would be a poor marker; -1234 is the result
        // of no row.
        double out = -1234;
        EXPECT_EQ(parseXmlDuration(c.text, out), c.ok) << c.text;
        if (c.ok)
            EXPECT_DOUBLE_EQ(out, c.seconds) << c.text;
        else
            EXPECT_EQ(out, -1234) << c.text;
    }
    // The element reader has to agree with the direct parse of the same text.
    OneValue v("PT1M30.5S");
    double d = 0;
    EXPECT_TRUE(v.r()->GetChildDuration("v", d));
    EXPECT_DOUBLE_EQ(d, 90.5);
}

// The codes are 0 for true, 1 for false, 2 for all and 3 for anything else: another spelling, no
// attribute or no such child. Since true is 0, the result must not be tested as if it were a
// boolean.
TEST(XmlElement, EnabledSwitch) {
    auto doc = parseText(
        "<r><a Enabled='true'/><b Enabled='false'/><c Enabled='all'/><d Enabled='TRUE'/><e/></r>");
    ASSERT_NE(doc, nullptr);
    cXmlElement* r = doc->GetChild("r");
    EXPECT_EQ(r->GetEnabledSwitch("a"), 0);
    EXPECT_EQ(r->GetEnabledSwitch("b"), 1);
    EXPECT_EQ(r->GetEnabledSwitch("c"), 2);
    EXPECT_EQ(r->GetEnabledSwitch("d"), 3);
    EXPECT_EQ(r->GetEnabledSwitch("e"), 3);
    EXPECT_EQ(r->GetEnabledSwitch("none"), 3);
}

TEST(XmlElement, SetAttributeKeepsFirstValueAndAddChildAppends) {
    auto doc = parseText("<r a='1'/>");
    ASSERT_NE(doc, nullptr);
    cXmlElement* r = doc->GetChild("r");
    EXPECT_TRUE(r->SetAttribute("b", "2"));
    // Returns true although the old value stays, so the result does not tell whether the new value
    // was stored.
    EXPECT_TRUE(r->SetAttribute("a", "changed"));
    EXPECT_STREQ(r->GetAttribute("a"), "1");
    EXPECT_STREQ(r->GetAttribute("b"), "2");
    // The new element is found by name at once and belongs to its parent's document.
    cXmlElement* child = r->AddChild("new");
    ASSERT_TRUE(child->IsValid());
    EXPECT_EQ(r->GetChild("new"), child);
    EXPECT_EQ(&child->GetDocument(), doc.get());
    EXPECT_FALSE(r->SetAttribute(nullptr, "x"));
}

// The first s is the base. The others are, in order: the children swapped, x twice, a surplus y,
// another attribute value, a surplus attribute and another child text. The x,x case has as many
// children as the base, and each of them has a match there, so a comparison must use up every
// matched child instead of just looking for one.
TEST(XmlElement, IsEqualIgnoresChildOrderButNotMultiplicity) {
    auto doc = parseText(
        "<r>"
        "<s k='1'><x>1</x><y>2</y></s>"
        "<s k='1'><y>2</y><x>1</x></s>"
        "<s k='1'><x>1</x><x>1</x></s>"
        "<s k='1'><x>1</x><y>2</y><y>2</y></s>"
        "<s k='2'><x>1</x><y>2</y></s>"
        "<s k='1' j='0'><x>1</x><y>2</y></s>"
        "<s k='1'><x>1</x><y>3</y></s>"
        "</r>");
    ASSERT_NE(doc, nullptr);
    cXmlElement* r = doc->GetChild("r");
    const cXmlElement& base = *r->GetChild("s", 0);
    EXPECT_TRUE(cXmlElement::IsEqual(base, base));
    EXPECT_TRUE(cXmlElement::IsEqual(base, *r->GetChild("s", 1)));
    EXPECT_FALSE(cXmlElement::IsEqual(base, *r->GetChild("s", 2)));  // x,x vs x,y
    EXPECT_FALSE(cXmlElement::IsEqual(base, *r->GetChild("s", 3)));
    EXPECT_FALSE(cXmlElement::IsEqual(base, *r->GetChild("s", 4)));
    EXPECT_FALSE(cXmlElement::IsEqual(base, *r->GetChild("s", 5)));
    EXPECT_FALSE(cXmlElement::IsEqual(base, *r->GetChild("s", 6)));
}

TEST(XmlElement, IsEqualOnDeepAndWideTrees) {
    // Nesting far beyond what recursion could take, and many children that
    // pair up only in reverse order.
    constexpr int kDepth = 10000;
    constexpr int kWidth = 20000;
    std::string open;
    std::string close;
    for (int i = 0; i < kDepth; ++i) {
        open += "<n>";
        close += "</n>";
    }
    // The chains under a and b are equal; the one under c differs in the attribute of its
    // innermost element, so the result depends on what lies 10000 levels down.
    auto doc = parseText("<r><a>" + open + "<t k='v'/>" + close + "</a><b>" + open + "<t k='v'/>" + close +
                         "</b><c>" + open + "<t k='w'/>" + close + "</c></r>");
    ASSERT_NE(doc, nullptr);
    cXmlElement* r = doc->GetChild("r");
    // The comparison starts at n, because the names a, b and c differ already.
    EXPECT_TRUE(cXmlElement::IsEqual(*r->GetChild("a")->GetChild("n"), *r->GetChild("b")->GetChild("n")));
    EXPECT_FALSE(cXmlElement::IsEqual(*r->GetChild("a")->GetChild("n"), *r->GetChild("c")->GetChild("n")));

    // Child i of the first element matches child 19999 - i of the second. Scanning from the front
    // for each partner would take 20000 + 19999 + ... + 1 comparisons, about 200 million, so this
    // pair also shows up a quadratic search by its running time.
    cXmlElement* wide[2] = {r->AddChild("w"), r->AddChild("w")};
    for (int i = 0; i < kWidth; ++i) {
        wide[0]->AddChild("c")->SetAttribute("i", std::to_string(i).c_str());
        wide[1]->AddChild("c")->SetAttribute("i", std::to_string(kWidth - 1 - i).c_str());
    }
    EXPECT_TRUE(cXmlElement::IsEqual(*wide[0], *wide[1]));
    // Both elements keep 20000 children; a single grandchild more must be enough to make them
    // unequal.
    wide[1]->GetChildren().front()->AddChild("x");
    EXPECT_FALSE(cXmlElement::IsEqual(*wide[0], *wide[1]));
}
