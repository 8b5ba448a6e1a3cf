// Layout flags of frames, PDUs and signal instances for a table of layouts.
#include <sstream>

#include "database/layout/LayoutValidator.h"
#include "database/objects/ModelFixture.h"

using namespace kelvorndb;

namespace {

// Writes small layouts into the database, runs the layout validator over them and compares the
// flag columns it stores with the expected bits. LayoutTest supplies clusters and frames, and
// PduLayoutTest builds on it with PDUs, signals and subframes. The table-driven tests empty their
// tables before each case, because some of them change or read rows without naming the one they
// mean. A broken layout rule shows up as flags with a status of 0; an error status stands for a
// row that could not be found.
class LayoutTest : public modeltest::ModelTest {
protected:
    // A cluster of the given protocol, CAN FD mode and application protocol.
    uint32_t cluster(int protocol, int canFdMode = 0, int appProtocol = 0) {
        return insert("INSERT INTO tClusters(name,protocol,canFDmode,appProtocol) VALUES('c'," +
                      std::to_string(protocol) + "," + std::to_string(canFdMode) + "," + std::to_string(appProtocol) +
                      ")");
    }
    // Both strings are pasted in as they are, so each must start with a comma and name as many
    // items as the other. A column left out is how a case makes a value undefined.
    uint32_t frame(uint32_t cluster, const std::string& columns, const std::string& values) {
        return insert("INSERT INTO tTrigs(name,idCluster" + columns + ") VALUES('f'," + std::to_string(cluster) +
                      values + ")");
    }
    // Reads the stored column back instead of calling a getter, so the flags must have reached the
    // row. The status must be 0 even when a rule is broken.
    uint32_t frameFlags(uint32_t row, bool import = false) {
        EXPECT_EQ(layoutValidator().validateFrameLayout(db_, row, import), 0);
        return static_cast<uint32_t>(std::stoul(value("SELECT flags FROM tTrigs WHERE ROWID=" + std::to_string(row))));
    }
};

// Most cases sit on either side of a limit: 2047 is the last 11-bit identifier and 536870911 (2^29
// - 1) the last extended one. With CAN FD only certain lengths above 8 exist, so 12 and 64 pass
// while 10, 13 and 40 fail. The application protocol can lift the 8 byte limit, to 1785 for
// protocol 1.
TEST_F(LayoutTest, CanFrameRules) {
    struct Case {
        int canFdMode;
        int appProtocol;
        const char* columns;  // after name, idCluster
        const char* values;
        uint32_t expected;
    } cases[] = {
        {0, 0, ",bytes,identifier", ",8,2047", 0},
        {0, 0, ",bytes,identifier", ",9,1", kLayoutPayloadLength},
        {0, 0, ",bytes,identifier", ",8,2048", kLayoutCanIdentifier},
        {0, 0, ",bytes,identifier,extended", ",8,536870911,1", 0},
        {0, 0, ",bytes,identifier,extended", ",8,536870912,1", kLayoutCanIdentifier},
        {0, 0, ",bytes", ",8", kLayoutValueUndefined},
        {0, 0, ",identifier", ",1", kLayoutValueUndefined},
        {1, 0, ",bytes,identifier", ",12,1", 0},
        {1, 0, ",bytes,identifier", ",64,1", 0},
        {1, 0, ",bytes,identifier", ",10,1", kLayoutPayloadLength},
        {1, 0, ",bytes,identifier", ",13,1", kLayoutPayloadLength},
        {1, 0, ",bytes,identifier", ",40,1", kLayoutPayloadLength},
        {1, 0, ",bytes,identifier,canIoMode", ",8,1,2", kLayoutCanFdIoMode},
        {2, 0, ",bytes,identifier,canIoMode", ",8,1,1", 0},
        {0, 1, ",bytes,identifier,extended", ",1785,1,1", 0},
        {0, 1, ",bytes,identifier,extended", ",1786,1,1", kLayoutPayloadLength},
        {0, 7, ",bytes,identifier", ",4000,1", 0},
    };
    for (const Case& c : cases) {
        exec("DELETE FROM tClusters; DELETE FROM tTrigs");
        const uint32_t row = frame(cluster(0, c.canFdMode, c.appProtocol), c.columns, c.values);
        EXPECT_EQ(frameFlags(row), c.expected) << c.columns << c.values << " fd " << c.canFdMode;
    }
}

// Slots and channels are parallel lists: "5,11" with "1,2" puts slot 5 on channel 1 and slot 11 on
// channel 2. Channel 3 means both, which breaks a rule of its own in a dynamic slot, here any slot
// above 10.
TEST_F(LayoutTest, FlexRayFrameRules) {
    struct Case {
        const char* slots;
        const char* channels;
        int bytes;
        uint32_t expected;
    } cases[] = {
        {"5", "1", 16, 0},
        {"5", "1", 17, kLayoutPayloadLength},
        {"10", "1", 17, kLayoutPayloadLength},  // the last static slot
        {"11", "1", 17, 0},                     // a static slot's limit does not bind a dynamic slot
        {"11", "3", 8, kLayoutFlexRayDynamicBothChannels | kLayoutFlexRayChannel},
        {"5", "3", 8, kLayoutFlexRayChannel},  // the cluster has channel A only
        {"5,11", "1,2", 8, kLayoutFlexRayChannel},
    };
    for (const Case& c : cases) {
        // The UPDATE below has no WHERE, so the new cluster must be the only one. Emptying tTrigs
        // also lets SQLite number the frame from 1 again, which the check after the loop relies
        // on.
        exec("DELETE FROM tClusters; DELETE FROM tTrigs");
        const uint32_t bus = cluster(1);
        exec("UPDATE tClusters SET fxPayLenStat=16, fxNumStatSlots=10, chans=1");
        const uint32_t row = frame(bus, ",bytes,slotIDs,fxChans",
                                   "," + std::to_string(c.bytes) + ",'" + c.slots + "','" + c.channels + "'");
        EXPECT_EQ(frameFlags(row), c.expected) << c.slots << " / " << c.channels;
    }
    // The frame of the last case is still there with its channel fault. Without the number of
    // static slots the result is the undefined flag alone, so validating replaces the old flags
    // and does not add to them.
    exec("UPDATE tClusters SET fxNumStatSlots=NULL");
    EXPECT_EQ(frameFlags(1), kLayoutValueUndefined);
}

TEST_F(LayoutTest, FramesNeedingAPduLayoutAndTheImportBit) {
    const uint32_t bus = cluster(0);
    const uint32_t two = frame(bus, ",bytes,identifier", ",8,1");
    exec("INSERT INTO tPDUs(name,idCluster,bytes) VALUES('a',1,4),('b',1,4)");
    // The two PDUs fill bits 0 to 31 and 32 to 63 without overlap, so the flag comes from the
    // frame holding several PDUs and not from a collision.
    exec("INSERT INTO tPDUInsts(idTrig,idPDU,pos,bitPos) VALUES(1,1,1,0),(1,2,2,32)");
    EXPECT_EQ(frameFlags(two), kLayoutNeedsPduLayout);
    EXPECT_EQ(frameFlags(two, true), kLayoutNeedsPduLayout | kLayoutFoundAtImport);
    const uint32_t good = frame(bus, ",bytes,identifier", ",8,2");
    EXPECT_EQ(frameFlags(good, true), 0u);  // no fault, no import bit
    EXPECT_EQ(layoutValidator().validateFrameLayout(db_, 99, false), kelvornErrDbRowNotFound);
    // The frame exists but its cluster 42 does not; the rules depend on the cluster, so this fails
    // like a missing frame.
    const uint32_t orphan = insert("INSERT INTO tTrigs(name,idCluster) VALUES('o',42)");
    EXPECT_EQ(layoutValidator().validateFrameLayout(db_, orphan, false), kelvornErrDbRowNotFound);
}

// One signal of a PDU: start bit, length, byte order (1 Motorola), switch code
// of its subframe (-1: none), multiplexer flag.
struct SignalShape {
    int start;
    int length;
    int byteOrder;
    int switchCode;
    bool mux;
};

// Expected results are texts of decimal flag sums, the PDU first and then its signals in insertion
// order. For example, "0 | 2 2" is a PDU without faults whose two signals overlap.
class PduLayoutTest : public LayoutTest {
protected:
    // Builds the PDU; returns its row. Signal instance rows follow in order.
    uint32_t pdu(int protocol, int bytes, const std::vector<SignalShape>& signals, int canFdMode = 0) {
        const uint32_t bus = cluster(protocol, canFdMode);
        const uint32_t row = insert("INSERT INTO tPDUs(name,idCluster,bytes) VALUES('p'," + std::to_string(bus) + "," +
                                    std::to_string(bytes) + ")");
        for (const SignalShape& s : signals) {
            // The length belongs to the coding, which the signal instance reaches only through its
            // signal, so each shape needs this chain of rows.
            const uint32_t coding = insert("INSERT INTO tCodings(bitLen) VALUES(" + std::to_string(s.length) + ")");
            const uint32_t sig = insert("INSERT INTO tSignals(name,idCod) VALUES('s'," + std::to_string(coding) + ")");
            std::string sub = "0";
            if (s.switchCode >= 0)
                sub = std::to_string(insert("INSERT INTO tSubFrames(name,idPDU,swCode) VALUES('m'," +
                                            std::to_string(row) + "," + std::to_string(s.switchCode) + ")"));
            exec("INSERT INTO tSigInsts(idPDU,idSig,bitPos,byteOrder,isMux,idSubFrm) VALUES(" + std::to_string(row) +
                 "," + std::to_string(sig) + "," + std::to_string(s.start) + "," + std::to_string(s.byteOrder) + "," +
                 (s.mux ? "1" : "0") + "," + sub + ")");
        }
        return row;
    }
    // "pdu | sig1 sig2 ..." after validation.
    std::string flags(uint32_t pduRow, bool import = false) {
        EXPECT_EQ(layoutValidator().validatePduLayout(db_, pduRow, import), 0);
        std::ostringstream text;
        text << value("SELECT flags FROM tPDUs WHERE ROWID=" + std::to_string(pduRow)) << " |";
        for (const std::string& f :
             column("SELECT flags FROM tSigInsts WHERE idPDU=" + std::to_string(pduRow) + " ORDER BY ROWID"))
            text << " " << f;
        return text.str();
    }
};

// A Motorola start bit is the lowest bit of the signal, which grows up to the end of its byte and
// then into the byte before. Start 8 with 16 bits takes 8 to 15, then 0 to 7; start 0 has no byte
// before it and leaves the payload. Start 12 with 8 bits takes 12 to 15 and 0 to 3, and so meets
// the Intel signal at 0.
TEST_F(PduLayoutTest, SignalPlacementsGiveTheirFlags) {
    struct Case {
        const char* what;
        int protocol;
        int bytes;
        std::vector<SignalShape> signals;
        const char* expected;
    } cases[] = {
        {"Intel signals side by side", 0, 2, {{0, 8, 0, -1, false}, {8, 8, 0, -1, false}}, "0 | 0 0"},
        {"Intel overlap", 0, 2, {{0, 8, 0, -1, false}, {4, 8, 0, -1, false}}, "0 | 2 2"},
        {"Intel past the end", 0, 1, {{0, 16, 0, -1, false}}, "0 | 1"},
        {"Motorola 16 bits at 8 covers both bytes", 0, 2, {{8, 16, 1, -1, false}}, "0 | 0"},
        {"Motorola 16 bits at 0 leaves the payload", 0, 2, {{0, 16, 1, -1, false}}, "0 | 1"},
        {"Motorola beside Intel", 0, 2, {{8, 8, 1, -1, false}, {0, 8, 0, -1, false}}, "0 | 0 0"},
        {"Motorola overlapping Intel", 0, 2, {{12, 8, 1, -1, false}, {0, 8, 0, -1, false}}, "0 | 2 2"},
        {"different switch codes share bits", 0, 2,
         {{0, 4, 0, -1, true}, {8, 8, 0, 1, false}, {8, 8, 0, 2, false}}, "0 | 0 0 0"},
        {"same switch code overlaps", 0, 2, {{0, 4, 0, -1, true}, {8, 8, 0, 1, false}, {12, 4, 0, 1, false}},
         "0 | 0 2 2"},
        {"static and multiplexed overlap", 0, 2, {{8, 8, 0, -1, false}, {8, 8, 0, 1, false}}, "0 | 2 2"},
        {"multiplexer too wide", 0, 8, {{0, 17, 0, -1, true}}, "0 | 1024"},
        {"multiplexing on LIN", 2, 2, {{0, 4, 0, -1, true}, {8, 8, 0, 1, false}}, "256 | 0 256"},
        {"too long: no bit checks", 0, 9, {{0, 8, 0, -1, false}, {0, 8, 0, -1, false}}, "8 | 0 0"},
        {"undefined start bit", 0, 2, {{0, 8, -1, -1, false}}, "0 | 16"},
        {"no signals", 0, 8, {}, "0 |"},
    };
    for (const Case& c : cases) {
        exec("DELETE FROM tClusters; DELETE FROM tPDUs; DELETE FROM tSigInsts; DELETE FROM tSignals; "
             "DELETE FROM tCodings; DELETE FROM tSubFrames");
        const uint32_t row = pdu(c.protocol, c.bytes, c.signals);
        // The helper writes numbers only, so the NULL is put in afterwards. The case is picked by
        // its text, which must stay the same in both places.
        if (std::string(c.what) == "undefined start bit") exec("UPDATE tSigInsts SET byteOrder=NULL");
        EXPECT_EQ(flags(row), c.expected) << c.what;
    }
}

// A PDU has only an upper limit: 40 bytes pass here with CAN FD, although a frame of 40 bytes is
// refused in CanFrameRules.
TEST_F(PduLayoutTest, PayloadLimitsOfPdus) {
    struct Case {
        int canFdMode;
        int bytes;
        const char* expected;
    } cases[] = {{1, 40, "0 |"}, {1, 64, "0 |"}, {1, 65, "8 |"}, {0, 8, "0 |"}, {0, 9, "8 |"}};
    for (const Case& c : cases) {
        exec("DELETE FROM tClusters; DELETE FROM tPDUs");
        EXPECT_EQ(flags(pdu(0, c.bytes, {}, c.canFdMode)), c.expected) << c.bytes;
    }
}

TEST_F(PduLayoutTest, HugeLengthsFromAFileAreRefusedNotWalked) {
    // A LIN PDU (no length rule) of 4 GB and a signal of 2^31 bits.
    const uint32_t big = pdu(2, 8, {{0, 8, 0, -1, false}});
    // Set by SQL because the value does not fit the helper's int parameter.
    exec("UPDATE tPDUs SET bytes=4294967295");
    EXPECT_EQ(flags(big), "8 | 0");
    exec("DELETE FROM tClusters; DELETE FROM tPDUs; DELETE FROM tSigInsts");
    // Start plus length exceeds 32 bits. The Motorola signal runs down from byte 268435375 to byte
    // 0 in 2147483008 bits, fewer than its length, so it covers the payload and then leaves it.
    // The second signal gets the same length below, hence 3 (outside and overlap) for both.
    const uint32_t longSignal = pdu(2, 8, {{2147483000, 2147483647, 1, -1, false}, {0, 8, 0, -1, false}});
    exec("UPDATE tCodings SET bitLen=2147483647");
    EXPECT_EQ(flags(longSignal), "0 | 3 3");
}

TEST_F(PduLayoutTest, ImportBitAndLazyReads) {
    const uint32_t row = pdu(0, 1, {{0, 16, 0, -1, false}});
    // 32769 is the import bit 32768 plus 1 for outside; the PDU has no fault and so no import bit.
    EXPECT_EQ(flags(row, true), "0 | 32769");
    // NULL stands for not yet validated, which makes the getters below work the flags out.
    exec("UPDATE tPDUs SET flags=NULL; UPDATE tSigInsts SET flags=NULL");
    uint32_t signalFlags = 0;
    EXPECT_EQ(layoutValidator().getSignalLayoutFlags(db_, 1, &signalFlags), 0);
    EXPECT_EQ(signalFlags, kLayoutSignalOutsidePdu);  // found later: no import bit
    uint32_t pduFlags = 99;
    EXPECT_EQ(layoutValidator().getPduLayoutFlags(db_, row, &pduFlags), 0);
    EXPECT_EQ(pduFlags, 0u);
    // A stored value is used as it stands: validating this one byte PDU again would give 0, not 8.
    exec("UPDATE tPDUs SET flags=8");
    EXPECT_EQ(layoutValidator().getSignalLayoutFlags(db_, 1, &signalFlags), 0);
    EXPECT_EQ(signalFlags, kLayoutSignalOutsidePdu | kLayoutPayloadLength);  // own | PDU flags
    EXPECT_EQ(layoutValidator().getSignalLayoutFlags(db_, 42, &signalFlags), kelvornErrDbRowNotFound);
    EXPECT_EQ(layoutValidator().validatePduLayout(db_, 42, false), kelvornErrDbRowNotFound);
    // The flags are cleared so that the last check can tell a failed validation from an earlier
    // result.
    exec("UPDATE tSigInsts SET idSig=77; UPDATE tPDUs SET flags=NULL");
    EXPECT_EQ(layoutValidator().validatePduLayout(db_, row, false), kelvornErrDbRowNotFound);
    EXPECT_EQ(value("SELECT IFNULL(flags,'NULL') FROM tPDUs"), "NULL");  // nothing stored
}

}  // namespace
