// Number texts, keyword tables, booleans, speeds and integer limits.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <locale.h>

#include "ArxmlTestSupport.h"
#include "database/autosar/ChildValueReaders.h"
#include "database/autosar/EnumTables.h"
#include "database/autosar/ImportConfiguration.h"
#include "database/autosar/ValueConverters.h"

using namespace kelvornar;

namespace {

// Runs the text converters over tables of cases and checks both the returned flag and the value
// left in the output. Outputs are preset to a value that differs from the expected one, so a case
// shows whether the converter wrote 0 on refusal or left the output alone. Empty text is where
// they differ: the signed and floating-point converters keep the preset, while the others write 0
// or false. The floating-point test switches the thread's numeric locale before it builds its
// configuration, and the last test reads through parsed elements, where failures are also reported
// and counted.
std::shared_ptr<ImportConfiguration> defaultConfiguration() { return std::make_shared<ImportConfiguration>(nullptr); }

// The calling thread runs in another numeric locale for the scope.
class NumericLocale {
public:
    // Only the numeric category is taken from the named locale. If the system does not have it,
    // newlocale returns null and the thread's locale stays unchanged, so callers check ok() first.
    explicit NumericLocale(const char* name) {
        own_ = ::newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(0));
        if (own_) previous_ = ::uselocale(own_);
    }
    // The old locale is put back before the new one is freed, because a locale still in use by a
    // thread must not be freed.
    ~NumericLocale() {
        if (own_) {
            ::uselocale(previous_);
            ::freelocale(own_);
        }
    }
    bool ok() const { return own_ != static_cast<locale_t>(0); }

private:
    // Owned by this object; null means that creation failed and that there is nothing to undo.
    locale_t own_ = static_cast<locale_t>(0);
    // Meaningful only when own_ is set. It is handed back to uselocale and not freed here.
    locale_t previous_ = static_cast<locale_t>(0);
};

TEST(ArxmlNumbers, IntegerWidths) {
    // One expected value serves all four widths, since a narrower parser must either give the same
    // number or refuse. The prefixes select the base: 017 is octal 15, and 09 is refused because 9
    // is no octal digit. Leading blanks are accepted, trailing ones are not.
    struct Case {
        const char* text;
        bool u64ok;
        uint64_t u64;
        bool u32ok;
        bool u16ok;
        bool u8ok;
    } cases[] = {
        {"0x1F", true, 31, true, true, true},
        {"0X1f", true, 31, true, true, true},
        {"017", true, 15, true, true, true},
        {"0b101", true, 5, true, true, true},
        {"0B101", true, 5, true, true, true},
        {"  12", true, 12, true, true, true},
        {"255", true, 255, true, true, true},
        {"256", true, 256, true, true, false},
        {"65536", true, 65536, true, false, false},
        {"4294967295", true, 4294967295u, true, false, false},
        {"4294967296", true, 4294967296u, false, false, false},
        {"18446744073709551615", true, UINT64_MAX, false, false, false},
        {"18446744073709551616", false, 0, false, false, false},
        {"0", true, 0, true, true, true},
        // A sign is refused by every unsigned width: "-1" must not read as 2^64-1.
        {"-1", false, 0, false, false, false},
        {"-0", false, 0, false, false, false},
        {"+5", false, 0, false, false, false},
        {" -1", false, 0, false, false, false},
        {"0b-1", false, 0, false, false, false},
        {"12abc", false, 0, false, false, false},
        {"12 ", false, 0, false, false, false},
        {"0b", false, 0, false, false, false},
        {"0b102", false, 0, false, false, false},
        {"0x", false, 0, false, false, false},
        {"09", false, 0, false, false, false},
        {"", false, 0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The preset 99 shows that a refused text, the empty one included, sets the output to 0.
        uint64_t u64 = 99;
        uint32_t u32 = 99;
        uint16_t u16 = 99;
        uint8_t u8 = 99;
        EXPECT_EQ(parseUnsigned64(c.text, u64), c.u64ok);
        EXPECT_EQ(u64, c.u64);
        EXPECT_EQ(parseUnsigned32(c.text, u32), c.u32ok);
        // 65536, for example, fits 32 bits and is expected unchanged here, but gives false and 0
        // for 16 and 8 bits.
        EXPECT_EQ(u32, c.u32ok ? c.u64 : 0u);
        EXPECT_EQ(parseUnsigned16(c.text, u16), c.u16ok);
        EXPECT_EQ(u16, c.u16ok ? c.u64 : 0u);
        EXPECT_EQ(parseUnsigned8(c.text, u8), c.u8ok);
        EXPECT_EQ(u8, c.u8ok ? c.u64 : 0u);
    }
}

TEST(ArxmlNumbers, SignedIntegers) {
    const cValueConverterSignedInteger converter(defaultConfiguration());
    // A one followed by 31 zeros is 2^31, one more than INT32_MAX. It is refused as it stands and
    // accepted with a minus sign, where it is exactly INT32_MIN.
    const std::string binary32 = "0b1" + std::string(31, '0');
    // The text is a std::string here because some cases are put together at run time.
    struct Case {
        std::string text;
        bool ok;
        int32_t value;
    } cases[] = {
        {"-0x10", true, -16},
        {"+7", true, 7},
        {"-12", true, -12},
        // Nothing wraps: a magnitude beyond the signed width is refused.
        {"4294967295", false, 0},
        {"2147483648", false, 0},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"-2147483649", false, 0},
        {"0x80000000", false, 0},
        {"-0x80000000", true, INT32_MIN},
        {binary32, false, 0},
        {"-" + binary32, true, INT32_MIN},
        {"0b0" + std::string(31, '1'), true, INT32_MAX},
        {"4294967296", false, 0},
        {"--1", false, 0},
        {"-", false, 0},
        {"12abc", false, 0},
        {"", false, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The empty text is expected to keep this 99, unlike malformed or oversized texts, which
        // set 0.
        int32_t value = 99;
        EXPECT_EQ(converter.convert(c.text, value), c.ok);
        EXPECT_EQ(value, c.value);
    }
    // The same edge at 64 bits: 2^63 is refused, while its negative is INT64_MIN and accepted.
    int64_t wide = 7;
    EXPECT_FALSE(parseSigned64("0b1" + std::string(63, '0'), wide));
    EXPECT_EQ(wide, 0);
    EXPECT_TRUE(parseSigned64("-0x8000000000000000", wide));
    EXPECT_EQ(wide, INT64_MIN);
    // The largest unsigned 64-bit number must be refused and not wrap to -1. The output held
    // INT64_MIN before, so the 0 comes from this call.
    EXPECT_FALSE(parseSigned64("18446744073709551615", wide));
    EXPECT_EQ(wide, 0);
    EXPECT_FALSE(parseSigned64("-0x8000000000000001", wide));
    EXPECT_FALSE(parseSigned64("x", wide));
    EXPECT_EQ(wide, 0);
}

TEST(ArxmlNumbers, DecimalNumbersInEitherSeparatorAndLocale) {
    // Both separators are accepted, and so are exponents: -2.25e1 is -22.5. Words for infinity and
    // not-a-number are refused, as is 1e999, which is beyond the range of a double. Empty text
    // keeps the preset.
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"1.5", true, 1.5}, {"1,5", true, 1.5},   {"-2.25e1", true, -22.5}, {" 3", true, 3.0},
        {"3 ", false, 0.0}, {"12abc", false, 0.0}, {"nan", false, 0.0},     {"inf", false, 0.0},
        {"-INFINITY", false, 0.0}, {"1e999", false, 0.0}, {"", false, 99.0},
    };
    // The same cases run under a point locale and a comma locale, so the result of a text must not
    // depend on the locale of the thread.
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        // Has to come before the configuration, whose separators are expected to follow the locale
        // in force, and it stays in force until the end of the pass.
        NumericLocale scope(locale);
        // Without this stop a missing German locale would leave the thread's locale as it was, and
        // the comma pass would test the wrong thing.
        ASSERT_TRUE(scope.ok()) << locale << " (scripts/setup-deps builds it)";
        const auto configuration = defaultConfiguration();
        const bool comma = std::string(locale) != "C";
        // The decimal separator is the one of the current locale and the foreign separator is the
        // other of the two.
        EXPECT_EQ(configuration->getDecimalSeparator(), comma ? ',' : '.');
        EXPECT_EQ(configuration->getForeignSeparator(), comma ? '.' : ',');
        const cValueConverterF64 converter(configuration);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(locale) + ": " + c.text);
            double value = 99.0;
            EXPECT_EQ(converter.convert(c.text, value), c.ok);
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(ArxmlNumbers, SpeedsAndBooleans) {
    const auto configuration = defaultConfiguration();
    const cValueConverterSpeed speed(configuration);
    // The result is the number times 1000, so 500 gives 500000, in decimal, hexadecimal or binary.
    // 9223372036854775 is the largest input whose product still fits a signed 64-bit integer; the
    // next one is refused.
    struct SpeedCase {
        const char* text;
        bool ok;
        int64_t value;
    } speeds[] = {
        {"500", true, 500000},    {"+125", true, 125000}, {"0x1F4", true, 500000}, {"0b111110100", true, 500000},
        {"500kbit", false, 0},    {"", false, 0},         {"9223372036854775", true, 9223372036854775000},
        {"9223372036854776", false, 0},  // x 1000 overflows
    };
    for (const SpeedCase& c : speeds) {
        // Refused texts set 0 here, and so does the empty text.
        int64_t value = 99;
        EXPECT_EQ(speed.convert(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    const cCv_BOOLEAN boolean(configuration);
    // The words are tried in lower case, upper case and with a leading capital. A number is true
    // unless it is 0, so 16 is true, but a signed number or a trailing blank is refused.
    struct BoolCase {
        const char* text;
        bool ok;
        bool value;
    } booleans[] = {
        {"true", true, true}, {"TRUE", true, true}, {"True", true, true}, {"FALSE", true, false},
        {"false", true, false}, {"1", true, true},  {"16", true, true},   {"0x10", true, true},
        {"0", true, false},    {"yes", false, false}, {"", false, false}, {"true ", false, false},
        {"-1", false, false},
    };
    for (const BoolCase& c : booleans) {
        // Starting from the opposite of the expected value proves that the converter writes its
        // output in each case, also when it refuses the text.
        bool value = !c.value;
        EXPECT_EQ(boolean.convert(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(ArxmlNumbers, KeywordTablesAndLimits) {
    // Keywords match exactly: "can-fd" differs from "CAN-FD" in case, " 2.0" has a blank and
    // "1.20" an extra digit, so none of them finds the keyword it resembles. What such a text
    // yields depends on the table: 0 for frame behaviour and protocol version, -1 for byte order.
    struct Case {
        const cEnumBase& table;
        const char* text;
        int32_t value;
    } cases[] = {
        {canFrameBehaviourTable(), "CAN-FD", 1},
        {canFrameBehaviourTable(), "can-fd", 0},
        {canFrameBehaviourTable(), "CAN-20", 0},
        {packingByteOrderTable(), "MOST-SIGNIFICANT-BYTE-FIRST", 1},
        {packingByteOrderTable(), "MOST-SIGNIFICANT-BYTE-LAST", 0},
        {packingByteOrderTable(), "", -1},
        {packingByteOrderTable(), "LITTLE", -1},
        {baseTypeEncodingTable(), "2C", 0},
        {baseTypeEncodingTable(), "IEEE754", 2},
        {baseTypeEncodingTable(), "BCD", 1},
        {linProtocolVersionTable(), "1.3", 3},
        {linProtocolVersionTable(), "2.2", 6},
        {linProtocolVersionTable(), "2.3", 0},
        {linProtocolVersionTable(), "1.20", 0},
        {linProtocolVersionTable(), " 2.0", 0},
        {linRunModeTable(), "RUN-ONCE", 1},
        {linRunModeTable(), "invalid RUN-MODE", -1},
        {linRunModeTable(), "RUN-TWICE", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(c.table.Lookup(c.text), c.value) << c.text;
    // The default equals what the lookups of "" and "LITTLE" gave above.
    EXPECT_EQ(packingByteOrderTable().GetDefault(), -1);

    // For n bits the signed range is -2^(n-1) to 2^(n-1)-1 and the unsigned maximum 2^n-1: 8 bits
    // give -128, 127 and 255, and a single signed bit gives -1 and 0. Widths 0 and 33 lie outside
    // 1 to 32 and give the limits of 32 bits.
    struct Limit {
        uint32_t bits;
        int32_t minimum, maximum;
        uint32_t unsignedMaximum;
    } limits[] = {
        {1, -1, 0, 1},
        {8, -128, 127, 255},
        {32, INT32_MIN, INT32_MAX, UINT32_MAX},
        {0, INT32_MIN, INT32_MAX, UINT32_MAX},
        {33, INT32_MIN, INT32_MAX, UINT32_MAX},
    };
    for (const Limit& l : limits) {
        EXPECT_EQ(SignedMinimum(l.bits), l.minimum) << l.bits;
        EXPECT_EQ(SignedMaximum(l.bits), l.maximum) << l.bits;
        EXPECT_EQ(UnsignedMaximum(l.bits), l.unsignedMaximum) << l.bits;
    }
}

TEST(ArxmlNumbers, ChildValueReaders) {
    keltest::TempDir dir;
    arxmltest::Parsed parsed =
        arxmltest::parseText(dir, arxmltest::document("<E><F>2.5</F><U>0x10</U><I>-3</I><Bad>x</Bad><Empty/></E>"));
    // The reference points into the parsed tree, so parsed has to stay alive as long as e is used.
    const iElement& e = *parsed.autosar().getChild("E");
    // Shared with the accessor, so that the test can read the lines it reported.
    auto report = std::make_shared<arxmltest::LineReport>();
    const cARElementAccessor accessor(report);
    const auto configuration = defaultConfiguration();
    // The presets differ from the expected numbers and from 0, so both a successful and a failed
    // read are visible.
    double f = 1;
    uint32_t u = 1;
    int32_t i = 1;
    EXPECT_TRUE(readChildF64(accessor, cValueConverterF64(configuration), f, e, "F"));
    EXPECT_EQ(f, 2.5);
    EXPECT_TRUE(readChildU32(accessor, cValueConverterUnsignedInteger(configuration), u, e, "U"));
    EXPECT_EQ(u, 16u);
    EXPECT_TRUE(readChildI32(accessor, cValueConverterSignedInteger(configuration), i, e, "I"));
    EXPECT_EQ(i, -3);
    EXPECT_TRUE(report->lines.empty());
    // A text that does not convert, an empty text and a missing child give
    // false with 0; the text that does not convert is reported at its line
    // and counted, the missing child reported.
    for (const char* name : {"Bad", "Empty", "Missing"}) {
        // Set again on each pass, so the 0 comes from this read. For the empty text the reader
        // goes further than its converter, which leaves the output untouched.
        f = 1;
        EXPECT_FALSE(readChildF64(accessor, cValueConverterF64(configuration), f, e, name)) << name;
        EXPECT_EQ(f, 0.0) << name;
    }
    // Three failed reads give two lines, since the empty element is not reported. The missing
    // child has no position of its own, so its parent's is used. <Bad> starts 33 characters after
    // <E>, behind texts of 3, 10, 11 and 9 characters, hence columns 48 and 81.
    EXPECT_EQ(report->lines,
              (std::vector<std::string>{
                  "<Bad> (file=0, line=2, column=81): number \"x\" not taken: malformed or out of range for its field",
                  "<E> (file=0, line=2, column=48): missing <Missing> element"}));
    // Only the malformed text counts as a refused number; the empty and the missing one do not.
    EXPECT_EQ(accessor.refusedNumbers(), 1u);
    // Every width: a number beyond it is refused the same way.
    arxmltest::Parsed wide = arxmltest::parseText(
        dir, arxmltest::document("<E><U>4294967296</U><I>2147483648</I><N>-2147483649</N><H>0x1p4</H></E>"));
    const iElement& w = *wide.autosar().getChild("E");
    // The values lie just past their widths: 2^32 unsigned, then 2^31 and -2^31-1 signed. The last
    // text, 0x1p4, is a hexadecimal floating-point form and no integer.
    EXPECT_FALSE(readChildU32(accessor, cValueConverterUnsignedInteger(configuration), u, w, "U"));
    EXPECT_FALSE(readChildI32(accessor, cValueConverterSignedInteger(configuration), i, w, "I"));
    EXPECT_FALSE(readChildI32(accessor, cValueConverterSignedInteger(configuration), i, w, "N"));
    EXPECT_FALSE(readChildU32(accessor, cValueConverterUnsignedInteger(configuration), u, w, "H"));
    // The accessor is the same as before, so its count goes on: one earlier refusal plus these
    // four.
    EXPECT_EQ(accessor.refusedNumbers(), 5u);
}

}  // namespace
