// CAN frame objects: construction from the database, binding to data
// objects, queue geometry, properties and the remote-request companion.
#include <gtest/gtest.h>

#include <cstring>

#include "FrameTestDoubles.h"
#include "plugin/dbhelper/cDatabaseHelper.h"
#include "plugin/frames/cMessageCan.h"
#include "plugin/hwaccess/cTimeout.h"

namespace {

using namespace kelvrnpi;
using namespace a1test;

// Checks cMessageCan against in-memory doubles: TableDb supplies the frame's description and
// MemoryPort records the data objects a binding creates. A test writes database rows first and
// then constructs the frame, which reads and checks them and builds its raw image. Bind next turns
// the frame into a data object on the port, and Commit and Start follow where data is to move.
// Errors come back through cEnsStatus, so the tests look at the status as well as at the image,
// the address words and the recorded properties.
constexpr uint32_t kFrame = 0x00020001;

// The test framework builds a new fixture for every test, so database rows and data objects do not
// carry over. Contexts take the address of ico, which outlives the frames because those are locals
// of the test body.
class MessageCanTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = std::make_shared<TableDb>();
        AddCluster(*db, kCluster, 0);
        port = std::make_shared<MemoryPort>();
    }

    // Writes the frame row before constructing, since the constructor reads it. Rows for signals
    // or PDUs must therefore be in place before this call. Calling it again reuses the id kFrame
    // with the new definition. A refused definition still yields an object, so callers must look
    // at status.
    std::unique_ptr<cMessageCan> Make(const CanFrameDef& def, cEnsStatus* status, bool forSignals = false,
                                      int64_t mux = -1) {
        AddCanFrame(*db, kFrame, def);
        return std::make_unique<cMessageCan>(forSignals, MakeDatabaseHelper(db), kFrame, mux, status);
    }

    std::shared_ptr<TableDb> db;
    std::shared_ptr<MemoryPort> port;
    FakeIco ico;
};

// Copies the bytes instead of casting the pointer, because a byte image promises no alignment for
// a 32-bit read. The result is in host byte order.
uint32_t U32At(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The size is a 16-byte header plus the payload rounded up to 8 bytes, with a minimum of 24: 12
// bytes give 16 + 16 = 32. A J1939 length is split over two bytes: 1785 = 6 * 256 + 0xF9, so 6
// lands in the info byte and 0xF9 in the length byte. The fifth and sixth rows differ only in the
// cluster's ISO mode, which changes the type byte from 0x18 to 0x00.
TEST_F(MessageCanTest, ImageAndSizesFollowTheDatabaseFrame) {
    struct Case {
        uint32_t length, ioMode, application, isoMode;
        uint32_t frameSize;
        uint8_t type, info, lengthByte;
    } cases[] = {
        {0, 0, 0, 0, 24, 0x00, 0, 0},       {8, 0, 0, 0, 24, 0x00, 0, 8},
        {12, 1, 0, 0, 32, 0x10, 0, 12},     {64, 1, 0, 0, 80, 0x10, 0, 64},
        {64, 2, 0, 0, 80, 0x18, 0, 64},     {64, 2, 0, 1, 80, 0x00, 0, 64},
        {1785, 0, 1, 0, 1808, 0xC0, 6, 0xF9}, {9, 0, 1, 0, 32, 0xC0, 0, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length << " mode " << c.ioMode);
        // Set again in each round, before Make, so that the mode of an earlier case cannot leak
        // into the next one.
        db->SetWords(kCluster, qvPropClst_CanFdIsoMode, {c.isoMode});
        CanFrameDef def;
        def.length = c.length;
        def.ioMode = c.ioMode;
        def.application = c.application;
        cEnsStatus status;
        auto frame = Make(def, &status);
        ASSERT_TRUE(status.IsNonFatal()) << std::hex << status.GetCode();
        EXPECT_EQ(frame->GetFrameSize(), c.frameSize);
        EXPECT_EQ(frame->GetImage()[kRawOffType], c.type);
        EXPECT_EQ(frame->GetImage()[kRawOffInfo], c.info);
        EXPECT_EQ(frame->GetImage()[kRawOffLength], c.lengthByte);
        EXPECT_EQ(GetRawPayloadLength(frame->GetImage()), c.length);
    }
}

TEST_F(MessageCanTest, IdentifierDefaultPayloadAndTimestamp) {
    CanFrameDef def;
    def.identifier = 0x18FEF100;
    def.extended = true;
    def.length = 4;
    def.defaultPayload = {1, 2, 3, 4};
    cEnsStatus status;
    auto frame = Make(def, &status);
    ASSERT_TRUE(status.IsNonFatal());
    EXPECT_EQ(U32At(frame->GetImage() + kRawOffIdentifier), 0x18FEF100u | kExtendedIdFlag);
    EXPECT_EQ(std::vector<uint8_t>(frame->GetPayload(), frame->GetPayload() + 4), def.defaultPayload);
    // Starts at 99 so that the expected 0 proves a time was really stored. The frame has received
    // nothing yet.
    uint64_t stamp = 99;
    frame->GetPayloadAndTime(&stamp);
    EXPECT_EQ(stamp, 0u);
    EXPECT_EQ(db->locks, 1) << "the frame is locked in the database while the object lives";
    frame.reset();
    EXPECT_EQ(db->locks, 0);
}

// CAN FD has no 10-byte length: above 8 the steps are 12, 16, 20, 24, 32, 48 and 64. Classic CAN
// ends at 8 bytes, although a J1939 frame of 9 is accepted in the size test. The unknown timing
// type has a valid length, so it must fail with the internal code instead.
TEST_F(MessageCanTest, RefusedFrames) {
    struct Case {
        const char* what;
        uint32_t length, ioMode, timing;
        int32_t code;
    } cases[] = {
        {"CAN FD length 10", 10, 1, 0, kelvornErrPayloadLength},
        {"classic length 9", 9, 0, 0, kelvornErrPayloadLength},
        {"CAN FD length 65", 65, 2, 0, kelvornErrPayloadLength},
        {"unknown timing type", 8, 0, 5, kelvornInternalErrorCode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CanFrameDef def;
        def.length = c.length;
        def.ioMode = c.ioMode;
        def.timing = c.timing;
        cEnsStatus status;
        // The frame is dropped at once. The refusal is already in status, which outlives it.
        Make(def, &status);
        EXPECT_TRUE(status.IsFatal());
        EXPECT_EQ(status.GetCode(), c.code);
    }
}

// Constructs the object directly because Make would first add the very row whose absence is
// tested.
TEST_F(MessageCanTest, MissingFrameIsReportedAsFrameNotFound) {
    cEnsStatus status;
    cMessageCan frame(false, MakeDatabaseHelper(db), 0x00020999, -1, &status);
    EXPECT_EQ(status.GetCode(), kelvornErrFrameNotFound);
}

// A little-endian signal grows upward from its start bit: 56 + 8 = 64 just fits 8 bytes, while 57
// + 8 = 65 does not. A big-endian signal starts at its lowest bit and grows toward byte 0, so 16
// bits from bit 8 fill bytes 1 and 0, whereas from bit 0 the second byte would lie before the
// payload.
TEST_F(MessageCanTest, SignalsAndPdusOutsideThePayloadAreRefused) {
    struct Case {
        const char* what;
        uint32_t startBit, numBits, byteOrder;
        bool accepted;
    } cases[] = {
        {"little-endian at the end", 56, 8, 0, true},
        {"little-endian one bit over", 57, 8, 0, false},
        {"big-endian 16 bits ending in byte 0", 8, 16, 1, true},
        {"big-endian reaching before byte 0", 0, 16, 1, false},
        {"start bit beyond the payload", 70, 1, 1, false},
    };
    CanFrameDef def;
    def.length = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the signal of the previous case, which could otherwise cause the refusal in place
        // of the one under test.
        db->Erase(kFrame, qvPropFrm_SigRefs);
        AddSignal(*db, kFrame, qvPropFrm_SigRefs, 0x00030001, c.startBit, c.numBits, c.byteOrder);
        cEnsStatus status;
        Make(def, &status);
        EXPECT_EQ(status.IsNonFatal(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(status.GetCode(), kelvornErrDbSignalOutsidePayload);
        }
    }
    // The last signal case was refused with the same code that the PDU check expects. Leaving it
    // in place would let this part pass without the PDU being examined.
    db->Erase(kFrame, qvPropFrm_SigRefs);
    db->SetWords(kFrame, qvPropFrm_PDURefs, {0x00080001});
    db->SetWords(kFrame, qvPropFrm_PDUStartBits, {8});
    db->SetWords(kFrame, qvPropFrm_PDUUpdateBits, {0xFFFFFFFF});
    db->SetWords(0x00080001, qvPropPDU_PayloadLen, {8});
    cEnsStatus status;
    Make(def, &status);
    EXPECT_EQ(status.GetCode(), kelvornErrDbSignalOutsidePayload) << "an 8-byte PDU at byte 1 of an 8-byte frame";
}

// The timing type shows up in the top two bits of address word 0: type 0 sets bit 31, type 1 sets
// neither, types 2 and 3 set both. The 12-byte payload makes entries of 16 + 16 = 32 bytes, and
// the period of 0.002 s becomes 2000 us.
TEST_F(MessageCanTest, OutputBindingAddressQueueAndProperties) {
    struct Case {
        uint32_t timing;
        uint32_t word0Flags;
    } cases[] = {{0, 0x80000000u}, {1, 0}, {2, 0xC0000000u}, {3, 0xC0000000u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timing);
        // The previous round's frame is already destroyed here, so Dob(0) is the data object of
        // the current case.
        port->dobs.clear();
        CanFrameDef def;
        def.timing = c.timing;
        def.period = 0.002;
        def.length = 12;
        def.ioMode = 1;
        def.defaultPayload = std::vector<uint8_t>(12, 0xAB);
        cEnsStatus status;
        auto frame = Make(def, &status);
        frame->Bind(MakeContext(port, &ico, kModeFrameOutQueued), &status);
        ASSERT_TRUE(status.IsNonFatal()) << std::hex << status.GetCode();
        ASSERT_EQ(port->dobs.size(), 1u);
        MemoryDob& dob = port->Dob(0);
        EXPECT_EQ(dob.address.wordCount, 2u);
        EXPECT_EQ(port->Word(0, 0), 0x123u | c.word0Flags);
        EXPECT_EQ(port->Word(0, 1), 0x10u);
        EXPECT_EQ(frame->GetQueueLength(), 200u);
        EXPECT_EQ(dob.PropU32(MemoryDob::kEntrySize), 32u);
        EXPECT_EQ(dob.PropU32(MemoryDob::kEntryCount), 200u);
        EXPECT_EQ(dob.PropU32(kDobPropPayloadLength), 12u);
        EXPECT_EQ(dob.props[kDobPropDefaultPayload], def.defaultPayload);
        EXPECT_EQ(dob.PropU32(0x0002FFFF), 2000u) << "transmit time in microseconds";
    }
}

// Queued input of short frames uses stream type 1, with one entry per 24-byte frame. The 64-byte
// frame uses type 9, whose entries are 4 bytes wide: 200 frames of 80 bytes make 16000 bytes, or
// 4000 entries, while GetQueueLength still counts 200 frames. A period of 0 gives the same 64
// elements as 10 ms, and single-point input holds one frame.
TEST_F(MessageCanTest, InputBindingTypesAndGeometry) {
    struct Case {
        uint32_t mode, length, ioMode;
        double period;
        uint32_t type, entrySize, entryCount, queueLength;
    } cases[] = {
        {kModeFrameInQueued, 8, 0, 0.01, 1, 24, 64, 64},
        {kModeFrameInQueued, 64, 1, 0.002, 9, 4, 80 * 200 / 4, 200},
        {kModeFrameInSinglePoint, 8, 0, 0.002, 2, 24, 1, 1},
        {kModeFrameInQueued, 8, 0, 0.0, 1, 24, 64, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " length " << c.length);
        port->dobs.clear();
        CanFrameDef def;
        def.length = c.length;
        def.ioMode = c.ioMode;
        def.period = c.period;
        cEnsStatus status;
        auto frame = Make(def, &status);
        frame->Bind(MakeContext(port, &ico, c.mode), &status);
        ASSERT_TRUE(status.IsNonFatal()) << std::hex << status.GetCode();
        MemoryDob& dob = port->Dob(0);
        EXPECT_EQ(dob.streamType, c.type);
        EXPECT_EQ(frame->GetDataObjectType(), c.type);
        EXPECT_EQ(dob.address.wordCount, 3u);
        EXPECT_EQ(dob.PropU32(MemoryDob::kEntrySize), c.entrySize);
        EXPECT_EQ(dob.PropU32(MemoryDob::kEntryCount), c.entryCount);
        EXPECT_EQ(frame->GetQueueLength(), c.queueLength);
        EXPECT_FALSE(dob.HasProp(kDobPropDefaultPayload)) << "input data objects get no default payload";
    }
}

// The filter is packed into address word 1: the first argument at bit 28, the second in the low
// bits, the third from bit 8, and bit 31 set. For (1, 4, 6) that is 0x90000604. Word 2 carries the
// multiplexer value 3 given at construction. The filter must be set before Bind, which writes the
// address.
TEST_F(MessageCanTest, MultiplexerFilterEntersTheAddressOfSignalInputSinglePoint) {
    CanFrameDef def;
    cEnsStatus status;
    auto frame = Make(def, &status, true, 3);
    frame->SetMultiplexerFilter(1, 4, 6);
    frame->SetMultiplexerFilter(0, 9, 9);  // only the first counts
    frame->Bind(MakeContext(port, &ico, kModeSignalInSinglePoint), &status);
    ASSERT_TRUE(status.IsNonFatal());
    EXPECT_EQ(port->Word(0, 1), 0x80000000u | (1u << 28) | (6u << 8) | 4u);
    EXPECT_EQ(port->Word(0, 2), 3u);

    auto other = Make(def, &status, true, -1);
    other->SetMultiplexerFilter(0, 4, 6);
    other->Bind(MakeContext(port, &ico, kModeSignalInWaveform), &status);
    // The port was not cleared, so the second frame's data object has index 1.
    EXPECT_EQ(port->Word(1, 1), 0u) << "only signal input single-point sessions filter";
}

// A repeated Bind must not create a second data object. After Unbind the frame can be bound again.
// The port double keeps deleted objects in its list, which is why the count then reaches 2.
TEST_F(MessageCanTest, SecondBindWhileBoundDoesNothing) {
    cEnsStatus status;
    auto frame = Make(CanFrameDef{}, &status);
    const auto context = MakeContext(port, &ico, kModeFrameInQueued);
    frame->Bind(context, &status);
    frame->Bind(context, &status);
    EXPECT_EQ(port->dobs.size(), 1u);
    frame->Unbind(&status);
    EXPECT_FALSE(frame->IsBound());
    EXPECT_EQ(port->deleted.size(), 1u) << "unbinding gives the data object back";
    frame->Bind(context, &status);
    EXPECT_EQ(port->dobs.size(), 2u);
    EXPECT_TRUE(status.IsNonFatal());
}

// The port's own error code must reach the caller unchanged, and no half-made transport may stay
// behind.
TEST_F(MessageCanTest, FailedDataObjectLeavesTheObjectUnbound) {
    cEnsStatus status;
    auto frame = Make(CanFrameDef{}, &status);
    port->failCreate = kelvornErrHwPortNotReady;
    frame->Bind(MakeContext(port, &ico, kModeFrameInQueued), &status);
    EXPECT_EQ(status.GetCode(), kelvornErrHwPortNotReady);
    EXPECT_FALSE(frame->IsBound());
    EXPECT_EQ(frame->GetTransport(), nullptr);
}

// An input frame with remote timing gets a second data object, used to send the requests. Its
// period is rounded to the nearest 500 us: 12300 / 500 = 24.6, which becomes 25 * 500 = 12500.
TEST_F(MessageCanTest, RemoteTimedInputFrameSendsRemoteRequests) {
    CanFrameDef def;
    def.timing = 3;  // event-timed remote
    def.period = 0.0123;
    def.length = 6;
    cEnsStatus status;
    auto frame = Make(def, &status);
    frame->Bind(MakeContext(port, &ico, kModeFrameInQueued), &status);
    ASSERT_TRUE(status.IsNonFatal());
    ASSERT_EQ(port->dobs.size(), 2u) << "the frame's data object and its companion";
    MemoryDob& companion = port->Dob(1);
    EXPECT_EQ(port->Word(1, 0), 0x123u);
    EXPECT_EQ(port->Word(1, 1), 1u);
    EXPECT_EQ(companion.PropU32(kDobPropPayloadLength), 6u);
    EXPECT_EQ(companion.PropU32(0x0002FFFF), 12500u) << "period rounded to a multiple of 500 us";

    // Commit and Start come before the request, so that the companion is running when it has to
    // send.
    frame->Commit(&status);
    frame->Start(kScopeAll, &status);
    EXPECT_TRUE(frame->RequestRemote(&status));
    ASSERT_TRUE(status.IsNonFatal());
    // The request is a minimum-size record of 24 bytes. Its length byte still says 6, the length
    // of the frame being asked for.
    ASSERT_EQ(companion.output.size(), 24u);
    EXPECT_EQ(companion.output[kRawOffType], kFrameTypeCanRemote);
    EXPECT_EQ(companion.output[kRawOffLength], 6u);
    EXPECT_EQ(U32At(companion.output.data() + kRawOffIdentifier), 0x123u);

    // With no room left the call still returns true and the failure is in status. The return value
    // tells whether the frame has a companion, not whether the request was queued, so callers must
    // check both.
    companion.outputFree = 0;
    EXPECT_TRUE(frame->RequestRemote(&status));
    EXPECT_EQ(status.GetCode(), kelvornErrQueueNoRoom);
}

TEST_F(MessageCanTest, FramesWithoutRemoteRequests) {
    for (uint32_t timing : {0u, 2u}) {
        CanFrameDef def;
        def.timing = timing;
        cEnsStatus status;
        auto frame = Make(def, &status);
        frame->Bind(MakeContext(port, &ico, kModeFrameInQueued), &status);
        EXPECT_FALSE(frame->RequestRemote(&status)) << "timing " << timing;
    }
}

// The property counts bytes, while GetQueueLength counts elements of 24 bytes. Setting 1000 gives
// 1000 / 24 = 41 whole elements. Setting 10 would give none and is raised to 8.
TEST_F(MessageCanTest, QueueSizeProperty) {
    cEnsStatus status;
    auto frame = Make(CanFrameDef{}, &status);
    frame->Bind(MakeContext(port, &ico, kModeFrameInQueued), &status);
    uint32_t value = 0;
    frame->GetProperty(kMsgPropQueueSize, 4, &value, &status);
    EXPECT_EQ(value, 24u * 64u);
    uint32_t size = 0;
    frame->GetPropertySize(kMsgPropQueueSize, &size, &status);
    EXPECT_EQ(size, 4u);

    const uint32_t bytes = 1000;
    frame->SetProperty(kMsgPropQueueSize, 4, &bytes, &status);
    EXPECT_EQ(frame->GetQueueLength(), 41u);
    const uint32_t tiny = 10;
    frame->SetProperty(kMsgPropQueueSize, 4, &tiny, &status);
    EXPECT_EQ(frame->GetQueueLength(), 8u) << "never fewer than 8 elements";
    EXPECT_EQ(port->Dob(0).PropU32(MemoryDob::kEntryCount), 8u);
    ASSERT_TRUE(status.IsNonFatal());

    frame->SetProperty(kMsgPropQueueSize, 2, &bytes, &status);
    EXPECT_EQ(status.GetCode(), kelvornErrBufferTooSmall);
    // The status is emptied between the expected failures so that each code comes from the call
    // just before it.
    status.Clear();
    frame->GetProperty(kMsgPropPayloadLength, 3, &value, &status);
    EXPECT_EQ(status.GetCode(), kelvornErrBufferTooSmall);
    status.Clear();

    frame->Commit(&status);
    // Once committed, the queue size is fixed: 1000 bytes would mean 41 elements, but the length
    // stays at the earlier 8.
    frame->SetProperty(kMsgPropQueueSize, 4, &bytes, &status);
    EXPECT_EQ(status.GetCode(), kelvornErrQueueResizeCommitted);
    EXPECT_EQ(frame->GetQueueLength(), 8u);
}

// A queued frame would turn 1000 bytes into 41 elements. Single-point mode accepts the call
// without an error and keeps its one element.
TEST_F(MessageCanTest, SinglePointQueueKeepsOneElement) {
    cEnsStatus status;
    auto frame = Make(CanFrameDef{}, &status);
    frame->Bind(MakeContext(port, &ico, kModeFrameOutSinglePoint), &status);
    const uint32_t bytes = 1000;
    frame->SetProperty(kMsgPropQueueSize, 4, &bytes, &status);
    EXPECT_TRUE(status.IsNonFatal());
    EXPECT_EQ(frame->GetQueueLength(), 1u);
}

// Reads and writes share one image inside the frame: ReadNewest fills it, GetPayload gives access
// for changes, and WriteImage sends it as it stands.
TEST_F(MessageCanTest, ReadNewestAndWriteImage) {
    CanFrameDef def;
    def.length = 2;
    cEnsStatus status;
    auto frame = Make(def, &status);
    frame->Bind(MakeContext(port, &ico, kModeFrameInQueued), &status);
    frame->Commit(&status);
    frame->Start(kScopeAll, &status);
    EXPECT_TRUE(frame->IsStarted());
    MemoryDob& dob = port->Dob(0);
    EXPECT_EQ(dob.startFlag, 3u);

    tReadNewest nothing = frame->ReadNewest(&status);
    EXPECT_FALSE(nothing.pending);
    EXPECT_FALSE(nothing.wholeFrame);

    // Builds the smallest raw record by hand: time stamp from byte 0, payload from byte 16.
    std::vector<uint8_t> received(24, 0);
    received[0] = 7;  // time stamp
    received[kRawOffLength] = 2;
    received[16] = 0x5A;
    dob.input.push_back(received);
    EXPECT_TRUE(frame->IsNewDataAvailable(&status));
    tReadNewest got = frame->ReadNewest(&status);
    EXPECT_TRUE(got.pending);
    EXPECT_TRUE(got.wholeFrame);
    uint64_t stamp = 0;
    EXPECT_EQ(frame->GetPayloadAndTime(&stamp)[0], 0x5A);
    EXPECT_EQ(stamp, 7u);

    // Payload byte 1 lies at offset 17 of the record, after the 16-byte header.
    frame->GetPayload()[1] = 0x33;
    frame->WriteImage(&status);
    ASSERT_TRUE(status.IsNonFatal());
    ASSERT_EQ(dob.output.size(), 24u);
    EXPECT_EQ(dob.output[17], 0x33);
    frame->Stop(kScopeSession, &status);
    EXPECT_FALSE(frame->IsStarted());
}

// The frame is left unbound, so it has no transport to pass these calls to. Each must report an
// internal error instead of using a null pointer.
TEST_F(MessageCanTest, OperationsWithoutTransportAreInternalErrors) {
    cEnsStatus status;
    auto frame = Make(CanFrameDef{}, &status);
    using Op = void (*)(cMessageCan&, cEnsStatus*);
    const Op ops[] = {
        [](cMessageCan& f, cEnsStatus* s) { f.Commit(s); },
        [](cMessageCan& f, cEnsStatus* s) { f.Start(kScopeAll, s); },
        [](cMessageCan& f, cEnsStatus* s) { f.WriteImage(s); },
        [](cMessageCan& f, cEnsStatus* s) { f.GetNumUnused(s); },
        [](cMessageCan& f, cEnsStatus* s) { f.HasRoomFor(1, s); },
        [](cMessageCan& f, cEnsStatus* s) { f.ResizeQueue(100, s); },
        [](cMessageCan& f, cEnsStatus* s) {
            uint32_t v;
            f.GetProperty(0x00020007, 4, &v, s);
        },
    };
    for (Op op : ops) {
        // A new status for each call keeps one failure from standing in for the next.
        cEnsStatus own;
        op(*frame, &own);
        EXPECT_TRUE(own.IsFatal());
        EXPECT_EQ(own.GetKind(), cEnsStatus::kKindInternal);
    }
    EXPECT_FALSE(frame->IsStarted());
}

// The same context is used for both lengths, so the payload size alone decides: 20 bytes need the
// protocol transport, while 8 bytes fit one CAN frame and get an ordinary data object.
TEST_F(MessageCanTest, J1939OutputWithMoreThanEightBytesGoesThroughThePortTask) {
    CanFrameDef def;
    def.application = 1;
    def.length = 20;
    cEnsStatus status;
    auto frame = Make(def, &status);
    auto context = MakeContext(port, &ico, kModeFrameOutQueued);
    context.j1939 = true;
    // The protocol transport makes no data object; without the port's
    // J1939 task it cannot be made.
    frame->Bind(context, &status);
    EXPECT_TRUE(status.IsFatal());
    EXPECT_EQ(status.GetKind(), cEnsStatus::kKindInternal);
    EXPECT_TRUE(port->dobs.empty());

    def.length = 8;
    cEnsStatus ok;
    auto small = Make(def, &ok);
    small->Bind(context, &ok);
    EXPECT_TRUE(ok.IsNonFatal());
    EXPECT_EQ(port->dobs.size(), 1u);
}

TEST_F(MessageCanTest, AttachedSignalsModeSignalFirst) {
    struct Sig : iMessageSignal {
        Sig(bool mode, uint32_t bits, uint32_t xy) : mode(mode), bits(bits), xy(xy) {}
        bool IsModeSignal() const override { return mode; }
        uint32_t GetNumBits() const override { return bits; }
        void WriteWaveformSample(uint64_t n, cEnsStatus*) override { samples.push_back(n); }
        bool WriteXYSample(uint32_t n, cEnsStatus*) override { return n >= xy; }
        uint32_t GetXYCount() const override { return xy; }
        bool mode;
        uint32_t bits, xy;
        std::vector<uint64_t> samples;
    };
    // Declared before the frame, which keeps plain pointers to them, so they are destroyed after
    // it.
    Sig data(false, 12, 3), mux(true, 4, 1);
    cEnsStatus status;
    auto frame = Make(CanFrameDef{}, &status);
    frame->AttachSignal(&data);
    frame->AttachSignal(&mux);
    ASSERT_EQ(frame->GetSignals().size(), 2u);
    // The mode signal was attached second but moves to the front. The first-signal property below
    // therefore reports its 4 bits, not the 12 of data.
    EXPECT_EQ(frame->GetSignals().front(), &mux);
    frame->Bind(MakeContext(port, &ico, kModeSignalInXY), &status);
    uint32_t bits = 0;
    frame->GetProperty(kMsgPropFirstSignalBits, 4, &bits, &status);
    EXPECT_EQ(bits, 4u);
    EXPECT_EQ(frame->GetMaxXYCount(), 3u);
    // The frame is finished only when all its signals are: at index 2 the mode signal with one
    // sample is done but data with three is not. At index 3 both are.
    EXPECT_FALSE(frame->WriteSignalsFromXY(2, &status));
    EXPECT_TRUE(frame->WriteSignalsFromXY(3, &status));
    frame->WriteSignalsFromWaveform(5, &status);
    EXPECT_EQ(data.samples, std::vector<uint64_t>{5});
}

}  // namespace
