// Whole-number values of a FlexRay cluster at and beyond the width of their
// property: taken exactly, or left out with a warning that names the
// element's line, and a warning status. Nothing wraps into a smaller value.
#include <gtest/gtest.h>

#include "FibexTestSupport.h"
#include "kelvornStatus.h"

namespace {

using namespace fibextest;

class FibexNumberFields : public FibexTest {};

// Each case puts one text into one element of a fresh copy of flexray.xml, imports it, and
// compares the status, the tClusters column and the report.
TEST_F(FibexNumberFields, EachValueIsTakenExactlyOrRefusedAtItsLine) {
    struct Field {
        const char* element;  // as written in the fixture
        const char* reported;  // as the report names it
        const char* column;
        // Position of the element in flexray.xml: lines added above it there must be counted here
        // too. The substituted texts hold no line break, so they shift nothing.
        int line;
    };
    const Field speed{"fibex:SPEED", "fx:SPEED", "speedL", 11};
    const Field cycles{"fibex:NUMBER-OF-CYCLES", "fx:NUMBER-OF-CYCLES", "nCycles", 17};         // u16
    // The mask reads the column as unsigned 32 bits, so a stored -1 also shows as 4294967295. A
    // NULL stays NULL under the mask and still shows as "-".
    const Field frameLength{"fibex:MAX-FRAME-LENGTH", "fx:MAX-FRAME-LENGTH", "maxFrLen & 4294967295", 18};   // u32
    const Field staticSlot{"flexray:STATIC-SLOT", "fr:STATIC-SLOT", "fxStaticSlot", 26};  // i16
    const Field staticSlots{"flexray:NUMBER-OF-STATIC-SLOTS", "fr:NUMBER-OF-STATIC-SLOTS", "fxNumStatSlots", 44};
    const Field cycle{"flexray:CYCLE", "fr:CYCLE", "fxCycle", 50};
    const Field sampleClock{"flexray:SAMPLE-CLOCK-PERIOD", "fr:SAMPLE-CLOCK-PERIOD", "fxSampleClkPer", 25};  // real
    struct Case {
        const Field& field;
        const char* text;
        const char* stored;  // null: refused
        // A positive status is a warning and the import goes on. The speed cases override it with
        // an error, and the sign decides below whether the column is compared.
        int32_t refusal = kelvornWarnDbImportProductFile;
    };
    // Cut to 16 bits, 70000 would become 4464, 65636 would become 100 and 65560 would become 24:
    // plausible numbers that only a range check can tell from real ones.
    const Case cases[] = {
        {cycle, "70000", nullptr},
        {staticSlots, "65636", nullptr},
        {staticSlot, "65560", nullptr},
        {staticSlot, "32767", "32767"},
        {staticSlot, "32768", nullptr},
        {staticSlot, "-32768", "-32768"},
        {staticSlot, "-32769", nullptr},
        {staticSlot, "0x7FFF", "32767"},
        {staticSlot, "0x8000", nullptr},
        {staticSlot, "24.5", nullptr},
        {staticSlot, "24abc", nullptr},
        {cycles, "65535", "65535"},
        {cycles, "65536", nullptr},
        {cycles, "-1", nullptr},
        {frameLength, "4294967295", "4294967295"},
        {frameLength, "4294967296", nullptr},
        {frameLength, "-1", nullptr},
        {frameLength, "0xFFFFFFFF", "4294967295"},
        {sampleClock, "0.0125", "0.0125"},
        {sampleClock, "1e999", nullptr},
        {sampleClock, "nan", nullptr},
        {sampleClock, "0.0125abc", nullptr},
        // A cluster needs its speed: without one it is not imported.
        {speed, "18446744073709551616", nullptr, kelvornErrFileOpen},
        {speed, "-1", nullptr, kelvornErrFileOpen},
    };
    const std::string fixtureText = keltest::readFile(fixture("flexray.xml"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field.element) + " " + c.text);
        exec("DELETE FROM tProject; DELETE FROM tClusters;");
        std::string text = fixtureText;
        const std::string open = std::string("<") + c.field.element + ">";
        // The fixture must contain the element without attributes, because the search text
        // includes the closing bracket. That bracket also keeps a longer element name with the
        // same beginning from matching.
        const std::size_t at = text.find(open) + open.size();
        text.replace(at, text.find('<', at) - at, c.text);
        const std::string path = write("numbers.xml", text);
        // Emptied so that a warning from an earlier case cannot satisfy, or spoil, the searches
        // below.
        keltest::writeFile(reportPath(), "");

        const int32_t result = import(path);
        const std::string stored = value(std::string("SELECT IFNULL(") + c.field.column + ",'-') FROM tClusters");
        const std::string warning = "Number \"" + std::string(c.text) + "\" not taken";
        // The comma ends the number: without it, Line=11 would also match Line=117.
        const std::string where =
            "XML Element=\"" + std::string(c.field.reported) + "\", Line=" + std::to_string(c.field.line) + ",";
        if (c.stored) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(stored, c.stored);
            EXPECT_EQ(report().find(warning), std::string::npos);
        } else {
            EXPECT_EQ(result, c.refusal);
            if (c.refusal > 0) {
                EXPECT_EQ(stored, "-");
            }
            const std::string lines = report();
            const std::size_t found = lines.find(warning);
            // Stops the test here, since the next search starts at this position and needs a real
            // one.
            ASSERT_NE(found, std::string::npos) << lines;
            EXPECT_NE(lines.find(where, found), std::string::npos) << lines;
        }
    }
}

}  // namespace
