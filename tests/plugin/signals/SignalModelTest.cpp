// Signal objects reading and writing physical values in their frame image.
#include <gtest/gtest.h>

#include <cmath>

#include "plugin/signals/cSignal.h"
#include "plugin/signals/SignalTestDoubles.h"

namespace kelvrnpi {
namespace {

using namespace signaltest;

// All signals of a test share one 8-byte image, so a value written through one signal can be
// checked in the bytes or read through another.
class SignalModel : public testing::Test {
protected:
    std::shared_ptr<TableDb> db = std::make_shared<TableDb>();
    std::shared_ptr<TestMessage> message = std::make_shared<TestMessage>(MakeDatabaseHelper(db), 8);

    // The record must be in the database before the signal is built, because the constructor looks
    // up the payload length of its PDU there. Signals that live side by side need different values
    // of n, or they would share a reference.
    template <typename T = cSignal>
    std::shared_ptr<T> Make(uint32_t n, const SignalDef& def) {
        const tSignalRecord record = AddSignal(*db, SignalRef(n), def);
        return std::make_shared<T>(message, record, db, SignalRef(n));
    }
    uint8_t* payload() { return message->GetPayload(); }
};

// The limits follow from width and sign: 12 unsigned bits end at 4095, and 40 signed bits start at
// -2^39 = -549755813888. A value beyond a limit becomes that limit instead of losing its upper
// bits.
TEST_F(SignalModel, WritesSaturateToTheSignalsRange) {
    const struct {
        uint32_t type, bits;
        double in, raw;
    } cases[] = {
        {0, 8, 300.0, 127}, {0, 8, -300.0, -128}, {1, 8, -5.0, 0}, {1, 8, 1000.0, 255},
        {1, 12, 5000.0, 4095}, {0, 40, -1e15, -549755813888.0}, {1, 32, -1, 0}, {1, 32, 1e10, 4294967295.0},
    };
    uint32_t n = 1;
    for (const auto& c : cases) {
        auto s = Make(n++, {.startBit = 8, .numBits = c.bits, .dataType = c.type});
        s->WriteValue(c.in);
        EXPECT_EQ(s->GetSerializer()->GetValue(payload()), c.raw) << c.bits << " bits, " << c.in;
        // Factor 1 and offset 0 make the physical value equal to the raw one.
        EXPECT_EQ(s->ReadValue(), c.raw);
    }
    // Floats are never limited.
    auto f = Make(50, {.startBit = 0, .numBits = 64, .dataType = 2});
    f->WriteValue(1e300);
    EXPECT_EQ(f->ReadValue(), 1e300);
}

TEST_F(SignalModel, ScalingMapsRawAndPhysicalValues) {
    auto s = Make(1, {.startBit = 4, .numBits = 12, .factor = 0.5, .offset = 10.0});
    // Raw is (20 - 10) / 0.5 = 20, so here both values happen to be the same.
    s->WriteValue(20.0);
    EXPECT_EQ(s->GetSerializer()->GetValue(payload()), 20.0);
    EXPECT_EQ(s->ReadValue(), 20.0);
    s->WriteValue(-100.0);  // below raw 0: saturated, not wrapped
    // -100 would need raw -220; limited to 0 it reads back as 0 * 0.5 + 10 = 10.
    EXPECT_EQ(s->ReadValue(), 10.0);

    // A scaling factor of 0 writes raw 0 and reads the offset.
    auto flat = Make(2, {.startBit = 24, .numBits = 8, .factor = 0.0, .offset = 7.0});
    // Start bit 24 is byte 3. Filling it first shows that the 0 found later was really written.
    payload()[3] = 0x55;
    flat->WriteValue(123.0);
    EXPECT_EQ(payload()[3], 0);
    EXPECT_EQ(flat->ReadValue(), 7.0);
}

TEST_F(SignalModel, ReadsCarryTheImagesTimeStamp) {
    auto s = Make(1, {.startBit = 0, .numBits = 16, .byteOrder = 0, .dataType = 0});
    // With byte order 0 the low byte comes first: FE FF is 0xFFFE, which is -2 as a signed 16-bit
    // value.
    payload()[0] = 0xFE;
    payload()[1] = 0xFF;
    message->SetTime(12345);
    double value = 0;
    uint64_t stamp = 0;
    s->ReadValueAndTime(&value, &stamp);
    EXPECT_EQ(value, -2.0);
    EXPECT_EQ(stamp, 12345u);
    uint8_t raw[2] = {};
    // Raw access copies the bytes in image order without scaling, so 34 12 written below reads as
    // 0x1234.
    s->ReadRaw(raw);
    EXPECT_EQ(raw[0], 0xFE);
    const uint8_t in[2] = {0x34, 0x12};
    s->WriteRaw(in);
    EXPECT_EQ(s->ReadValue(), 0x1234);
}

// Both dynamic signals occupy byte 1, so the default found there tells which one the mode signal
// selected.
TEST_F(SignalModel, ModeSignalResetsDependentsOnlyWhenItChanges) {
    auto mode = Make(1, {.startBit = 0, .numBits = 8, .dataType = 0, .mode = true});
    EXPECT_EQ(mode->GetRecord().dataType, 1u);  // a mode signal reads as unsigned
    auto dynA = Make<cSignalDyn>(2, {.startBit = 8, .numBits = 8, .defaultValue = 11, .dynamic = true, .muxValue = 1});
    auto dynB = Make<cSignalDyn>(3, {.startBit = 8, .numBits = 8, .defaultValue = 22, .dynamic = true, .muxValue = 2});
    dynA->AttachSelector(mode);
    dynB->AttachSelector(mode);
    // The list takes plain pointers, so both signals must stay alive for as long as the mode
    // signal is written.
    message->GetDependentSignals() = {dynA.get(), dynB.get()};

    mode->WriteValue(1);
    EXPECT_EQ(payload()[0], 1);
    EXPECT_EQ(payload()[1], 11);  // dynA present: default written
    // A value that is not dynA's default would be lost if the next write reset the dependents
    // again.
    payload()[1] = 99;
    mode->WriteValue(1.7);  // same selector (truncated): nothing rewritten
    EXPECT_EQ(payload()[1], 99);
    mode->WriteValue(2);
    EXPECT_EQ(payload()[1], 22);  // now dynB's default
    EXPECT_FALSE(dynA->IsPresent());
    EXPECT_TRUE(dynB->IsPresent());
    dynA->WriteValue(50);  // absent: no effect
    EXPECT_EQ(payload()[1], 22);
    EXPECT_EQ(message->GetMultiplexerFilter().startBit, 0);
}

// A dynamic signal keeps the last value and time stamp it was read with while present. Reading is
// what updates them, so a value that passes through the image unread is not remembered.
TEST_F(SignalModel, AbsentDynamicSignalsHoldTheirLastValue) {
    auto mode = Make(1, {.startBit = 0, .numBits = 4, .mode = true});
    auto dyn = Make<cSignalDyn>(2, {.startBit = 8, .numBits = 8, .defaultValue = 5, .dynamic = true, .muxValue = 3});
    double value = -1;
    uint64_t stamp = 99;
    // Before its mode signal is known the signal never counts as present.
    EXPECT_FALSE(dyn->IsPresent());
    dyn->AttachSelector(mode);
    dyn->ReadValueAndTime(&value, &stamp);
    EXPECT_EQ(value, 5.0);  // never present: default and time 0
    EXPECT_EQ(stamp, 0u);

    payload()[0] = 3;
    payload()[1] = 42;
    message->SetTime(1000);
    dyn->ReadValueAndTime(&value, &stamp);
    EXPECT_EQ(value, 42.0);
    EXPECT_EQ(stamp, 1000u);

    // Selector 4 does not match 3, so neither the 77 in the image nor the time 2000 may show up.
    payload()[0] = 4;
    payload()[1] = 77;
    message->SetTime(2000);
    dyn->ReadValueAndTime(&value, &stamp);
    EXPECT_EQ(value, 42.0);
    EXPECT_EQ(stamp, 1000u);
    EXPECT_EQ(dyn->ReadValue(), 42.0);
}

// The constructor refuses a layout by throwing, with a code that separates signals outside the
// payload from unsupported types and widths. The first case would end at bit 60 + 8 = 68 of a
// 64-bit payload.
TEST_F(SignalModel, SignalsNoCodecHandlesAreRefused) {
    const struct {
        SignalDef def;
        int32_t code;
    } cases[] = {
        {{.startBit = 60, .numBits = 8}, kelvornErrDbSignalOutsidePayload},
        {{.startBit = 4, .numBits = 12, .byteOrder = 1}, kelvornErrDbSignalOutsidePayload},
        {{.startBit = 4, .numBits = 16, .dataType = 3}, kelvornErrNotSupported},
        {{.startBit = 0, .numBits = 8, .dataType = 9}, kelvornErrNotSupported},
        {{.startBit = 0, .numBits = 0}, kelvornErrNotSupported},
    };
    uint32_t n = 1;
    for (const auto& c : cases) {
        try {
            Make(n++, c.def);
            ADD_FAILURE() << "accepted start " << c.def.startBit << " bits " << c.def.numBits;
        } catch (const nZOVURA000::cExceptionBase& e) {
            EXPECT_EQ(e.GetStatus().GetCode(), c.code);
        }
    }
    EXPECT_EQ(db->locks, 0);  // refused signals release their lock

    // Database errors met while choosing the codec reach the caller as they are.
    const tSignalRecord record = AddSignal(*db, SignalRef(20), {.startBit = 0, .numBits = 8});
    // AddSignal has just stored this length; taking it out makes the lookup inside the constructor
    // fail.
    db->values.erase({kPduRef, qvPropPDU_PayloadLen});
    try {
        cSignal signal(message, record, db, SignalRef(20));
        ADD_FAILURE() << "accepted a signal whose PDU has no payload length";
    } catch (const nZOVURA000::cExceptionBase& e) {
        EXPECT_EQ(e.GetStatus().GetCode(), kelvornErrDbValueUndefined);
    }
}

// A trigger is a flag with a time stamp. Without a layout any frame sets it; with one, the frame's
// selector must match the multiplexer value first.
TEST_F(SignalModel, TriggersFollowFramesAndSubframes) {
    // A frame trigger.
    cSignalTrigger frameTrigger(kFrameRef, message, db);
    EXPECT_FALSE(frameTrigger.HasLayout());
    EXPECT_FALSE(frameTrigger.IsTriggered());
    frameTrigger.OnFrameAt(payload(), 500);
    EXPECT_EQ(frameTrigger.ReadValue(), 1.0);
    // OnFrame brings no time stamp, so the 500 of the earlier frame stays.
    frameTrigger.OnFrame(payload());
    double value = 0;
    uint64_t stamp = 0;
    frameTrigger.ReadValueAndTime(&value, &stamp);
    EXPECT_EQ(stamp, 500u);
    frameTrigger.ClearTrigger();
    EXPECT_FALSE(frameTrigger.IsTriggered());
    // Writing sets the trigger even when the value is not a number.
    frameTrigger.WriteValue(NAN);
    EXPECT_TRUE(frameTrigger.IsTriggered());

    // A trigger built from a multiplexed signal watches its subframe.
    const uint32_t subframe = 0x40000001, modeSignal = SignalRef(7), dynSignal = SignalRef(8);
    AddSignal(*db, modeSignal, {.startBit = 4, .numBits = 4, .mode = true});
    AddSignal(*db, dynSignal, {.startBit = 8, .numBits = 8, .dynamic = true, .muxValue = 6});
    // The trigger follows these references from the signal to its subframe, on to the PDU and from
    // there to the mode signal, whose position it needs to read the selector.
    db->Set(dynSignal, qvPropSig_MuxSubfrmRef, subframe);
    db->Set(subframe, qvPropSubfrm_PDURef, kPduRef);
    db->Set(kPduRef, qvPropPDU_MuxDataMuxSigRef, modeSignal);
    db->Set(subframe, qvPropSubfrm_MuxValue, uint32_t{6});
    cSignalTrigger subTrigger(dynSignal, message, db);
    ASSERT_TRUE(subTrigger.HasLayout());
    EXPECT_EQ(subTrigger.GetMultiplexerValue(), 6u);
    // The mode signal fills the upper four bits of byte 0, so 0x50 selects 5 and 0x60 selects 6.
    payload()[0] = 0x50;
    subTrigger.OnFrameAt(payload(), 1);
    EXPECT_FALSE(subTrigger.IsTriggered());
    payload()[0] = 0x60;
    subTrigger.OnFrameAt(payload(), 2);
    EXPECT_TRUE(subTrigger.IsTriggered());

    // A signal outside any subframe keeps a plain frame trigger.
    cSignalTrigger plain(modeSignal, message, db);
    EXPECT_FALSE(plain.HasLayout());
}

TEST_F(SignalModel, CursorsStayInsideTheCallersArrays) {
    auto s = Make(1, {.startBit = 0, .numBits = 8});
    const double wave[2] = {3, 4};
    s->SetWaveformTarget(wave, 2);
    s->WriteWaveformSample(1, nullptr);
    EXPECT_EQ(payload()[0], 4);
    s->WriteWaveformSample(2, nullptr);  // past the end: nothing
    EXPECT_EQ(payload()[0], 4);

    double values[2] = {};
    uint64_t stamps[2] = {};
    uint32_t count = 7;
    // Setting the target resets the caller's count, here from 7 to 0.
    s->SetXYTarget(values, stamps, &count, 2, true);
    EXPECT_EQ(count, 0u);
    message->SetTime(10);
    // ReadIntoXY stores a pair and returns its time stamp but does not advance; IncrementXYCount
    // must follow, or the next read would overwrite the same entry.
    EXPECT_EQ(s->ReadIntoXY(), 10u);
    s->IncrementXYCount();
    s->ReadIntoXY();
    s->IncrementXYCount();
    EXPECT_EQ(s->ReadIntoXY(), 0u);  // full: nothing read
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(values[0], 4.0);
    // Changed after the target was set: the signal works on the caller's array itself.
    values[1] = 9;
    EXPECT_FALSE(s->WriteXYSample(1, nullptr));
    EXPECT_EQ(payload()[0], 9);
    // The result turns true once the index reaches the number of pairs, 2.
    EXPECT_TRUE(s->WriteXYSample(2, nullptr));
    EXPECT_EQ(s->GetXYCount(), 2u);
}

}  // namespace
}  // namespace kelvrnpi
