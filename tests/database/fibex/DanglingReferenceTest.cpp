// Every kind of reference the reader resolves, made to name nothing in a
// small fixture: the line and column of what is dropped are logged, the
// warning status is set and the rest of the file is still read.
#include <gtest/gtest.h>

#include <algorithm>

#include "FibexTestSupport.h"
#include "kelvornStatus.h"

namespace {

using namespace fibextest;

class FibexDanglingReferences : public FibexTest {
protected:
    void clear() {
        for (const std::string& table : column("SELECT name FROM sqlite_master WHERE type='table'"))
            exec("DELETE FROM " + table);
    }
    long number(const std::string& query) { return std::stol(value(query)); }
};

TEST_F(FibexDanglingReferences, EveryReferenceKindIsLoggedAndWarned) {
    struct Case {
        const char* fixture;
        const char* reference;  // the reference as it stands (its first occurrence is changed)
        const char* kind;
        const char* lost;       // a count that the dangling reference makes smaller
        const char* kept;       // a count that stays as it was
        const char* line = "";  // the logged line where it is not the reference's own
        const char* value = "NOT_THERE";  // what the "ID-REF" is set to
    } cases[] = {
        {"flexray_ab.xml", "<fibex:FRAME-REF ID-REF=\"F_BRAKE\"", "FRAME", "SELECT COUNT(*) FROM tSigInsts",
         "SELECT COUNT(*) FROM tClusters"},
        {"lin.xml", "<fx:FRAME-REF ID-REF=\"F_U2\"", "FRAME", "SELECT COUNT(*) FROM tTrigs",
         "SELECT COUNT(*) FROM tSchedules"},
        {"flexray_ab.xml", "<fibex:OUTPUT-PORT ID=\"OP_BRAKE\"><fibex:FRAME-TRIGGERING-REF ID-REF=\"FT_A_BRAKE\"",
         "FRAME-TRIGGERING", "SELECT COUNT(*) FROM tTxTrigs", "SELECT COUNT(*) FROM tRxTrigs"},
        {"flexray_ab.xml", "<fibex:CHANNEL-REF ID-REF=\"CH_B\"", "CHANNEL",
         "SELECT SUM(chans) FROM tClusters", "SELECT COUNT(*) FROM tClusters"},
        {"can20.xml", "<fx:SUB-FRAME-REF ID-REF=\"SF1\"", "SUB-FRAME", "SELECT COUNT(*) FROM tSigInsts",
         "SELECT COUNT(*) FROM tSubFrames"},
        {"flexray_ab.xml", "<fibex:CODING-REF ID-REF=\"C8\"", "CODING", "SELECT COUNT(*) FROM tSignals",
         "SELECT COUNT(*) FROM tTrigs", "Discard XML Element=\"fx:SIGNAL\", ID=\"S_TEMP\", Line=242, Column=6: "
                                        "Cannot find CODING."},
        {"lin.xml", "<lin:UNCONDITIONAL-FRAME-REF ID-REF=\"F_U1\"", "FRAME",
         "SELECT LENGTH(GROUP_CONCAT(frames)) FROM tSchedEntrs", "SELECT COUNT(*) FROM tSchedEntrs"},
        {"lin.xml", "<lin:SCHEDULE-TABLE-REF ID-REF=\"ST_COLL\"", "SCHEDULE-TABLE",
         "SELECT COUNT(*) FROM tSchedEntrs WHERE idColResTab > 0", "SELECT COUNT(*) FROM tSchedEntrs"},
        {"ecus.xml", "<fx:FUNCTION-REF ID-REF=\"FN_SEND\"", "FUNCTION", "SELECT COUNT(*) FROM tTxTrigs",
         "SELECT COUNT(*) FROM tRxTrigs"},
        {"ecus.xml", "<fx:OUTPUT-PORT ID=\"FP2\"><fx:SIGNAL-REF ID-REF=\"S_SHARED\"", "SIGNAL",
         "SELECT COUNT(*) FROM tTxTrigs", "SELECT COUNT(*) FROM tRxTrigs"},
        {"can31.xml", "<fx:PDU-REF ID-REF=\"P_GROUP\"", "PDU", "SELECT COUNT(*) FROM tPDUs",
         "SELECT COUNT(*) FROM tTrigs"},
        // Kinds whose line names the element that holds the reference.
        {"can31.xml", "<ho:UNIT-REF ID-REF=\"U_KMH\"", "UNIT", "SELECT COUNT(*) FROM tCodings WHERE unit<>''",
         "SELECT COUNT(*) FROM tSignals",
         "\"ho:COMPU-METHOD\", Line=214, Column=26: Missing or invalid \"UNIT-REF\" declaration."},
        {"flexray_ab.xml", "<fibex:CONTROLLER-REF ID-REF=\"CTRL_BRAKE\"", "CONTROLLER",
         "SELECT COUNT(*) FROM tECUs", "SELECT COUNT(*) FROM tTrigs",
         "ID=\"CON_BRAKE\", Line=174, Column=10: Unable to locate the related CONTROLLER."},
        {"flexray_ab.xml", "<fibex:CONNECTOR ID=\"CON_BRAKE\" xsi:type=\"flexray:CONNECTOR-TYPE\">\n"
                           "            <fibex:CHANNEL-REF ID-REF=\"CH_A\"",
         "CHANNEL", "SELECT COUNT(*) FROM tECUs", "SELECT COUNT(*) FROM tTrigs",
         "ID=\"CON_BRAKE\", Line=174, Column=10: Unable to locate the related CLUSTER."},
        {"lin.xml", "<fx:FRAME-TRIGGERING-REF ID-REF=\"FT_SP\"", "FRAME-TRIGGERING",
         "SELECT COUNT(*) FROM tSchedEntrs", "SELECT COUNT(*) FROM tTrigs",
         "Unable to find the related FRAME-TRIGGERING or related FRAME within ID=\"E_2_FT_SP\", Line="},
        // An empty "ID-REF" names nothing either.
        {"flexray_ab.xml", "<fibex:OUTPUT-PORT ID=\"OP_BRAKE\"><fibex:FRAME-TRIGGERING-REF ID-REF=\"FT_A_BRAKE\"",
         "FRAME-TRIGGERING", "SELECT COUNT(*) FROM tTxTrigs", "SELECT COUNT(*) FROM tRxTrigs", "", ""},
        {"flexray_ab.xml", "<fibex:SIGNAL-REF ID-REF=\"S_RPM\"", "SIGNAL", "SELECT COUNT(*) FROM tSigInsts",
         "SELECT COUNT(*) FROM tTrigs", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + ": " + c.reference);
        const std::string original = keltest::readFile(fixture(c.fixture));
        const int32_t before = importText(original);
        const long lostBefore = number(c.lost);
        const long keptBefore = number(c.kept);
        clear();

        // The reference's "ID-REF" value is the text between its last two quotes.
        std::string text = original;
        const std::string reference = c.reference;
        const std::size_t whole = text.find(reference);
        ASSERT_NE(whole, std::string::npos);
        const std::size_t refAt = whole + reference.rfind('<');
        const std::size_t valueAt = whole + reference.rfind('"', reference.size() - 2) + 1;
        text.replace(valueAt, whole + reference.size() - 1 - valueAt, c.value);
        const long line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(refAt), '\n');
        const std::size_t lineStart = text.rfind('\n', refAt) + 1;
        std::string tag = reference.substr(reference.rfind('<') + 1);
        tag = tag.substr(0, tag.find(' '));
        if (tag.starts_with("fibex:")) tag = "fx:" + tag.substr(6);
        if (tag.starts_with("lin:")) tag = "ln:" + tag.substr(4);

        // A warning: this import's own or that of a file the product wrote.
        const int32_t after = importText(text);
        EXPECT_TRUE(after == kelvornWarnDbImport || after == kelvornWarnDbImportProductFile)
            << std::hex << after << ", unchanged file: " << before;
        const std::string expected =
            *c.line ? std::string(c.line)
                    : "Discard XML Element=\"" + tag + "\", Line=" + std::to_string(line) + ", Column=" +
                          std::to_string(refAt - lineStart) + ": Cannot find " + c.kind + " \"" + c.value + "\".";
        EXPECT_NE(report().find(expected), std::string::npos) << expected << "\n" << report();
        EXPECT_LT(number(c.lost), lostBefore);
        EXPECT_EQ(number(c.kept), keptBefore) << "the rest of the file is read";
        clear();
    }
}

}  // namespace
