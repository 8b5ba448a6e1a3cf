// PDU transmission timings of both schemas, read from fixtures and written
// through a recording database accessor.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <locale.h>

#include "ConvertTestSupport.h"
#include "database/autosar/cTiming.h"
#include "database/import/ImportTypes.h"

using namespace kelvornar;
using namespace arxmltest;
using namespace kelvorndb;

namespace {

// Must not be 0, because row 0 stands for a PDU without a database row, which gets no timings.
constexpr ImportObjectId kPduRow = 7;

// The timing rows created under the PDU, "CycTm" for 7 and "EventTm" for 8,
// with their values (NaN when unset).
struct TimingRows {
    // Built in the order of creation with a blank after each kind, so "CycTm EventTm " checks
    // number, order and type of the rows in one comparison.
    std::string kinds;
    double period = std::nan(""), offset = std::nan(""), minimumDelay = std::nan("");
};

// Parses the text, runs the extractor on the PDU at pduPath and turns the rows recorded by the
// database into a TimingRows. Extractor is cTimingAR3 or cTimingAR4; both take the same
// constructor arguments, so one helper serves both schemas.
template <typename Extractor>
TimingRows extract(const std::string& text, const std::string& pduPath, std::vector<std::string>* report = nullptr,
                   ImportObjectId pduRow = kPduRow) {
    keltest::TempDir dir;
    ConversionParts parts(dir, text);
    const auto database = std::make_shared<RecordingDatabase>();
    cEnsStatus status;
    {
        // No method is called on the extractor: creating it does the work. The inner block ends
        // its life before the recorded rows are read.
        const Extractor timing(parts.accessor, parts.configuration, database, parts.parsed.report,
                               parts.find(pduPath), pduRow, &status);
    }
    TimingRows rows;
    for (const Created& created : database->created) {
        // Holds for both kinds of row: they hang directly under the PDU row and have no name.
        EXPECT_EQ(created.parentType, PDU);
        EXPECT_EQ(created.parent, pduRow);
        EXPECT_EQ(created.name, "");
        if (created.type == CYCLIC_TIMING) {
            rows.kinds += "CycTm ";
            // A second cyclic row would overwrite the values of the first, but kinds would then
            // hold "CycTm " twice and the comparison in the caller would fail.
            rows.period = database->number(created.row, IDIP_CYCT_TIME_RANGE_VALUE_F64);
            rows.offset = database->number(created.row, IDIP_CYCT_START_DELAY_F64);
        } else if (created.type == EVENT_TIMING) {
            rows.kinds += "EventTm ";
            rows.minimumDelay = database->number(created.row, IDIP_EVT_DEBOUNCE_TIME_F64);
        } else {
            ADD_FAILURE() << "unexpected type " << created.type;
        }
    }
    // Copied out because parts, which owns the report, ends with this function.
    if (report) *report = parts.parsed.report->lines;
    return rows;
}

// NaN is not equal to itself, so an expected "unset" needs its own test. If a number is expected
// and the value is unset, the comparison fails as it should.
void expectNumber(double actual, double expected) {
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << actual;
    else
        EXPECT_DOUBLE_EQ(actual, expected);
}

// Searches for text anywhere within a line, so callers can give the telling part of a message and
// leave out what surrounds it.
bool contains(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Both schemas nest a time in a VALUE element. The number is passed as text so that malformed ones
// can be written too.
std::string value(const std::string& name, const std::string& number) { return tag(name, tag("VALUE", number)); }

// The specification goes in as a sibling after LENGTH; an empty string gives a PDU without any
// timing element.
std::string ar3Pdu(const std::string& specification) {
    return ar3Package(named("SIGNAL-I-PDU", "Pdu", tag("LENGTH", "8") + specification));
}

// A cyclic row needs CYCLIC-TIMING. An event row comes from EVENT-CONTROLLED-TIMING, from
// MINIMUM-DELAY alone, or from a missing specification.
TEST(ArxmlTimingAr3, SpecificationTable) {
    const double nan = std::nan("");
    struct Case {
        const char* what;
        std::string specification;
        std::string kinds;
        // A comma is read as a decimal point, so "0,1" gives 0.1. Text after the number as in
        // "0.1s", a negative value, or 1e999, which is beyond the range of a double, leaves the
        // value unset. The row is still created, so a bad number does not lose the timing itself.
        double period, offset, minimumDelay;
    } cases[] = {
        {"no specification gives an event timing", "", "EventTm ", nan, nan, nan},
        {"cyclic with offset",
         tag("I-PDU-TIMING-SPECIFICATION",
             tag("CYCLIC-TIMING", value("REPEATING-TIME", "0.5") + value("STARTING-TIME", "0.01"))),
         "CycTm ", 0.5, 0.01, nan},
        {"cyclic and event with minimum delay",
         tag("I-PDU-TIMING-SPECIFICATION", tag("CYCLIC-TIMING", value("REPEATING-TIME", "0,1")) +
                                               tag("EVENT-CONTROLLED-TIMING", "") + tag("MINIMUM-DELAY", "0.005")),
         "CycTm EventTm ", 0.1, nan, 0.005},
        {"event only", tag("I-PDU-TIMING-SPECIFICATION", tag("MINIMUM-DELAY", "0.02")), "EventTm ", nan, nan, 0.02},
        {"offset without VALUE is silent",
         tag("I-PDU-TIMING-SPECIFICATION",
             tag("CYCLIC-TIMING", value("REPEATING-TIME", "1") + tag("STARTING-TIME", ""))),
         "CycTm ", 1, nan, nan},
        {"unreadable, negative or unbounded numbers are left unset",
         tag("I-PDU-TIMING-SPECIFICATION", tag("CYCLIC-TIMING", value("REPEATING-TIME", "0.1s") +
                                                                    value("STARTING-TIME", "-0.5")) +
                                               tag("EVENT-CONTROLLED-TIMING", "") + tag("MINIMUM-DELAY", "1e999")),
         "CycTm EventTm ", nan, nan, nan},
        {"leading blank is read", tag("I-PDU-TIMING-SPECIFICATION", tag("CYCLIC-TIMING", value("REPEATING-TIME", " 0.1"))),
         "CycTm ", 0.1, nan, nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> report;
        const TimingRows rows = extract<cTimingAR3>(ar3Pdu(c.specification), "/P/Pdu", &report);
        EXPECT_EQ(rows.kinds, c.kinds);
        expectNumber(rows.period, c.period);
        expectNumber(rows.offset, c.offset);
        expectNumber(rows.minimumDelay, c.minimumDelay);
        // The first case alone has an empty specification, so the line about the missing element
        // must appear there and in no other case.
        EXPECT_EQ(contains(report, "missing <I-PDU-TIMING-SPECIFICATION> element"), c.specification.empty());
    }
    // A PDU without row gets nothing, not even the report line.
    std::vector<std::string> report;
    // The same PDU with row 7 gives "EventTm " and a report line, as the first case of the table
    // shows. The final 0 is what suppresses both.
    EXPECT_EQ(extract<cTimingAR3>(ar3Pdu(""), "/P/Pdu", &report, 0).kinds, "");
    EXPECT_FALSE(contains(report, "I-PDU-TIMING-SPECIFICATION"));
}

// kind is the tag of the PDU, so the same timings can be tried on PDU types that take timings and
// on those that do not. The specifications element is written even when timings is empty.
std::string ar4Pdu(const std::string& kind, const std::string& timings) {
    return document("<AR-PACKAGES><AR-PACKAGE><SHORT-NAME>P</SHORT-NAME><ELEMENTS>" +
                    named(kind, "Pdu", tag("I-PDU-TIMING-SPECIFICATIONS", timings)) +
                    "</ELEMENTS></AR-PACKAGE></AR-PACKAGES>");
}

std::string declaration(const std::string& body) { return tag("TRANSMISSION-MODE-DECLARATION", body); }

// The extractor takes the first I-PDU-TIMING, picks one transmission mode from its declaration and
// builds the rows from that mode. The line expected in the report tells which branch was taken.
TEST(ArxmlTimingAr4, TransmissionModeTable) {
    const double nan = std::nan("");
    const std::string cyclic =
        tag("CYCLIC-TIMING", value("TIME-PERIOD", "0.1") + value("TIME-OFFSET", "0.02"));
    // Differs from cyclic just by the event element, so an extra "EventTm " shows that this
    // variant was the one used.
    const std::string both = cyclic + tag("EVENT-CONTROLLED-TIMING", "");
    struct Case {
        const char* what;
        std::string kind, timings;
        std::string kinds;
        double period, offset, minimumDelay;
        // Null means that no report line may mention TIMING at all, which shows that the PDU type
        // was passed over without looking for timings.
        const char* line;
    } cases[] = {
        {"true timing, cyclic and event", "I-SIGNAL-I-PDU",
         tag("I-PDU-TIMING", tag("MINIMUM-DELAY", "0.005") +
                                 declaration(tag("TRANSMISSION-MODE-TRUE-TIMING", both))),
         "CycTm EventTm ", 0.1, 0.02, 0.005, "use <TRANSMISSION-MODE-TRUE-TIMING>"},
        {"false timing only", "I-SIGNAL-I-PDU",
         tag("I-PDU-TIMING", declaration(tag("TRANSMISSION-MODE-FALSE-TIMING", cyclic))), "CycTm ", 0.1, 0.02, nan,
         "using <TRANSMISSION-MODE-FALSE-TIMING> declaration (<TRANSMISSION-MODE-TRUE-TIMING> is missing)"},
        {"both: true preferred", "I-SIGNAL-I-PDU",
         tag("I-PDU-TIMING", declaration(tag("TRANSMISSION-MODE-TRUE-TIMING", "") +
                                         tag("TRANSMISSION-MODE-FALSE-TIMING", cyclic))),
         "EventTm ", nan, nan, nan, "prefer <TRANSMISSION-MODE-TRUE-TIMING>"},
        {"chosen timing without cyclic timing", "I-SIGNAL-I-PDU",
         tag("I-PDU-TIMING", declaration(tag("TRANSMISSION-MODE-TRUE-TIMING", tag("EVENT-CONTROLLED-TIMING", "")))),
         "EventTm ", nan, nan, nan, "use <TRANSMISSION-MODE-TRUE-TIMING>"},
        {"no declaration", "I-SIGNAL-I-PDU", tag("I-PDU-TIMING", ""), "", nan, nan, nan,
         "missing <TRANSMISSION-MODE-DECLARATION>; assuming event timing"},
        {"declaration without timings", "I-SIGNAL-I-PDU", tag("I-PDU-TIMING", declaration("")), "", nan, nan, nan,
         "no timing information detected; assuming event timing"},
        {"conditions are named, not evaluated", "I-SIGNAL-I-PDU",
         tag("I-PDU-TIMING", declaration(tag("TRANSMISSION-MODE-CONDITIONS", "") +
                                         tag("TRANSMISSION-MODE-TRUE-TIMING", cyclic))),
         "CycTm ", 0.1, 0.02, nan, "detected <TRANSMISSION-MODE-CONDITIONS>"},
        {"two timings: the first", "I-SIGNAL-I-PDU",
         tag("I-PDU-TIMING", declaration(tag("TRANSMISSION-MODE-TRUE-TIMING", cyclic))) +
             tag("I-PDU-TIMING", declaration(tag("TRANSMISSION-MODE-TRUE-TIMING", both))),
         "CycTm ", 0.1, 0.02, nan, "several <I-PDU-TIMING> elements has been found - use the first one"},
        {"no I-PDU-TIMING", "I-SIGNAL-I-PDU", "", "", nan, nan, nan, "missing <I-PDU-TIMING>."},
        {"N-PDU has no timing", "N-PDU", tag("I-PDU-TIMING", declaration(tag("TRANSMISSION-MODE-TRUE-TIMING", cyclic))),
         "", nan, nan, nan, nullptr},
        {"NM-PDU has no timing", "NM-PDU", "", "", nan, nan, nan, nullptr},
        {"DCM-I-PDU has no timing", "DCM-I-PDU", "", "", nan, nan, nan, nullptr},
    };
    // The true mode wins by being present, not by its content: an empty one next to a false mode
    // with 0.1 still gives "EventTm " and no period. Without a declaration or without a mode no
    // row is created, unlike a missing specification in the other schema. With two I-PDU-TIMING
    // elements the second has an event timing, so "CycTm " alone proves that the first was used
    // and nothing was merged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> report;
        const TimingRows rows = extract<cTimingAR4>(ar4Pdu(c.kind, c.timings), "/P/Pdu", &report);
        EXPECT_EQ(rows.kinds, c.kinds);
        expectNumber(rows.period, c.period);
        expectNumber(rows.offset, c.offset);
        expectNumber(rows.minimumDelay, c.minimumDelay);
        if (c.line)
            EXPECT_TRUE(contains(report, c.line));
        else
            EXPECT_FALSE(contains(report, "TIMING"));
    }
}

// Under a German locale the C library's number parsing expects a comma and would stop at the point
// in 0.25, so the extractor must not depend on the current locale.
TEST(ArxmlTimingAr4, DecimalPointUnderACommaLocale) {
    locale_t comma = ::newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
    // Has to stop the test: uselocale with a zero locale changes nothing, and the test would then
    // pass under the old locale without showing anything.
    ASSERT_NE(comma, static_cast<locale_t>(0)) << "scripts/setup-deps builds de_DE.UTF-8";
    // Switches the calling thread alone, so the extraction has to run on this thread. The previous
    // locale is put back before comma is freed, because a locale still in use must not be freed.
    const locale_t previous = ::uselocale(comma);
    const TimingRows rows = extract<cTimingAR4>(
        ar4Pdu("I-SIGNAL-I-PDU",
               tag("I-PDU-TIMING", declaration(tag("TRANSMISSION-MODE-TRUE-TIMING",
                                                   tag("CYCLIC-TIMING", value("TIME-PERIOD", "0.25")))))),
        "/P/Pdu");
    ::uselocale(previous);
    ::freelocale(comma);
    // Checked after the old locale is back, so a failing expectation cannot leave the comma locale
    // active for later tests.
    EXPECT_EQ(rows.kinds, "CycTm ");
    expectNumber(rows.period, 0.25);
}

}  // namespace
