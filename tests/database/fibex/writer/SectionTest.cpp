// Pieces of the sections that the golden documents do not show: value
// tables, defaults, numbering across objects and the failures that abandon
// a document.
#include "FibexWriterFixture.h"
#include "kelvornStatus.h"

namespace {

using fibexwtest::FibexWriterTest;
using fibexwtest::section;

// Gives each test short SQL building blocks. Frame signals are made in full rows but with no
// signal values or timing, so those columns stay NULL.
class FibexSection : public FibexWriterTest {
protected:
    // Row ids are needed as text inside the SQL statements.
    std::string id(uint32_t row) { return std::to_string(row); }
    // A frame with one PDU and one signal instance; the instance's row.
    uint32_t frameSignal(uint32_t cluster, int bitPos, int byteOrder, int bits) {
        // The counter goes up here and is only read below, so the first call makes F1, P1 and S1
        // and names stay unique within a test. In a fresh database the rows count up in step, so
        // the nth call gives the signal instance sgi<n>.
        const uint32_t frame = insert("INSERT INTO tTrigs(name,bytes,idCluster) VALUES('F" + id(++frames_) + "',8," +
                                      id(cluster) + ")");
        const uint32_t pdu = insert("INSERT INTO tPDUs(name,idCluster,bytes) VALUES('P" + id(frames_) + "'," +
                                    id(cluster) + ",8)");
        exec("INSERT INTO tPDUInsts(idTrig,idPDU,pos) VALUES(" + id(frame) + "," + id(pdu) + ",1)");
        const uint32_t coding = insert("INSERT INTO tCodings(bitLen,dType) VALUES(" + std::to_string(bits) + ",1)");
        const uint32_t signal =
            insert("INSERT INTO tSignals(name,idCod) VALUES('S" + id(frames_) + "'," + id(coding) + ")");
        return insert("INSERT INTO tSigInsts(idPDU,idSig,bitPos,byteOrder,isMux) VALUES(" + id(pdu) + "," +
                      id(signal) + "," + std::to_string(bitPos) + "," + std::to_string(byteOrder) + ",0)");
    }
    int frames_ = 0;
};

// With both bit flags set, the start bit moves from the least to the most significant bit. 16 bits
// from bit 8 fill byte 1 and then byte 0, whose top bit is 7. 12 bits from bit 20 take the upper
// four bits of byte 2 and then all of byte 1, whose top bit is 15.
TEST_F(FibexSection, BigEndianStartBitsMoveToTheMostSignificantBit) {
    const uint32_t both = canCluster("Both");
    frameSignal(both, 8, 1, 16);
    frameSignal(both, 20, 1, 12);
    // Same position and length as the signal before it, but little-endian, so 20 stays.
    frameSignal(both, 20, 0, 12);
    // Exactly one flag set: the stored start bit is written.
    const uint32_t mixed = canCluster("Mixed");
    // canCluster() sets both flags, so one has to be cleared for the mixed case.
    exec("UPDATE tClusters SET bitCountingSAW=0 WHERE ROWID=" + id(mixed));
    frameSignal(mixed, 8, 1, 16);
    const std::string doc = document();
    EXPECT_EQ(section(doc, "sgi1", "</fx:SIGNAL-INSTANCE>"),
              "<fx:SIGNAL-INSTANCE ID=\"sgi1\">\n<fx:BIT-POSITION>7</fx:BIT-POSITION>\n"
              "<fx:IS-HIGH-LOW-BYTE-ORDER>true</fx:IS-HIGH-LOW-BYTE-ORDER>\n<fx:SIGNAL-REF ID-REF=\"sig1\"/>\n"
              "</fx:SIGNAL-INSTANCE>\n");
    // The angle brackets make the match cover the whole number, so 15 cannot match inside 150.
    EXPECT_NE(section(doc, "sgi2", "</fx:SIGNAL-INSTANCE>").find(">15<"), std::string::npos);
    EXPECT_NE(section(doc, "sgi3", "</fx:SIGNAL-INSTANCE>").find(">20<"), std::string::npos);
    EXPECT_NE(section(doc, "sgi4", "</fx:SIGNAL-INSTANCE>").find(">8<"), std::string::npos);
}

// The master's version counts: 4 gives 2.0 even beside a slave with 6. Without a master, 4 and 6
// give 2.2, and a master whose version is NULL leaves the choice to the slave. With no connectors
// at all the result is 2.1.
TEST_F(FibexSection, LinProtocolVersionOfACluster) {
    const struct {
        const char* connectors;  // (linVers, linIsMaster) rows
        const char* version;
    } cases[] = {
        {"(4,1),(6,0)", "2.0"}, {"(4,0),(6,0)", "2.2"}, {"", "2.1"}, {"(2,1)", "1.2"}, {"(3,1)", "1.3"},
        {"(5,1)", "2.1"},       {"(NULL,1),(6,0)", "2.2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.connectors);
        // Both tables are emptied for each case, so the UPDATE below, which has no WHERE, touches
        // only this case's connectors.
        exec("DELETE FROM tClusters; DELETE FROM tConnectors;");
        const uint32_t cluster = insert("INSERT INTO tClusters(name,protocol) VALUES('Lin',2)");
        // VALUES with nothing after it is not valid SQL, so the case without connectors skips the
        // statement.
        if (*c.connectors)
            exec(std::string("INSERT INTO tConnectors(linVers,linIsMaster) VALUES") + c.connectors +
                 "; UPDATE tConnectors SET idCluster=" + id(cluster));
        // The connectors name no ECU: only the cluster's version is written.
        ASSERT_EQ(writeDocument(), 0);
        // The closing bracket after the version makes the match complete.
        EXPECT_NE(keltest::readFile(path("bus.xml")).find(std::string("<fx:PROTOCOL-VERSION>") + c.version + "<"),
                  std::string::npos);
    }
}

// The two bit flags are not inserted either, so the last two checks pin what is written for NULL:
// true and SAWTOOTH.
TEST_F(FibexSection, ClusterWithoutKnownProtocolHasNoProtocolElement) {
    insert("INSERT INTO tClusters(name,protocol) VALUES('Odd',3)");
    const std::string doc = document();
    // Searched without the closing bracket, so it covers PROTOCOL-VERSION as well.
    EXPECT_EQ(doc.find("<fx:PROTOCOL"), std::string::npos);
    EXPECT_NE(doc.find("<fx:IS-HIGH-LOW-BIT-ORDER>true<"), std::string::npos);
    EXPECT_NE(doc.find("<fx:BIT-COUNTING-POLICY>SAWTOOTH<"), std::string::npos);
}

TEST_F(FibexSection, SlotsWithoutChannelEntryBelongToBothChannels) {
    const uint32_t cluster = insert("INSERT INTO tClusters(name,protocol,chans) VALUES('Fr',1,3)");
    // The channel list is shorter than the slot list: slot 5 pairs with entry 1 and goes to
    // channel A only, while slot 7 has no partner and is expected under both trig1_A and trig1_B.
    exec("INSERT INTO tTrigs(name,idCluster,slotIDs,fxChans) VALUES('F'," + id(cluster) + ",'5,7','1')");
    const std::string doc = document();
    const std::string a = section(doc, "trig1_A", "</fx:FRAME-TRIGGERING>");
    const std::string b = section(doc, "trig1_B", "</fx:FRAME-TRIGGERING>");
    EXPECT_NE(a.find("<fx:SLOT-ID>5<"), std::string::npos);
    EXPECT_NE(a.find("<fx:SLOT-ID>7<"), std::string::npos);
    EXPECT_EQ(b.find("<fx:SLOT-ID>5<"), std::string::npos);
    EXPECT_NE(b.find("<fx:SLOT-ID>7<"), std::string::npos);
    // basCyc is NULL, so no cycle element may appear.
    EXPECT_EQ(a.find("BASE-CYCLE"), std::string::npos);
}

// txTime serves a different purpose for each type: the repetition for 0 and 4, the debounce time
// for 1, and both the repetition and the response time for 2. The start offset appears only for
// type 0, even when it is 0; type 2 leaves out its 0.1. Type 4 writes its debounce as a plain 0,
// not as a duration.
TEST_F(FibexSection, TimingsByType) {
    const struct {
        const char* columns;  // tType, txTime, txStartTimeOfs
        const char* timings;
    } cases[] = {
        {"0,0.1,0",
         "<fx:TIMINGS>\n<fx:CYCLIC-TIMING>\n<fx:REPEATING-TIME-RANGE>\n<fx:VALUE>PT0.10000000S</fx:VALUE>\n"
         "</fx:REPEATING-TIME-RANGE>\n<fx:STARTING-TIME-RANGE>\n<fx:VALUE>PT0.00000000000000S</fx:VALUE>\n"
         "</fx:STARTING-TIME-RANGE>\n</fx:CYCLIC-TIMING>\n</fx:TIMINGS>\n"},
        {"1,0.02,NULL",
         "<fx:TIMINGS>\n<fx:EVENT-CONTROLLED-TIMING>\n<fx:DEBOUNCE-TIME-RANGE>\n<fx:VALUE>PT0.02000000S</fx:VALUE>\n"
         "</fx:DEBOUNCE-TIME-RANGE>\n</fx:EVENT-CONTROLLED-TIMING>\n</fx:TIMINGS>\n"},
        {"2,0.5,0.1",
         "<fx:TIMINGS>\n<fx:CYCLIC-TIMING>\n<fx:REPEATING-TIME-RANGE>\n<fx:VALUE>PT0.50000000S</fx:VALUE>\n"
         "</fx:REPEATING-TIME-RANGE>\n</fx:CYCLIC-TIMING>\n<fx:REQUEST-CONTROLLED-TIMING>\n<fx:RESPONSE-TIME-RANGE>\n"
         "<fx:VALUE>PT0.50000000S</fx:VALUE>\n</fx:RESPONSE-TIME-RANGE>\n</fx:REQUEST-CONTROLLED-TIMING>\n"
         "</fx:TIMINGS>\n"},
        {"4,1,NULL",
         "<fx:TIMINGS>\n<fx:CYCLIC-TIMING>\n<fx:REPEATING-TIME-RANGE>\n<fx:VALUE>PT1.000000S</fx:VALUE>\n"
         "</fx:REPEATING-TIME-RANGE>\n</fx:CYCLIC-TIMING>\n<fx:EVENT-CONTROLLED-TIMING>\n<fx:DEBOUNCE-TIME-RANGE>\n"
         "<fx:VALUE>0</fx:VALUE>\n</fx:DEBOUNCE-TIME-RANGE>\n</fx:EVENT-CONTROLLED-TIMING>\n</fx:TIMINGS>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        // Leftover rows would put another TIMINGS block into the document, and section() returns
        // the first one it finds.
        exec("DELETE FROM tClusters; DELETE FROM tPDUs; DELETE FROM tTrigs; DELETE FROM tPDUInsts;");
        // The PDU triggering takes the timing of the frame holding the PDU.
        const uint32_t cluster = canCluster();
        const uint32_t pdu = insert("INSERT INTO tPDUs(name,idCluster) VALUES('P'," + id(cluster) + ")");
        const uint32_t frame = insert("INSERT INTO tTrigs(name,idCluster,tType,txTime,txStartTimeOfs) VALUES('F'," +
                                      id(cluster) + "," + c.columns + ")");
        exec("INSERT INTO tPDUInsts(idTrig,idPDU,pos) VALUES(" + id(frame) + "," + id(pdu) + ",1)");
        const std::string doc = document();
        // section() strips the indentation, so the expected texts hold for any nesting depth.
        EXPECT_EQ(section(doc, "<fx:TIMINGS>", "</fx:TIMINGS>"), c.timings);
    }
}

TEST_F(FibexSection, FrameWithoutPdusCarriesItsTimingInTheExtension) {
    const uint32_t cluster = canCluster();
    exec("INSERT INTO tTrigs(name,idCluster,identifier,tType,txTime) VALUES('F'," + id(cluster) + ",5,0,0.5)");
    const std::string doc = document();
    EXPECT_NE(section(doc, "trig1", "</fx:FRAME-TRIGGERING>").find("<kel:KEL-VORN-EXTENSION>"), std::string::npos);
    EXPECT_NE(doc.find("<fx:VALUE>PT0.50000000S</fx:VALUE>"), std::string::npos);
}

TEST_F(FibexSection, SyncFrameWithoutTransmitterNamesItsRoleInTheExtension) {
    const uint32_t cluster = insert("INSERT INTO tClusters(name,protocol,chans) VALUES('Fr',1,3)");
    // No tTxTrigs row names this frame, so there is no sending controller to hold its role. The
    // value 1 stands for sync without startup, as the two checks show.
    const uint32_t frame = insert("INSERT INTO tTrigs(name,idCluster,slotIDs,syncStartUp) VALUES('F'," +
                                  id(cluster) + ",'3',1)");
    // The instance names PDU 0, which is no row, and the document must still be written.
    exec("INSERT INTO tPDUInsts(idTrig,idPDU,pos) VALUES(" + id(frame) + ",0,1)");
    const std::string doc = document();
    EXPECT_NE(doc.find("<kel:VORN-STARTUP>false</kel:VORN-STARTUP>"), std::string::npos);
    EXPECT_NE(doc.find("<kel:VORN-SYNC>true</kel:VORN-SYNC>"), std::string::npos);
}

// One ECU row with two connectors gives two ECU elements with the same short name. Their numbers
// follow the connectors, and the second one must refer to channel2 and ctrl2, not to those of the
// first cluster.
TEST_F(FibexSection, AnEcuOnTwoClustersIsWrittenOncePerCluster) {
    const uint32_t first = canCluster("One");
    const uint32_t second = canCluster("Two");
    const uint32_t ecu = insert("INSERT INTO tECUs(name) VALUES('Gateway')");
    exec("INSERT INTO tConnectors(idCluster,idECU) VALUES(" + id(first) + "," + id(ecu) + "),(" + id(second) + "," +
         id(ecu) + ")");
    const std::string doc = document();
    // These searches run on the raw text, so they also pin the line feed and the indentation; a
    // change of nesting breaks them.
    EXPECT_NE(doc.find("<fx:ECU ID=\"ecu1\">\n        <ho:SHORT-NAME>Gateway<"), std::string::npos);
    EXPECT_NE(doc.find("<fx:ECU ID=\"ecu2\">\n        <ho:SHORT-NAME>Gateway<"), std::string::npos);
    EXPECT_NE(doc.find("<fx:CHANNEL-REF ID-REF=\"channel2\"/>\n            <fx:CONTROLLER-REF ID-REF=\"ctrl2\"/>"),
              std::string::npos);
}

// Five codings are inserted and only 2, 4 and 5 are used. The gaps stay, so cod5 is not renumbered
// to cod3, and an unused coding also leaves no unit behind.
TEST_F(FibexSection, CodingsWrittenOnlyWhenUsedAndKeepTheirNumbers) {
    const uint32_t cluster = canCluster();
    const uint32_t pdu = insert("INSERT INTO tPDUs(name,idCluster) VALUES('P'," + id(cluster) + ")");
    exec("INSERT INTO tCodings(bitLen,dType,fac) VALUES(8,1,1),(12,0,NULL),(8,1,2),(32,2,NULL),(64,2,1)");
    // Two signals share coding 2; codings 1 and 3 are used by nobody; coding 4 has no dType.
    exec("UPDATE tCodings SET dType=NULL WHERE ROWID=4");
    // A and B share coding 2, C uses 5 and D uses 4.
    exec("INSERT INTO tSignals(name,idCod) VALUES('A',2),('B',2),('C',5),('D',4)");
    exec("INSERT INTO tSigInsts(idPDU,idSig) VALUES(" + id(pdu) + ",1),(" + id(pdu) + ",2),(" + id(pdu) + ",3),(" +
         id(pdu) + ",4)");
    const std::string doc = document();
    EXPECT_EQ(doc.find("ID=\"cod1\""), std::string::npos);
    EXPECT_EQ(doc.find("ID=\"cod3\""), std::string::npos);
    EXPECT_EQ(doc.find("ID=\"unit3\""), std::string::npos);
    // 12 bits with dType 0 are declared as A_INT16, the next larger standard size. Its factor is
    // NULL, so no conversion or unit follows the coded type.
    EXPECT_EQ(section(doc, "<fx:CODING ID=\"cod2\">", "</fx:CODING>"),
              "<fx:CODING ID=\"cod2\">\n<ho:SHORT-NAME>cod2</ho:SHORT-NAME>\n"
              "<ho:CODED-TYPE ho:BASE-DATA-TYPE=\"A_INT16\" CATEGORY=\"STANDARD-LENGTH-TYPE\" ENCODING=\"SIGNED\">\n"
              "<ho:BIT-LENGTH>12</ho:BIT-LENGTH>\n</ho:CODED-TYPE>\n</fx:CODING>\n");
    // Without a dType only the short name remains, although the bit length of 32 is known.
    EXPECT_EQ(section(doc, "<fx:CODING ID=\"cod4\">", "</fx:CODING>"),
              "<fx:CODING ID=\"cod4\">\n<ho:SHORT-NAME>cod4</ho:SHORT-NAME>\n</fx:CODING>\n");
    EXPECT_NE(section(doc, "<fx:CODING ID=\"cod5\">", "</ho:CODED-TYPE>").find("\"A_FLOAT64\""), std::string::npos);
    EXPECT_NE(doc.find("<ho:UNIT ID=\"unit5\">"), std::string::npos);
    // Signals keep their numbers and both users name cod2.
    EXPECT_NE(section(doc, "ID=\"sig2\"", "</fx:SIGNAL>").find("cod2"), std::string::npos);
}

// Signals are written from their own table, not by way of the PDUs, so one that no PDU uses still
// has to appear.
TEST_F(FibexSection, SignalWithoutInstanceIsWritten) {
    exec("INSERT INTO tSignals(name) VALUES('Lonely')");
    const std::string doc = document();
    EXPECT_NE(doc.find("<fx:SIGNAL ID=\"sig1\">\n        <ho:SHORT-NAME>Lonely<"), std::string::npos);
}

TEST_F(FibexSection, AFailedReadInsideASignalInstanceListAbandonsTheDocument) {
    // An earlier document under the same name, to show that a failed save leaves it as it was.
    keltest::writeFile(path("bus.xml"), "old");
    // The instance's PDU names a cluster that does not exist: its bit
    // numbering cannot be read.
    const uint32_t pdu = insert("INSERT INTO tPDUs(name,idCluster) VALUES('P',99)");
    exec("INSERT INTO tSignals(name) VALUES('S')");
    // The big-endian byte order matters: such a start bit can only be written once the cluster's
    // bit flags have been read.
    exec("INSERT INTO tSigInsts(idPDU,idSig,bitPos,byteOrder) VALUES(" + id(pdu) + ",1,8,1)");
    EXPECT_EQ(writeDocument(), kelvornErrDbRowNotFound);
    // No partly written or temporary file may stay in the folder beside the old document.
    EXPECT_EQ(files(), std::vector<std::string>{"bus.xml"});
    EXPECT_EQ(keltest::readFile(path("bus.xml")), "old");
}

TEST_F(FibexSection, UnitsCannotBreakTheDocument) {
    const uint32_t cluster = canCluster();
    const uint32_t pdu = insert("INSERT INTO tPDUs(name,idCluster) VALUES('P', " + id(cluster) + ")");
    exec("INSERT INTO tCodings(bitLen,dType,fac,unit) VALUES(8,1,1,'<m/s>')");
    exec("INSERT INTO tSignals(name,idCod) VALUES('x',1)");
    exec("INSERT INTO tSigInsts(idPDU,idSig) VALUES(" + id(pdu) + ",1)");
    // document() also runs the well-formedness check, so an unescaped < would fail there as well.
    EXPECT_NE(document().find("<ho:DISPLAY-NAME>&lt;m/s&gt;</ho:DISPLAY-NAME>"), std::string::npos);
}

// The reader takes SHORT-NAMEs of 1 to 128 letters, digits and '_' only: a
// name beyond that ends the save rather than write a file that reads back
// without the object.
TEST_F(FibexSection, NamesTheReaderRefusesEndTheSave) {
    // Each case breaks exactly one name and keeps the other two valid, so the refusal can be
    // traced to that object. 129 characters is one more than the limit.
    const struct {
        const char* what;
        std::string cluster, pdu, signal;
    } cases[] = {
        {"cluster with XML specials", "A&B <x>", "P", "S"},
        {"PDU with a quote", "Body", "P\"q", "S"},
        {"signal with a blank", "Body", "P", "x y"},
        {"signal of 129 characters", "Body", "P", std::string(129, 's')},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM tSigInsts; DELETE FROM tSignals; DELETE FROM tCodings; DELETE FROM tPDUs; "
             "DELETE FROM tClusters");
        const uint32_t cluster = canCluster(c.cluster);
        const uint32_t pdu = insert("INSERT INTO tPDUs(name,idCluster) VALUES('" + c.pdu + "', " + id(cluster) + ")");
        exec("INSERT INTO tCodings(bitLen,dType,fac) VALUES(8,1,1)");
        // The coding is named as row 1 without asking for its id, which relies on the emptied
        // table counting from 1 again.
        const uint32_t signal = insert("INSERT INTO tSignals(name,idCod) VALUES('" + c.signal + "',1)");
        exec("INSERT INTO tSigInsts(idPDU,idSig) VALUES(" + id(pdu) + "," + id(signal) + ")");
        // Each case writes to its own file name, so a file left by another case cannot affect the
        // check that nothing was written.
        const std::string name = "refused" + std::to_string(n++) + ".xml";
        EXPECT_EQ(writeDocument(name), kelvornErrDbInvalidName);
        EXPECT_FALSE(std::filesystem::exists(path(name)));
    }
    // The rows of the last case are still there, and only the signal's name was wrong in them.
    // Renaming it makes the save succeed, which shows that the name alone caused the refusal.
    exec("UPDATE tSignals SET name='S'");
    EXPECT_EQ(writeDocument(), 0) << "the same rows with valid names are written";
}

}  // namespace
