#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <string>

#include "XmlTestFixture.h"
#include "database/xmldom/XmlDuration.h"
#include "database/xmldom/cXmlElement.h"

using namespace kelvorndb::xmlparse;

namespace {

// A document with one child element <v> holding `text` under <r>.
struct OneValue {
    explicit OneValue(const std::string& text) : doc(parseText("<r><v>" + text + "</v></r>")) {}
    cXmlElement* r() const { return doc->GetChild("r"); }
    std::shared_ptr<cXmlDocument> doc;
};

}  // namespace

TEST(XmlTypedReaders, Unsigned16) {
    struct Case {
        const char* text;
        bool ok;
        std::uint16_t value;
    } cases[] = {
        {"42", true, 42},     {"0x1FFFF", true, 0xFFFF}, {"0X10", true, 0},
        {"0x", false, 7},     {"abc", false, 7},         {"  17  ", true, 17},
    };
    for (const Case& c : cases) {
        OneValue v(c.text);
        ASSERT_NE(v.doc, nullptr) << c.text;
        std::uint16_t out = 7;
        EXPECT_EQ(v.r()->GetChildU16("v", out), c.ok) << c.text;
        EXPECT_EQ(out, c.value) << c.text;
    }
}

// The readers convert without sscanf but must read what its "%u", "%x",
// "%d", "%lu", "%lx" and "%lf" read, including wrapped and cut values.
TEST(XmlTypedReaders, ReadWhatScanfReads) {
    const char* texts[] = {"12",         "-1",    "+3",        "0x1F",   "0x-2",  "0xZ",    "4294967296",
                           "-2147483649", "99999999999999999999", "7abc", "1e3",   "-0.5e-2", "0x1p4",
                           "inf",        "-nan",  "1.25",      "abc",    ".",     "-",      "0x",
                           "1e",         "1e+",   "0x0x5",     "infx",   "nanq",  "1.5.2"};
    for (const char* text : texts) {
        OneValue v(text);
        ASSERT_NE(v.doc, nullptr) << text;
        const bool hex = text[0] == '0' && text[1] == 'x';
        unsigned int u = 0, scannedU = 0;
        EXPECT_EQ(v.r()->GetChildU32("v", u), std::sscanf(hex ? text + 2 : text, hex ? "%x" : "%u", &scannedU) == 1)
            << text;
        EXPECT_EQ(u, scannedU) << text;
        std::int32_t i = 0, scannedI = 0;
        const int iRead = hex ? std::sscanf(text + 2, "%x", reinterpret_cast<unsigned int*>(&scannedI))
                              : std::sscanf(text, "%d", &scannedI);
        EXPECT_EQ(v.r()->GetChildI32("v", i), iRead == 1) << text;
        EXPECT_EQ(i, scannedI) << text;
        std::uint64_t l = 0;
        unsigned long scannedL = 0;
        EXPECT_EQ(v.r()->GetChildU64("v", l), std::sscanf(hex ? text + 2 : text, hex ? "%lx" : "%lu", &scannedL) == 1)
            << text;
        EXPECT_EQ(l, scannedL) << text;
        double d = 0, scannedD = 0;
        EXPECT_EQ(v.r()->GetChildDouble("v", d), std::sscanf(text, "%lf", &scannedD) == 1) << text;
        if (!std::isnan(scannedD)) {
            EXPECT_EQ(d, scannedD) << text;
        }
    }
}

TEST(XmlTypedReaders, OtherIntegerWidths) {
    OneValue v("0xFFFFFFFF");
    std::uint8_t u8 = 0;
    std::uint32_t u32 = 0;
    std::int16_t i16 = 0;
    std::int32_t i32 = 0;
    EXPECT_TRUE(v.r()->GetChildU8("v", u8));
    EXPECT_EQ(u8, 0xFF);
    EXPECT_TRUE(v.r()->GetChildU32("v", u32));
    EXPECT_EQ(u32, 0xFFFFFFFFu);
    EXPECT_TRUE(v.r()->GetChildI32("v", i32));
    EXPECT_EQ(i32, -1);
    EXPECT_TRUE(v.r()->GetChildI16("v", i16));
    EXPECT_EQ(i16, -1);

    OneValue negative("-123");
    EXPECT_TRUE(negative.r()->GetChildI32("v", i32));
    EXPECT_EQ(i32, -123);

    OneValue big("0x123456789abcdef0");
    std::uint64_t u64 = 0;
    EXPECT_TRUE(big.r()->GetChildU64("v", u64));
    EXPECT_EQ(u64, 0x123456789abcdef0ull);
    OneValue bigDecimal("18446744073709551615");
    EXPECT_TRUE(bigDecimal.r()->GetChildU64("v", u64));
    EXPECT_EQ(u64, UINT64_MAX);
}

TEST(XmlTypedReaders, MissingChildLeavesOutputUntouched) {
    OneValue v("1");
    std::uint32_t u32 = 99;
    double d = 9.5;
    bool b = true;
    EXPECT_FALSE(v.r()->GetChildU32("nothere", u32));
    EXPECT_FALSE(v.r()->GetChildDouble("nothere", d));
    EXPECT_FALSE(v.r()->GetChildDuration("nothere", d));
    EXPECT_FALSE(v.r()->GetChildBool("nothere", b));
    EXPECT_FALSE(v.r()->GetChildU32("v", u32, 1));
    EXPECT_EQ(u32, 99u);
    EXPECT_EQ(d, 9.5);
    EXPECT_TRUE(b);
    OneValue empty("");
    EXPECT_FALSE(empty.r()->GetChildU32("v", u32));
    EXPECT_FALSE(empty.r()->GetChildBool("v", b));
}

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

TEST(XmlTypedReaders, DoubleUnderDecimalCommaLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = previous ? previous : "C";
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

TEST(XmlTypedReaders, Bool) {
    struct Case {
        const char* text;
        bool value;
    } cases[] = {{"false", false}, {"0", false}, {"FALSE", true}, {"true", true}, {"no", true}};
    for (const Case& c : cases) {
        OneValue v(c.text);
        bool b = !c.value;
        EXPECT_TRUE(v.r()->GetChildBool("v", b)) << c.text;
        EXPECT_EQ(b, c.value) << c.text;
    }
}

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
        double out = -1234;
        EXPECT_EQ(parseXmlDuration(c.text, out), c.ok) << c.text;
        if (c.ok)
            EXPECT_DOUBLE_EQ(out, c.seconds) << c.text;
        else
            EXPECT_EQ(out, -1234) << c.text;
    }
    OneValue v("PT1M30.5S");
    double d = 0;
    EXPECT_TRUE(v.r()->GetChildDuration("v", d));
    EXPECT_DOUBLE_EQ(d, 90.5);
}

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
    EXPECT_TRUE(r->SetAttribute("a", "changed"));
    EXPECT_STREQ(r->GetAttribute("a"), "1");
    EXPECT_STREQ(r->GetAttribute("b"), "2");
    cXmlElement* child = r->AddChild("new");
    ASSERT_TRUE(child->IsValid());
    EXPECT_EQ(r->GetChild("new"), child);
    EXPECT_EQ(&child->GetDocument(), doc.get());
    EXPECT_FALSE(r->SetAttribute(nullptr, "x"));
}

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
    auto doc = parseText("<r><a>" + open + "<t k='v'/>" + close + "</a><b>" + open + "<t k='v'/>" + close +
                         "</b><c>" + open + "<t k='w'/>" + close + "</c></r>");
    ASSERT_NE(doc, nullptr);
    cXmlElement* r = doc->GetChild("r");
    EXPECT_TRUE(cXmlElement::IsEqual(*r->GetChild("a")->GetChild("n"), *r->GetChild("b")->GetChild("n")));
    EXPECT_FALSE(cXmlElement::IsEqual(*r->GetChild("a")->GetChild("n"), *r->GetChild("c")->GetChild("n")));

    cXmlElement* wide[2] = {r->AddChild("w"), r->AddChild("w")};
    for (int i = 0; i < kWidth; ++i) {
        wide[0]->AddChild("c")->SetAttribute("i", std::to_string(i).c_str());
        wide[1]->AddChild("c")->SetAttribute("i", std::to_string(kWidth - 1 - i).c_str());
    }
    EXPECT_TRUE(cXmlElement::IsEqual(*wide[0], *wide[1]));
    wide[1]->GetChildren().front()->AddChild("x");
    EXPECT_FALSE(cXmlElement::IsEqual(*wide[0], *wide[1]));
}
