// Values computed from other columns: FlexRay timing, PDU timing, start-bit
// conversions and object names.
#include <cmath>
#include <cstdlib>

#include "database/objects/ModelFixture.h"
#include "database/props/BitPosition.h"
#include "database/props/FlexRayValues.h"
#include "database/props/ObjectName.h"
#include "database/props/PduTiming.h"

using namespace kelvorndb;

namespace {

class FlexRayTest : public modeltest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // These numbers feed the expected values below: 60 static slots of 40 macroticks take 2400
        // and 200 minislots of 8 take 1600, which leaves 1000 of the 5000 macroticks in a cycle.
        // The 5000 µs cycle makes one macrotick 1.0 µs.
        bus_ = handle(insert("INSERT INTO tClusters(name,protocol,speedL,fxCycle,fxMacroPerCycle,fxStaticSlot,"
                             "fxNumStatSlots,fxMiniSlot,fxNumMiniSlots,fxMiniSlotActPtOfs,fxActPtOfs,fxSymbolWin,fxTSS,"
                             "fxDynSlotIdlePhas) VALUES('Fr',1,10000000,5000,5000,40,60,8,200,2,5,10,9,1)"));
    }
    // Fetches the property id that the last failed read recorded for this database. It stays 0 if
    // nothing is written to it.
    uint32_t lastUndefined() {
        uint32_t id = 0;
        openDbTable().getLastUndefinedProp(db_, &id);
        return id;
    }
    DbRowHandle bus_;
};

TEST_F(FlexRayTest, MacrotickIsAWholeNumberOfSampleClockPeriods) {
    double macrotick = 0;
    EXPECT_EQ(getFlexRaySampleClockPeriod(bus_, &macrotick), 0);
    EXPECT_DOUBLE_EQ(macrotick, 1.0);
    // 5000 / 3000 is 1.667 µs, or 66.67 periods of 0.025 µs, which rounds up to 67. At 2.5 Mbit/s
    // below the period is 0.05 µs, and 33.33 periods round down to 33. The two cases together pin
    // rounding to the nearest whole number.
    exec("UPDATE tClusters SET fxMacroPerCycle=3000");
    EXPECT_EQ(getFlexRaySampleClockPeriod(bus_, &macrotick), 0);
    EXPECT_DOUBLE_EQ(macrotick, 67 * 0.025);
    exec("UPDATE tClusters SET speedL=2500000");
    EXPECT_EQ(getFlexRaySampleClockPeriod(bus_, &macrotick), 0);
    EXPECT_DOUBLE_EQ(macrotick, 33 * 0.05);
    exec("UPDATE tClusters SET speedL=1000000");
    EXPECT_EQ(getFlexRaySampleClockPeriod(bus_, &macrotick), kelvornErrBadArgument);
    // The output is 1.0 although the call failed, so a caller has to look at the returned code and
    // not at the value.
    EXPECT_DOUBLE_EQ(macrotick, 1.0);
    exec("UPDATE tClusters SET speedL=10000000, fxMacroPerCycle=0");
    EXPECT_EQ(getFlexRaySampleClockPeriod(bus_, &macrotick), kelvornErrBadArgument);
    // fxMacroPerCycle is still 0 here, yet the result is the undefined value: a NULL column is
    // reported ahead of the zero divisor.
    exec("UPDATE tClusters SET fxCycle=NULL");
    EXPECT_EQ(getFlexRaySampleClockPeriod(bus_, &macrotick), kelvornErrDbValueUndefined);
    EXPECT_EQ(getFlexRaySampleClockPeriod(handle(9), &macrotick), kelvornErrDbRowNotFound);
}

TEST_F(FlexRayTest, SegmentStarts) {
    uint32_t value = 0;
    EXPECT_EQ(getFlexRayDynSegStart(bus_, &value), 0);
    // The dynamic segment starts where the static one ends, at 40 * 60 = 2400 macroticks.
    EXPECT_EQ(value, 40u * 60u);
    EXPECT_EQ(getFlexRaySymWinStart(bus_, &value), 0);
    // 1600 macroticks of minislots, 2400 of static slots and the difference 5 - 2 of the two
    // action point offsets give 4003.
    EXPECT_EQ(value, 200u * 8u + 60u * 40u + (5u - 2u));
    // A symbol window of length 0 means there is none, and its start is then 0 with success, not
    // 4003.
    exec("UPDATE tClusters SET fxSymbolWin=0");
    EXPECT_EQ(getFlexRaySymWinStart(bus_, &value), 0);
    EXPECT_EQ(value, 0u);
    exec("UPDATE tClusters SET fxSymbolWin=10, fxMiniSlot=NULL");
    EXPECT_EQ(getFlexRaySymWinStart(bus_, &value), kelvornErrDbValueUndefined);
    EXPECT_EQ(lastUndefined(), qvPropClst_FlexRayMinislot);
    // With no minislots there is no dynamic segment, so the start is 0 instead of 2400. A NULL
    // count, tested next, is not taken for 0 but reported as undefined.
    exec("UPDATE tClusters SET fxNumMiniSlots=0");
    EXPECT_EQ(getFlexRayDynSegStart(bus_, &value), 0);
    EXPECT_EQ(value, 0u);
    exec("UPDATE tClusters SET fxNumMiniSlots=NULL");
    EXPECT_EQ(getFlexRayDynSegStart(bus_, &value), kelvornErrDbValueUndefined);
    EXPECT_EQ(lastUndefined(), qvPropClst_FlexRayNumMinislt);
}

TEST_F(FlexRayTest, DynamicPayloadAndLatestDynamicSlots) {
    // Frames on static slot 5 (32 bytes) and dynamic slots 60 and 70 (16, 20 bytes).
    exec("INSERT INTO tTrigs(name,idCluster,bytes,slotIDs) VALUES('s',1,32,'5'),('d1',1,16,'60'),('d2',1,20,'1,70'),"
         "('none',1,200,NULL)");
    uint32_t payload = 0;
    EXPECT_EQ(getFlexRayPayloadLenDynMax(bus_, &payload), 0);
    // Slots above 60, the number of static slots, are dynamic. Frame d2 counts through its slot 70
    // even though it also uses static slot 1, and the 200 bytes of the frame without slots are
    // ignored.
    EXPECT_EQ(payload, 20u);
    // A value stored for the cluster's row in tmpFileProps takes effect without any change to the
    // frames: the answer rises from 20 to 100.
    openDbTable().find(db_)->tmpFileProps.SetU32(bus_.row.value, 100);
    EXPECT_EQ(getFlexRayPayloadLenDynMax(bus_, &payload), 0);
    EXPECT_EQ(payload, 100u);
    // Puts the payload back to 20, the value that the frame length worked out below is based on.
    openDbTable().find(db_)->tmpFileProps.SetU32(bus_.row.value, 20);

    // L = (20/2)*20 + 9 + 83 = 292 bits; F = 292 * 0.10015 / (0.9985 * 1.0 * 8).
    const double f = 292 * 0.10015 / (0.9985 * 1.0 * 8);
    uint32_t usable = 0, guaranteed = 0;
    EXPECT_EQ(getFlexRayLatestUsableDyn(bus_, &usable), 0);
    // f is about 3.66, so 200 - 3.66 - 1 is floored to 195, and the 60 static slots before it give
    // slot 255.
    EXPECT_EQ(usable, static_cast<uint32_t>(std::floor(200 - f - 1)) + 60);
    EXPECT_EQ(getFlexRayLatestGuarDyn(bus_, &guaranteed), 0);
    // 3.66 + 0.9999999 + 1 is floored to 5 minislots for each frame. The integer division 200 / 5
    // gives 40, plus 60 static slots makes slot 100.
    EXPECT_EQ(guaranteed, 200u / static_cast<uint32_t>(std::floor(f + 0.9999999 + 1)) + 60);

    exec("UPDATE tClusters SET speedL=1000000");
    // The same baud rate gave kelvornErrBadArgument for the macrotick. Here it is reported as an
    // undefined value, with the baud rate recorded as the property at fault.
    EXPECT_EQ(getFlexRayLatestUsableDyn(bus_, &usable), kelvornErrDbValueUndefined);
    EXPECT_EQ(lastUndefined(), qvPropClst_BaudRate);
    exec("UPDATE tClusters SET speedL=10000000, fxMiniSlot=0");
    EXPECT_EQ(getFlexRayLatestGuarDyn(bus_, &guaranteed), kelvornErrBadArgument);  // never divides by zero
    // fxMiniSlot is still 0, but both calls now succeed with 0: an empty dynamic segment is
    // answered before the minislot length can matter.
    exec("UPDATE tClusters SET fxNumMiniSlots=0");
    EXPECT_EQ(getFlexRayLatestUsableDyn(bus_, &usable), 0);
    EXPECT_EQ(usable, 0u);
    EXPECT_EQ(getFlexRayLatestGuarDyn(bus_, &guaranteed), 0);
    EXPECT_EQ(guaranteed, 0u);
}

TEST_F(FlexRayTest, MacroInitialOffsetOfAConnector) {
    // 1.0 µs macrotick / 0.025 µs microtick = 40 microticks per macrotick.
    const uint32_t con = insert("INSERT INTO tConnectors(idCluster,fxDecCorr,fxDelCompA,fxDelCompB,fxMicrotick) "
                                "VALUES(1,48,2,100,0.025)");
    uint32_t value = 0;
    EXPECT_EQ(getFlexRayConnectorChannelValue(handle(con), 1, &value), 0);
    // 50 is the sum of fxDecCorr 48 and fxDelCompA 2, and the leading 5 is the cluster's
    // fxActPtOfs. Channel 2 below takes fxDelCompB 100 instead, hence 148. A started macrotick
    // counts as a whole one.
    EXPECT_EQ(value, 5u + 2u);  // 5 + ceil(50 / 40)
    EXPECT_EQ(getFlexRayConnectorChannelValue(handle(con), 2, &value), 0);
    EXPECT_EQ(value, 5u + 4u);  // 5 + ceil(148 / 40)
    EXPECT_EQ(getFlexRayConnectorChannelValue(handle(con), 3, &value), kelvornErrBadArgument);
    exec("UPDATE tConnectors SET fxMicrotick=0.001");  // 1000 microticks per macrotick
    EXPECT_EQ(getFlexRayConnectorChannelValue(handle(con), 1, &value), kelvornErrBadArgument);
    exec("UPDATE tConnectors SET fxMicrotick=0.025, fxDelCompA=4000");
    EXPECT_EQ(getFlexRayConnectorChannelValue(handle(con), 1, &value), kelvornErrBadArgument);
    // (48 + 4000) / 40 is 101.2, rounded up to 102.
    EXPECT_EQ(value, 5u + 102u);  // written before the range test
}

class TimingAndNamesTest : public modeltest::ModelTest {};

TEST_F(TimingAndNamesTest, FramesInheritTheTimingOfTheirFirstPdu) {
    // Frame 1 has its own timing, and frame 2 has none but carries PDU 1. PDU 2 has a type but is
    // placed in no frame yet.
    exec("INSERT INTO tTrigs(name,tType,txTime) VALUES('own',0,0.1),('inherits',NULL,NULL)");
    exec("INSERT INTO tPDUs(name,tType,txTime,txStartTimeOfs) VALUES('p',1,0.5,0.002),('loose',3,NULL,NULL)");
    exec("INSERT INTO tPDUInsts(idTrig,idPDU) VALUES(2,1)");
    uint32_t type = 0;
    double time = 0, offset = 0;
    EXPECT_EQ(getPduTiming(db_, 1, 0, &type, &time, &offset), 0);
    EXPECT_EQ(type, 0u);
    EXPECT_DOUBLE_EQ(time, 0.1);
    // -1.0 stands for a time or offset that is not set. It is not an error as long as the type is
    // known.
    EXPECT_DOUBLE_EQ(offset, -1.0);
    EXPECT_EQ(getPduTiming(db_, 2, 0, &type, &time, &offset), 0);
    EXPECT_EQ(type, 1u);
    EXPECT_DOUBLE_EQ(offset, 0.002);
    EXPECT_EQ(getPduTiming(db_, 0, 1, &type, &time, &offset), 0);  // through its frame
    EXPECT_DOUBLE_EQ(time, 0.5);
    // PDU 2 has a type of its own, but without a row in tPDUInsts the lookup fails before that
    // type is used.
    EXPECT_EQ(getPduTiming(db_, 0, 2, &type, &time, &offset), kelvornErrDbRowNotFound);  // placed nowhere
    // The placement names frame 0, which does not exist, and that is enough: the PDU's own type 3
    // is now returned.
    exec("INSERT INTO tPDUInsts(idTrig,idPDU) VALUES(0,2)");
    EXPECT_EQ(getPduTiming(db_, 0, 2, &type, &time, &offset), 0);
    EXPECT_EQ(type, 3u);
    EXPECT_DOUBLE_EQ(time, -1.0);
    // With neither a frame nor a PDU given there is nothing to look up, which counts as an
    // internal error.
    EXPECT_EQ(getPduTiming(db_, 0, 0, &type, &time, &offset), kelvornErrInternal);
    exec("INSERT INTO tTrigs(name) VALUES('bare')");
    EXPECT_EQ(getPduTiming(db_, 3, 0, &type, &time, &offset), kelvornErrDbValueUndefined);
    EXPECT_TRUE(frameHasTiming(handle(1)));
    EXPECT_FALSE(frameHasTiming(handle(3)));
    // Row 9 does not exist. The answer is a plain false, the same as for a frame without timing.
    EXPECT_FALSE(frameHasTiming(handle(9)));
}

TEST_F(TimingAndNamesTest, ObjectNamesByClass) {
    exec("INSERT INTO tClusters(name) VALUES('Bus')");
    // Two characters more than the 128 expected back: a longer name is cut without an error.
    exec("INSERT INTO tTrigs(name) VALUES('" + std::string(130, 'F') + "')");
    exec("INSERT INTO tSignals(name) VALUES('Sig')");
    exec("INSERT INTO tSigInsts(idSig) VALUES(1)");
    exec("INSERT INTO tSubFrames(name) VALUES('Sub')");
    exec("INSERT INTO tECUs(name) VALUES('Ecu')");
    exec("INSERT INTO tConnectors(idECU) VALUES(1)");
    exec("INSERT INTO tPDUs(name) VALUES(NULL)");
    // One request and its expected outcome. An empty name also stands for a name pointer that was
    // left null.
    struct Case {
        uint32_t classCode;
        uint32_t row;
        int32_t code;
        std::string name;
    } cases[] = {
        {qvClassCluster, 1, 0, "Bus"},
        {qvClassFrame, 1, 0, std::string(128, 'F')},
        {qvClassSignal, 1, 0, "Sig"},
        {qvClassSubframe, 1, 0, "Sub"},
        {qvClassECU, 1, 0, "Ecu"},
        {qvClassPDU, 1, kelvornErrDbValueUndefined, ""},
        {qvClassCluster, 5, kelvornErrDbRowNotFound, ""},
        {qvClassLINSched, 1, kelvornErrBadArgument, ""},
    };
    for (const Case& c : cases) {
        cEnsStatus status;
        // Starts null because the failing cases may leave it so. On success the caller owns the
        // text and releases it with free, which accepts null as well.
        char* name = nullptr;
        getObjectName(c.classCode, handle(c.row), &name, status);
        EXPECT_EQ(status.GetCode(), c.code) << std::hex << c.classCode;
        EXPECT_EQ(name ? std::string(name) : std::string(), c.name);
        std::free(name);
    }
}

TEST(BitPositionTest, ConversionsOfStartBits) {
    // The stepping examples, and the flip of a little-endian start bit.
    EXPECT_EQ(convertBitPosition(true, false, true, 8, 16), 0);
    // When the first two flags differ, the bit is mirrored inside its byte: 3 becomes 7 - 3 = 4,
    // and 12, bit 4 of byte 1, becomes 8 + 3 = 11. When they are equal, 12 stays 12.
    EXPECT_EQ(convertBitPosition(true, false, false, 3, 8), 4);
    EXPECT_EQ(convertBitPosition(true, false, false, 12, 8), 11);
    EXPECT_EQ(convertBitPosition(false, true, true, 12, 8), 11);
    EXPECT_EQ(convertBitPosition(true, true, true, 12, 8), 12);
    // Bytes have to be rounded down for negative positions: -3 is bit 5 of the byte from -8 to -1,
    // so its mirror is -8 + 2 = -6. A plain C++ % would give a negative bit number.
    EXPECT_EQ(convertBitPosition(true, false, false, -3, 8), -6);
    int32_t result = 0;
    EXPECT_EQ(motorolaMsbToLsbStartBit(false, false, true, 7, 16, &result), 0);
    // Fifteen steps from 7: down to 0, on to 15 in the next byte, then down to 8. The reverse call
    // below goes from 8 back to 7.
    EXPECT_EQ(result, 8);
    EXPECT_EQ(motorolaLsbToMsbStartBit(false, false, true, 8, 16, &result), 0);
    EXPECT_EQ(result, 7);
    EXPECT_EQ(motorolaLsbToMsbStartBit(true, true, false, 8, 16, &result), 0);
    EXPECT_EQ(result, 8);
    // These two conversions refuse flags that differ in the first two places, where
    // convertBitPosition mirrors the bit.
    EXPECT_EQ(motorolaMsbToLsbStartBit(true, false, true, 7, 16, &result), kelvornErrInternal);
    EXPECT_EQ(motorolaLsbToMsbStartBit(false, true, true, 7, 16, &result), kelvornErrInternal);
}

TEST(BitPositionTest, ClosedFormsEqualTheStepByStepWalks) {
    // The conversions run in constant time; they must equal walking bit by bit.
    auto forward = [](int64_t p, int n) {
        for (int i = 0; i < n; ++i) p = (p + 1) % 8 == 0 ? p - 15 : p + 1;
        return p;
    };
    auto backward = [](int64_t p, int n) {
        for (int i = 0; i < n; ++i) p = p % 8 == 0 ? p + 15 : p - 1;
        return p;
    };
    // Differs from the forward walk below zero. C++ gives -1 % 8 == -1, so no negative position
    // matches 7, and -1 is followed by 0 instead of -16. Once the walk goes from 7 to -8 it
    // circles through -8 to 7. The conversion must reproduce this for negative starts too, so the
    // two lambdas cannot be merged.
    auto lsbToMsb = [](int64_t p, int n) {
        for (int i = 0; i < n; ++i) p = p % 8 == 7 ? p - 15 : p + 1;
        return p;
    };
    // The range includes negative starts and lengths that cross several bytes. A length of 1 makes
    // no step, so the start itself must come back.
    for (int start = -40; start < 80; ++start) {
        for (int bits = 1; bits < 70; ++bits) {
            int32_t result = 0;
            EXPECT_EQ(convertBitPosition(true, false, true, start, bits), flipBitInByte(forward(start, bits - 1)))
                << start << "/" << bits;
            motorolaMsbToLsbStartBit(true, true, true, start, bits, &result);
            EXPECT_EQ(result, backward(start, bits - 1)) << start << "/" << bits;
            motorolaLsbToMsbStartBit(true, true, true, start, bits, &result);
            EXPECT_EQ(result, lsbToMsb(start, bits - 1)) << start << "/" << bits;
            // Stops at the first failing pair, whose start and length are in the message, instead
            // of reporting thousands more.
            if (::testing::Test::HasFailure()) return;
        }
    }
    int32_t result = 0;
    EXPECT_EQ(motorolaLsbToMsbStartBit(true, true, true, 8, INT32_MAX, &result), 0);  // no 2^31-step loop
}

}  // namespace
