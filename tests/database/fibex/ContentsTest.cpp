// Frames, PDUs, PDU instances, multiplexers, signals, update bits and
// timings of FIBEX 3.1 and FIBEX 2.0 CAN files.
#include <gtest/gtest.h>

#include <algorithm>

#include "FibexTestSupport.h"
#include "kelvornStatus.h"

namespace {

using namespace fibextest;

// Each helper reads one kind of imported object back from the database as text, one string per row
// with fields joined by "|", so a test can compare a whole table with a literal list. The queries
// sort their rows, which keeps the comparison independent of the order of import.
class FibexContents : public FibexTest {
protected:
    std::vector<std::string> frames() {
        // In SQLite, "||" with a NULL operand yields NULL for the whole row, so each column that
        // may be unset goes through IFNULL and shows as "-". A frame without identifier therefore
        // still appears, as in "NoIdFrame|-|-|1|-|-".
        return column("SELECT name||'|'||IFNULL(identifier,'-')||'|'||IFNULL(extended,'-')||'|'||bytes||'|'||"
                      "IFNULL(tType,'-')||'|'||IFNULL(txTime,'-') FROM tTrigs ORDER BY name");
    }
    std::vector<std::string> pdus() {
        return column("SELECT name||'|'||bytes||'|'||IFNULL(tType,'-')||'|'||IFNULL(txTime,'-')||'|'||"
                      "IFNULL(txTmOut,'-') FROM tPDUs ORDER BY name");
    }
    // Frame, PDU, position, start bit, update bit.
    std::vector<std::string> pduInstances() {
        // Joins on ROWID turn the stored ids into names. Sorting by position within a frame keeps
        // two placements of the same PDU in a fixed order.
        return column("SELECT t.name||'|'||p.name||'|'||i.pos||'|'||i.bitPos||'|'||IFNULL(i.updBit,'-') FROM tPDUInsts i "
                      "JOIN tTrigs t ON t.ROWID=i.idTrig JOIN tPDUs p ON p.ROWID=i.idPDU ORDER BY t.name, i.pos");
    }
    // Signal, PDU, subframe, start bit, byte order, multiplexer flag.
    std::vector<std::string> signalInstances() {
        // The subframe needs a LEFT JOIN: signals outside any subframe have no matching row there,
        // and an inner join would drop them from the result.
        return column("SELECT s.name||'|'||p.name||'|'||IFNULL(f.name,'-')||'|'||i.bitPos||'|'||IFNULL(i.byteOrder,'-')||"
                      "'|'||IFNULL(i.isMux,0) FROM tSigInsts i JOIN tSignals s ON s.ROWID=i.idSig JOIN tPDUs p ON "
                      "p.ROWID=i.idPDU LEFT JOIN tSubFrames f ON f.ROWID=i.idSubFrm ORDER BY s.name, f.name");
    }
};

TEST_F(FibexContents, Fibex31Can) {
    // The fixture contains elements that have to be dropped, so the expected result is the warning
    // status and not plain success.
    EXPECT_EQ(import(fixture("can31.xml")), kelvornWarnDbImport);
    // The identifier is listed in decimal: 419365122 is 0x18FF0102, with the extended flag 1
    // beside it.
    EXPECT_EQ(frames(), (std::vector<std::string>{"MuxFrame|256|0|8|0|0.1", "NoIdFrame|-|-|1|-|-",
                                                  "SpeedFrame|419365122|1|8|-|-"}));
    // The switched and static PDUs get no PDU objects; GroupPdu is only triggered.
    EXPECT_EQ(pdus(), (std::vector<std::string>{"GroupPdu|4|-|-|-", "MuxPdu|8|-|-|-", "SpeedPdu|4|-|-|-"}));
    // SpeedPdu is placed twice (an update bit on the first, 0xFFFF means none).
    EXPECT_EQ(pduInstances(), (std::vector<std::string>{"MuxFrame|MuxPdu|1|0|-", "SpeedFrame|SpeedPdu|1|0|7",
                                                        "SpeedFrame|SpeedPdu|2|32|-"}));
    // Signal instances belong to the PDU and not to its placements, so Speed is listed once
    // although SpeedPdu sits in the frame twice. Its start bit is that of the least significant
    // bit: 16 big-endian bits from bit 7 fill bits 7 to 0 and then 15 to 8, which ends at 8.
    EXPECT_EQ(signalInstances(), (std::vector<std::string>{
                                     "GroupA|GroupPdu|-|8|-|0",     // signal group at 8, members at 0 and 4
                                     "GroupB|GroupPdu|-|12|-|0",
                                     "S|MuxPdu|Page1|8|0|0",        // S once, in both switched PDUs
                                     "S|MuxPdu|Page2|16|0|0",
                                     "Selector|MuxPdu|-|0|0|1",
                                     "Speed|SpeedPdu|-|8|1|0",      // big-endian 16 bits from bit 7
                                     "Speed_UB|SpeedPdu|-|31|1|0",  // the update bit, converted once
                                     "Status|MuxPdu|-|4|0|0",       // from the static part
                                 }));
    // Seven signals for the eight instances above, because both instances of S refer to one signal
    // row.
    EXPECT_EQ(count("tSignals"), 7);
    EXPECT_EQ(column("SELECT swCode FROM tSubFrames ORDER BY name"), (std::vector<std::string>{"1", "2"}));
    // The update bit has become a signal of its own, with a generated comment and a one-bit coding
    // whose maximum is 1.
    EXPECT_EQ(value("SELECT s.comment||'|'||s.defVal||'|'||c.bitLen||'|'||c.dType||'|'||c.max FROM tSignals s "
                    "JOIN tCodings c ON c.ROWID=s.idCod WHERE s.name='Speed_UB'"),
              "update bit for signal Speed|3.0|1|1|1.0");
    // Signals sharing a coding share its CODING object.
    EXPECT_EQ(value("SELECT COUNT(DISTINCT idCod) FROM tSignals WHERE name IN ('GroupA','GroupB','Status')"), "1");
    const std::string lines = report();
    EXPECT_NE(lines.find("Discard XML Element=\"fx:SIGNAL\", ID=\"S_NOCODING\""), std::string::npos);
    // Line and column are positions in can31.xml, so adding or removing lines above F_NOID in the
    // fixture changes this text.
    EXPECT_NE(lines.find("ID=\"F_NOID\", Line=77, Column=6: Unable to find or translate the IDENTIFIER value."),
              std::string::npos);
}

TEST_F(FibexContents, Fibex31CanThroughPublicCalls) {
    // Opens a copy of the fixture from the test's folder, with the cache in a subfolder next to
    // it.
    PublicDatabase db(write("can31.xml", keltest::readFile(fixture("can31.xml"))), dir_.file("cache"));
    // The public open reports a different code from the one the direct import returns for the same
    // content.
    EXPECT_EQ(db.OpenStatus(), kelvornWarnDbImportReported);
    const tDbObjectRef cluster = db.Find(db.Database(), qvClassCluster, "Body");
    const tDbObjectRef frame = db.Find(cluster, qvClassFrame, "SpeedFrame");
    ASSERT_NE(frame, 0u);
    // The identifier comes back without the extended flag, which is a property of its own. The
    // value is above 0x7FF, the largest 11-bit identifier, so the flag has to be set.
    EXPECT_EQ(db.Get<uint32_t>(frame, qvPropFrm_ID), 0x18FF0102u);
    EXPECT_TRUE(db.Get<bool>(frame, qvPropFrm_CANExtID));
    // The signals of the multiplexed PDU are the frame's signals.
    const tDbObjectRef status = db.Find(db.Find(cluster, qvClassFrame, "MuxFrame"), qvClassSignal, "Status");
    ASSERT_NE(status, 0u);
    // MuxPdu lies at bit 0 of MuxFrame, so the start bit in the frame equals the one in the PDU: 0
    // + 4 = 4.
    EXPECT_EQ(db.Get<uint32_t>(status, qvPropSig_StartBit), 4u);
    EXPECT_EQ(db.Get<uint32_t>(status, qvPropSig_NumBits), 4u);
    // 15 is the largest value four unsigned bits can hold.
    EXPECT_DOUBLE_EQ(db.Get<double>(status, qvPropSig_Max), 15.0);
}

TEST_F(FibexContents, Fibex20Can) {
    EXPECT_EQ(import(fixture("can20.xml")), kelvornWarnDbImport);
    // The timing columns of X stay empty here, since its timing is expected on the PDU instead.
    // Identifiers are decimal again: 291 is 0x123.
    EXPECT_EQ(frames(), (std::vector<std::string>{"MuxFrame|512|0|8|-|-", "TwoMux|768|0|2|-|-", "X|291|0|8|-|-"}));
    // Every frame gets a PDU named after it, at bit 0; the cyclic timing of
    // X goes to X_pdu (a relative tolerance of 10 % gives the time-out).
    EXPECT_EQ(pdus(), (std::vector<std::string>{"MuxFrame_pdu|8|-|-|-", "TwoMux_pdu|2|-|-|-", "X_pdu|8|0|0.02|0.022"}));
    EXPECT_EQ(pduInstances(), (std::vector<std::string>{"MuxFrame|MuxFrame_pdu|1|0|-", "TwoMux|TwoMux_pdu|1|0|-",
                                                        "X|X_pdu|1|0|-"}));
    // TwoMux loses the contents of its multiplexers but keeps its ordinary signal Plain. ValueA
    // and ValueB may share start bit 8 because they belong to different subframes.
    EXPECT_EQ(signalInstances(), (std::vector<std::string>{
                                     "Mode|MuxFrame_pdu|-|0|0|1",
                                     "Plain|TwoMux_pdu|-|0|0|0",  // two multiplexers: none converted
                                     "Temp|X_pdu|-|0|0|0",
                                     "Temp0|X_pdu|-|8|0|0",       // same SHORT-NAME in one PDU
                                     "ValueA|MuxFrame_pdu|ModeA|8|0|0",
                                     "ValueB|MuxFrame_pdu|ModeB|8|0|0",
                                 }));
    // Sorted by ROWID and not by name, so this also checks the order in which the subframes were
    // stored.
    EXPECT_EQ(column("SELECT name||'|'||swCode FROM tSubFrames ORDER BY ROWID"),
              (std::vector<std::string>{"ModeA|1", "ModeB|2"}));
    const std::string lines = report();
    EXPECT_NE(lines.find("1,0,'Too many MULTIPLEXERs found within XML Element=\"fx:FRAME\", ID=\"F_TWO\""),
              std::string::npos);
    // Renaming a duplicate signal is reported too, with the old and the new name.
    EXPECT_NE(lines.find("Replace \"Temp\" with \"Temp0\"."), std::string::npos);
}

// Five positions are tried against the range 0 to 65535, and one of them gives a signal instance.
// The others are left out and logged, each for a different reason: too large, negative, too large
// after the byte order conversion, and too large after adding a group offset.
TEST_F(FibexContents, StartBitsBeyondSixteenBitsAreLeftOut) {
    // The position is passed as text, so values outside the range of an integer type can be
    // written as they would stand in a file.
    const auto instance = [](const char* id, const char* signal, const char* position, const char* bigEndian) {
        return std::string("<fx:SIGNAL-INSTANCE ID=\"") + id + "\"><fx:BIT-POSITION>" + position +
               "</fx:BIT-POSITION><fx:IS-HIGH-LOW-BYTE-ORDER>" + bigEndian +
               "</fx:IS-HIGH-LOW-BYTE-ORDER><fx:SIGNAL-REF ID-REF=\"" + signal + "\"/></fx:SIGNAL-INSTANCE>";
    };
    // The ID doubles as the SHORT-NAME, so the names in the expected rows are the IDs used in the
    // references. All these signals share the 16-bit coding C16.
    const auto signal = [](const char* id) {
        return std::string("<fx:SIGNAL ID=\"") + id + "\"><ho:SHORT-NAME>" + id +
               "</ho:SHORT-NAME><fx:CODING-REF ID-REF=\"C16\"/></fx:SIGNAL>";
    };
    // The PDU has 8 bytes, yet "Fits" at bit 65520 is expected to stay: the 16-bit limit decides
    // here, not the length of the PDU. "Converted" is in range as written, but its 16 big-endian
    // bits from 65535 end in the next byte, at bit 65536.
    const std::string pdu =
        "<fx:PDUS><fx:PDU ID=\"P1\"><ho:SHORT-NAME>Pdu</ho:SHORT-NAME><fx:BYTE-LENGTH>8</fx:BYTE-LENGTH>"
        "<fx:SIGNAL-INSTANCES>" +
        instance("I1", "Fits", "65520", "false") + instance("I2", "Beyond", "70000", "false") +
        instance("I3", "Negative", "-1", "false") + instance("I4", "Converted", "65535", "true") +
        "<fx:SIGNAL-INSTANCE ID=\"I5\"><fx:BIT-POSITION>2147483647</fx:BIT-POSITION>"
        "<fx:SIGNAL-GROUP-REF ID-REF=\"G1\"/></fx:SIGNAL-INSTANCE></fx:SIGNAL-INSTANCES></fx:PDU></fx:PDUS>";
    // The channel triggers the PDU directly, so the document needs no frame.
    const std::string triggering =
        "<fx:PDU-TRIGGERINGS><fx:PDU-TRIGGERING ID=\"PT1\"><fx:PDU-REF ID-REF=\"P1\"/></fx:PDU-TRIGGERING>"
        "</fx:PDU-TRIGGERINGS>";
    const std::string codings =
        "<fx:PROCESSING-INFORMATION><fx:CODINGS><fx:CODING ID=\"C16\"><ho:SHORT-NAME>C16</ho:SHORT-NAME>"
        "<ho:CODED-TYPE ENCODING=\"UNSIGNED\"><ho:BIT-LENGTH>16</ho:BIT-LENGTH></ho:CODED-TYPE></fx:CODING>"
        "</fx:CODINGS></fx:PROCESSING-INFORMATION>";
    // The project is spelled out because the codings are the parameter after it and cannot be
    // passed without it.
    std::string text = document(clustersAndChannels(cluster("C1", "Bus", "CAN", channelRef("CH1")),
                                                    channel("CH1", triggering)) +
                                    pdu + "<fx:SIGNALS>" + signal("Fits") + signal("Beyond") + signal("Negative") +
                                    signal("Converted") + signal("Member") + "</fx:SIGNALS>",
                                "3.1.0", "<fx:PROJECT ID=\"P1\"><ho:SHORT-NAME>V</ho:SHORT-NAME></fx:PROJECT>", codings);
    // A signal group at the top of the 32-bit range with a member after it.
    text.replace(text.find("<fx:REQUIREMENTS/>"), 18,
                 "<fx:REQUIREMENTS><fx:SIGNAL-GROUPS><fx:SIGNAL-GROUP ID=\"G1\"><ho:SHORT-NAME>G</ho:SHORT-NAME>"
                 "<fx:ORDERED-SIGNALS><fx:ORDERED-SIGNAL><fx:BIT-POSITION>1</fx:BIT-POSITION><fx:SIGNAL-REF "
                 "ID-REF=\"Member\"/></fx:ORDERED-SIGNAL></fx:ORDERED-SIGNALS></fx:SIGNAL-GROUP></fx:SIGNAL-GROUPS>"
                 "</fx:REQUIREMENTS>");
    EXPECT_EQ(importText(text), kelvornWarnDbImport);
    EXPECT_EQ(signalInstances(), (std::vector<std::string>{"Fits|Pdu|-|65520|0|0"}));
    const std::string lines = report();
    // For the first three the log shows the position as written, also for "Converted", which was
    // in range before conversion. The last is the sum for the group member, 2147483647 + 1 =
    // 2147483648, which a signed 32-bit integer cannot hold.
    for (const char* position : {"70000", "-1", "65535", "2147483648"}) {
        EXPECT_NE(lines.find(std::string("bit position ") + position + " does not fit a 16-bit start bit."),
                  std::string::npos)
            << position;
    }
}

// Every reference that names nothing drops what it placed and says so with
// its line; the rest of the file is still read.
TEST_F(FibexContents, DanglingReferencesAreNamedWithTheirLine) {
    struct Case {
        const char* reference;  // the reference as it stands in the fixture
        const char* kind;       // what it should name
        const char* dropped;    // the signal it no longer brings, "" for none
        // S belongs to MuxPdu and disappears with it, so the P_MUX case names Speed instead.
        // Losing P_PAGE2 does not remove S, because Page1 still brings it.
        const char* kept = "S";  // a signal the rest of the file still brings
    } cases[] = {
        {"<fx:SIGNAL-REF ID-REF=\"S_NOT_THERE\"/>", "SIGNAL", ""},         // dangling as it stands
        {"<fx:SIGNAL-REF ID-REF=\"S_SPEED\"/>", "SIGNAL", "Speed"},        // PDU's own instance
        {"<fx:SIGNAL-REF ID-REF=\"S_STATUS\"/>", "SIGNAL", "Status"},      // static part's instance
        {"<fx:SIGNAL-REF ID-REF=\"S_GB\"/>", "SIGNAL", "GroupB"},          // signal-group member
        {"<fx:SIGNAL-GROUP-REF ID-REF=\"G1\"/>", "SIGNAL-GROUP", "GroupA"},
        {"<fx:PDU-REF ID-REF=\"P_PAGE2\"/>", "PDU", ""},                   // switched PDU
        {"<fx:PDU-REF ID-REF=\"P_STATIC\"/>", "PDU", "Status"},            // static PDU
        {"<fx:PDU-REF ID-REF=\"P_MUX\"/>", "PDU", "Selector", "Speed"},             // PDU instance of a frame
    };
    const std::string original = keltest::readFile(fixture("can31.xml"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        std::string text = original;
        const std::size_t at = text.find(c.reference);
        ASSERT_NE(at, std::string::npos);
        // The replacement must be an ID that the fixture does not define. The S_NOT_THERE case
        // already dangles, so its text is imported unchanged.
        std::string id = "NOT_THERE";
        if (std::string(c.reference).find("S_NOT_THERE") == std::string::npos) {
            // The first quote after the start of the reference opens its ID-REF value, and the
            // text up to the next quote is exchanged. The edit lies behind "at", so that offset
            // still holds for the line and column below.
            const std::size_t quote = text.find('"', at) + 1;
            text.replace(quote, text.find('"', quote) - quote, id);
        } else {
            id = "S_NOT_THERE";
        }
        // On the first line rfind() gives npos, and npos + 1 wraps to 0, the start of the text.
        const std::size_t lineStart = text.rfind('\n', at) + 1;
        // Lines count from 1 but columns from 0: a reference at the very start of a line is
        // expected with Column=0.
        const long line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
        // Cuts the element name out of the reference: "<fx:PDU-REF ID-REF=..." has its first space
        // at index 11, so ten characters from index 1 give "fx:PDU-REF".
        const std::string tag = std::string(c.reference).substr(1, std::string(c.reference).find(' ') - 1);

        EXPECT_EQ(importText(text), kelvornWarnDbImport);
        const std::string expected = "Discard XML Element=\"" + tag + "\", Line=" + std::to_string(line) +
                                     ", Column=" + std::to_string(at - lineStart) + ": Cannot find " + c.kind +
                                     " \"" + id + "\".";
        EXPECT_NE(report().find(expected), std::string::npos) << expected << "\n" << report();
        // An empty string marks a case in which no signal disappears, so there is nothing to
        // count.
        if (*c.dropped) {
            EXPECT_EQ(count("tSignals WHERE name='" + std::string(c.dropped) + "'"), 0);
        }
        EXPECT_EQ(count("tSignals WHERE name='" + std::string(c.kept) + "'"), 1) << "the rest of the file is read";
        // All cases import into the same database, so its tables are emptied after each one. Rows
        // left over would spoil the counts of 0 and 1 in the next case.
        for (const std::string& table : column("SELECT name FROM sqlite_master WHERE type='table'"))
            exec("DELETE FROM " + table);
    }
}

}  // namespace
