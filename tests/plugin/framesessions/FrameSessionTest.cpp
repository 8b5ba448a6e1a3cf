// Queued and single-point frame sessions over data objects kept in memory:
// the session base builds and binds the frame objects, the sessions move raw
// frames between the caller's buffers and the data objects.
#include <gtest/gtest.h>

#include <cstring>

#include "../frames/FrameTestDoubles.h"
#include "plugin/frames/MessageMaker.h"
#include "plugin/frames/cMessage.h"
#include "plugin/framesessions/cFrmRxQueuedSession.h"
#include "plugin/framesessions/cFrmRxSinglePointSession.h"
#include "plugin/framesessions/cFrmTxQueuedSession.h"
#include "plugin/framesessions/cFrmTxSinglePointSession.h"
#include "plugin/session/SessionSeams.h"

namespace {

using namespace kelvrnpi;
using namespace a1test;

// References under which SetUp stores the database and its three frames. A session gets the frame
// references as its list, and their order there is the order of its frames in every buffer.
constexpr uint32_t kDatabase = 0x00000001;
constexpr uint32_t kFrameA = 0x00020001;  // 8 bytes
constexpr uint32_t kFrameB = 0x00020002;  // 8 bytes
constexpr uint32_t kFrameC = 0x00020003;  // CAN FD, 12 bytes

// Ignores its arguments and gives each session a fake interface object, so that sessions can start
// without hardware.
std::unique_ptr<iSessionIco> MakeTestIco(cSession&, uint32_t, cEnsStatus*) { return std::make_unique<FakeIco>(); }

// Builds one raw frame: the time stamp in the first 8 bytes, then identifier, type and length at
// their offsets, then the payload after the header. The size comes from RawFrameSize, so payloads
// of 1 and 8 bytes both give 24 bytes and 12 bytes give 32. Unused bytes stay zero, which lets
// tests compare whole frames byte by byte.
std::vector<uint8_t> RawFrame(uint32_t identifier, std::vector<uint8_t> payload, uint64_t stamp = 0,
                              uint8_t type = kFrameTypeCan) {
    std::vector<uint8_t> frame(RawFrameSize(static_cast<uint32_t>(payload.size())), 0);
    std::memcpy(frame.data(), &stamp, 8);
    std::memcpy(frame.data() + kRawOffIdentifier, &identifier, 4);
    frame[kRawOffType] = type;
    SetRawPayloadLength(frame.data(), static_cast<uint32_t>(payload.size()));
    // The data pointer of an empty vector may be null, and memcpy must not be given a null pointer
    // even for zero bytes.
    if (!payload.empty()) std::memcpy(frame.data() + kRawFrameHeaderSize, payload.data(), payload.size());
    return frame;
}

// Puts frames back to back without gaps, the form in which ReadFrame fills a buffer and WriteFrame
// expects one.
std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

class FrameSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both makers are set before any session exists, because opening a session builds its
        // frame objects and its interface object through them.
        SetMessageMaker(&MakeSessionMessage);
        SetIcoMaker(&MakeTestIco);
        db = std::make_shared<TableDb>();
        AddCluster(*db, kCluster, 0);
        const char name[] = "Body";
        // Taking sizeof of the array includes the terminating zero, so the name is stored as a
        // complete C string.
        db->SetBytes(kCluster, qvPropClst_Name, std::vector<uint8_t>(name, name + sizeof name));
        db->SetWords(kCluster, qvPropClst_DatabaseRef, {kDatabase});
        const char dbName[] = "body.dbc";
        db->SetBytes(kDatabase, qvPropDatabase_Name, std::vector<uint8_t>(dbName, dbName + sizeof dbName));
        // The three frames are told apart by their first image: A shows 1 to 8, B has no default
        // payload and shows zeros, and C is a CAN FD frame with twelve bytes of 0xCC.
        CanFrameDef a;
        a.identifier = 0x100;
        a.defaultPayload = {1, 2, 3, 4, 5, 6, 7, 8};
        AddCanFrame(*db, kFrameA, a);
        CanFrameDef b;
        b.identifier = 0x200;
        b.length = 8;
        AddCanFrame(*db, kFrameB, b);
        CanFrameDef c;
        c.identifier = 0x300;
        c.length = 12;
        c.ioMode = 1;
        c.defaultPayload = std::vector<uint8_t>(12, 0xCC);
        AddCanFrame(*db, kFrameC, c);
        port = std::make_shared<MemoryPort>();
    }

    // Creates a session on the shared port and database and binds it to the given frames. It
    // returns the session even when binding failed, so the caller has to look at the status. For
    // plain CAN frames the data objects are added to the port in list order, which makes
    // port->Dob(i) the one of refs[i] for the first session opened.
    template <class Session>
    std::unique_ptr<Session> Open(uint32_t mode, std::vector<uint32_t> refs, cEnsStatus* status) {
        auto session = std::make_unique<Session>(1, 1, port, db, status);
        tSessionCreateParams params;
        params.kind = kParamsByRefs;
        params.mode = mode;
        params.refCount = static_cast<uint32_t>(refs.size());
        // Points into the local vector, so these parameters are good for the InitByRefs call only
        // and must not be kept beyond it.
        params.refs = refs.data();
        session->InitByRefs(&params, status);
        return session;
    }

    uint32_t Count(iSession& session, uint32_t id, cEnsStatus* status) {
        // A value no count here takes, so a property call that failed without writing can't pass
        // for a real result.
        uint32_t value = 0xDEAD;
        session.GetProperty(id, 4, &value, status);
        return value;
    }

    // Both are made anew in SetUp, so database changes and data objects of one test don't reach
    // the next.
    std::shared_ptr<TableDb> db;
    std::shared_ptr<MemoryPort> port;
};

// ---- frame input single point

TEST_F(FrameSessionTest, SinglePointInputHandsOutDatabaseImagesBeforeAnyFrame) {
    cEnsStatus status;
    auto session = Open<cFrmRxSinglePointSession>(kModeFrameInSinglePoint, {kFrameA, kFrameB, kFrameC}, &status);
    ASSERT_TRUE(status.IsNonFatal()) << std::hex << status.GetCode();
    ASSERT_EQ(port->dobs.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(port->Dob(i).streamType, 2u) << "single-entry tables";

    // The buffer is larger than the 80 bytes needed and filled with 0xEE, so zeros found in a
    // frame were written by the read and not left from before.
    std::vector<uint8_t> buffer(200, 0xEE);
    uint32_t bytes = 0;
    session->ReadFrame(buffer.data(), 200, &bytes, &status, 0.0);
    ASSERT_TRUE(status.IsNonFatal()) << std::hex << status.GetCode();
    // A and B take 24 bytes each and C takes 32, so the read reports 80 of the 200 bytes offered.
    EXPECT_EQ(bytes, 24u + 24u + 32u);
    const auto expected = Join({RawFrame(0x100, {1, 2, 3, 4, 5, 6, 7, 8}), RawFrame(0x200, std::vector<uint8_t>(8, 0)),
                                RawFrame(0x300, std::vector<uint8_t>(12, 0xCC), 0, kFrameTypeCanFd)});
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + bytes), expected);
    EXPECT_TRUE(port->Dob(0).state > 2) << "the read started the session";
}

TEST_F(FrameSessionTest, SinglePointInputReturnsTheNewestFrameOfEach) {
    cEnsStatus status;
    auto session = Open<cFrmRxSinglePointSession>(kModeFrameInSinglePoint, {kFrameA, kFrameB}, &status);
    ASSERT_TRUE(status.IsNonFatal());
    const auto received = RawFrame(0x200, {9, 9, 9, 9, 9, 9, 9, 9}, 12345);
    // Only frame B gets new data. Its image is the second entry, which begins at byte 24 of the
    // buffer.
    port->Dob(1).input.push_back(received);
    std::vector<uint8_t> buffer(48);
    uint32_t bytes = 0;
    session->ReadFrame(buffer.data(), 48, &bytes, &status, 0.0);
    ASSERT_TRUE(status.IsNonFatal());
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 24, buffer.end()), received);
    // No new data: the image keeps the last frame received.
    session->ReadFrame(buffer.data(), 48, &bytes, &status, 0.0);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 24, buffer.end()), received);
}

TEST_F(FrameSessionTest, SinglePointInputBufferTooSmallKeepsWhatFits) {
    cEnsStatus status;
    auto session = Open<cFrmRxSinglePointSession>(kModeFrameInSinglePoint, {kFrameA, kFrameB, kFrameC}, &status);
    // The first two frames need 48 bytes and all three need 80. With 71 the third doesn't fit, so
    // the read reports an error but keeps the two whole frames and counts 48 bytes, with no part
    // of the third.
    std::vector<uint8_t> buffer(71);
    uint32_t bytes = 0;
    session->ReadFrame(buffer.data(), 71, &bytes, &status, 0.0);
    EXPECT_EQ(status.GetCode(), kelvornErrFrameWriteTooShort);
    EXPECT_EQ(bytes, 48u);
    EXPECT_EQ(buffer[kRawOffIdentifier], 0x00) << "identifier 0x100, low byte";
    // Identifiers are stored low byte first, so 0x200 has its 2 in the second byte of the field,
    // here in the frame that starts at byte 24.
    EXPECT_EQ(buffer[24 + kRawOffIdentifier + 1], 0x02) << "second frame copied";
}

TEST_F(FrameSessionTest, SinglePointInputTimeOutRules) {
    cEnsStatus status;
    auto session = Open<cFrmRxSinglePointSession>(kModeFrameInSinglePoint, {kFrameA}, &status);
    std::vector<uint8_t> buffer(24);
    uint32_t bytes = 0;
    session->ReadFrame(buffer.data(), 24, &bytes, &status, 0.5);
    EXPECT_EQ(status.GetCode(), kelvornErrBadArgument);
    cEnsStatus hidden;
    // Unlike ReadFrame, this call accepts a time-out other than zero, and the frame count of 7 has
    // no effect either: the list has one frame, so 24 bytes come back.
    session->hdnReadFrame(buffer.data(), 24, 7, &bytes, &hidden, 0.5);
    EXPECT_TRUE(hidden.IsNonFatal());
    EXPECT_EQ(bytes, 24u);
    cEnsStatus nullBuffer;
    // A null buffer is refused when its stated size isn't zero. The fresh status keeps this result
    // apart from the error of the first read.
    session->ReadFrame(nullptr, 24, &bytes, &nullBuffer, 0.0);
    EXPECT_EQ(nullBuffer.GetCode(), kelvornErrBadArgument);
}

TEST_F(FrameSessionTest, SinglePointCountsAreConstants) {
    cEnsStatus status;
    auto input = Open<cFrmRxSinglePointSession>(kModeFrameInSinglePoint, {kFrameA}, &status);
    port->Dob(0).input.push_back(RawFrame(0x100, {}));
    EXPECT_EQ(Count(*input, qvPropSession_NumPend, &status), 1u);
    EXPECT_EQ(Count(*input, qvPropSession_NumUnused, &status), 0u);
    // The output session reports the mirror image of the input: nothing pending and one unused
    // entry, where the input has one pending and none unused.
    auto output = Open<cFrmTxSinglePointSession>(kModeFrameOutSinglePoint, {kFrameB}, &status);
    EXPECT_EQ(Count(*output, qvPropSession_NumPend, &status), 0u);
    EXPECT_EQ(Count(*output, qvPropSession_NumUnused, &status), 1u);
    ASSERT_TRUE(status.IsNonFatal());
    uint32_t size = 0;
    output->GetPropertySize(qvPropSession_NumPend, &size, &status);
    EXPECT_EQ(size, 4u);
    // Two bytes can't hold the 4-byte count, so the size is refused rather than the value cut
    // down.
    uint16_t small = 0;
    output->GetProperty(qvPropSession_NumUnused, 2, &small, &status);
    EXPECT_EQ(status.GetCode(), kelvornErrBufferTooSmall);
    cEnsStatus other;
    EXPECT_EQ(Count(*output, qvPropSession_Mode, &other), kModeFrameOutSinglePoint) << "other ids reach the base";
}

// ---- frame output single point

TEST_F(FrameSessionTest, SinglePointOutputSendsOneFramePerListEntry) {
    // Set before Open, because the session builds its frame objects from the database while it is
    // being opened.
    db->SetWords(kCluster, qvPropClst_CanIoMode, {1});  // a CAN FD port carries frame C
    cEnsStatus status;
    auto session = Open<cFrmTxSinglePointSession>(kModeFrameOutSinglePoint, {kFrameA, kFrameC}, &status);
    ASSERT_TRUE(status.IsNonFatal());
    // Four bytes are fewer than the 8 in the database, which is allowed: the length check is an
    // upper limit. The frame reaches the data object byte for byte, stamp 77 included.
    const auto first = RawFrame(0x100, {8, 7, 6, 5}, 77);
    const auto second = RawFrame(0x300, std::vector<uint8_t>(12, 0x42), 0, kFrameTypeCanFd);
    auto buffer = Join({first, second, RawFrame(0x999, {1})});  // bytes beyond the list are ignored
    session->WriteFrame(buffer.data(), static_cast<uint32_t>(buffer.size()), &status, 0.0);
    ASSERT_TRUE(status.IsNonFatal()) << std::hex << status.GetCode();
    EXPECT_EQ(port->Dob(0).output, first);
    EXPECT_EQ(port->Dob(1).output, second);
    EXPECT_EQ(port->Dob(0).state, 3u) << "auto-start";
}

TEST_F(FrameSessionTest, SinglePointOutputRefusesBadBuffersAndWritesNothing) {
    struct Case {
        const char* what;
        std::vector<uint8_t> buffer;
        int32_t code;
    } cases[] = {
        {"fewer frames than the list", RawFrame(0x100, {1}), kelvornErrFrameWriteTooShort},
        {"second frame cut short", Join({RawFrame(0x100, {1}), std::vector<uint8_t>(20, 0)}),
         kelvornErrFrameWriteTooShort},
        {"payload above the database length",
         Join({RawFrame(0x100, std::vector<uint8_t>(12, 1), 0, kFrameTypeCanFd), RawFrame(0x300, {})}),
         kelvornErrPayloadLength},
        {"J1939 length claims beyond the buffer",
         [] {
             auto f = RawFrame(0x100, {1, 2}, 0, kFrameTypeJ1939);
             // Changed after RawFrame sized the frame for two payload bytes, so the length it
             // claims no longer matches the bytes that are there.
             f[kRawOffInfo] = 7;
             return Join({f, RawFrame(0x300, {})});
         }(),
         kelvornErrFrameWriteTooShort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The session of the previous round is already destroyed. Emptying the list makes Dob(0)
        // and Dob(1) the objects of the session opened next.
        port->dobs.clear();
        cEnsStatus status;
        auto session = Open<cFrmTxSinglePointSession>(kModeFrameOutSinglePoint, {kFrameA, kFrameC}, &status);
        ASSERT_TRUE(status.IsNonFatal());
        session->WriteFrame(c.buffer.data(), static_cast<uint32_t>(c.buffer.size()), &status, 0.0);
        EXPECT_EQ(status.GetCode(), c.code);
        // The first object matters most: in the cut-short case its frame is complete, but the
        // buffer has 24 + 20 = 44 bytes where two frames need at least 48. Finding nothing written
        // shows that the whole buffer is checked before the first frame goes out.
        EXPECT_TRUE(port->Dob(0).output.empty());
        EXPECT_TRUE(port->Dob(1).output.empty());
    }
}

TEST_F(FrameSessionTest, NullBuffers) {
    cEnsStatus status;
    // The order of opening decides the indices below: Dob(0) belongs to the single-point session
    // and Dob(1) to the queued one.
    auto single = Open<cFrmTxSinglePointSession>(kModeFrameOutSinglePoint, {kFrameA}, &status);
    auto queued = Open<cFrmTxQueuedSession>(kModeFrameOutQueued, {kFrameB}, &status);
    ASSERT_TRUE(status.IsNonFatal());
    // A null buffer of size zero is an empty write: it succeeds and commits nothing, in both kinds
    // of session.
    single->WriteFrame(nullptr, 0, &status, 0.0);
    queued->WriteFrame(nullptr, 0, &status, 0.0);
    EXPECT_TRUE(status.IsNonFatal());
    EXPECT_EQ(port->Dob(0).commits, 0) << "nothing committed";
    EXPECT_EQ(port->Dob(1).commits, 0);
    // Each session gets its own status, so the error of the first can't stand in for a missing
    // error of the second.
    for (iSession* session : {static_cast<iSession*>(single.get()), static_cast<iSession*>(queued.get())}) {
        cEnsStatus own;
        session->WriteFrame(nullptr, 24, &own, 0.0);
        EXPECT_EQ(own.GetCode(), kelvornErrBadArgument);
    }
}

// ---- queued sessions

TEST_F(FrameSessionTest, QueuedInputReadsFramesInArrivalOrder) {
    cEnsStatus status;
    auto session = Open<cFrmRxQueuedSession>(kModeFrameInQueued, {kFrameA}, &status);
    ASSERT_TRUE(status.IsNonFatal());
    MemoryDob& dob = port->Dob(0);
    EXPECT_EQ(dob.streamType, 1u);
    std::vector<std::vector<uint8_t>> sent;
    for (uint8_t i = 0; i < 3; ++i) {
        // The index goes into both the payload and the time stamp, so each frame can be recognised
        // and a changed order shows up.
        sent.push_back(RawFrame(0x100, {i}, i));
        dob.input.push_back(sent.back());
    }
    session->Start(kScopeAll, &status);
    // The two counts share one queue of 64 entries: three frames waiting leave 61 unused.
    EXPECT_EQ(Count(*session, qvPropSession_NumPend, &status), 3u);
    EXPECT_EQ(Count(*session, qvPropSession_NumUnused, &status), 61u);

    std::vector<uint8_t> buffer(24 * 8);
    uint32_t bytes = 0;
    // The buffer has room for eight frames, but the count of 1 limits the read to the oldest. The
    // other two stay queued for the next call.
    session->hdnReadFrame(buffer.data(), static_cast<uint32_t>(buffer.size()), 1, &bytes, &status, 0.0);
    ASSERT_EQ(bytes, 24u);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 24), sent[0]);
    // With a zero time-out the read takes the two frames left, 48 bytes, and doesn't wait for the
    // buffer to fill.
    session->ReadFrame(buffer.data(), static_cast<uint32_t>(buffer.size()), &bytes, &status, 0.0);
    ASSERT_TRUE(status.IsNonFatal());
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + bytes), Join({sent[1], sent[2]}));
}

TEST_F(FrameSessionTest, QueuedInputTimeOuts) {
    cEnsStatus status;
    auto session = Open<cFrmRxQueuedSession>(kModeFrameInQueued, {kFrameA}, &status);
    std::vector<uint8_t> buffer(48);
    uint32_t bytes = 99;
    session->ReadFrame(buffer.data(), 48, &bytes, &status, 0.0);
    EXPECT_TRUE(status.IsNonFatal()) << "a zero time-out returns what is there";
    EXPECT_EQ(bytes, 0u);

    port->Dob(0).input.push_back(RawFrame(0x100, {5}));
    // A 48-byte buffer asks for two frames and one is there, so the call takes it and then waits
    // out its 50 ms for the second.
    session->ReadFrame(buffer.data(), 48, &bytes, &status, 0.05);
    EXPECT_EQ(status.GetCode(), kelvornErrTimeout) << "the second frame never came";
    EXPECT_EQ(bytes, 24u) << "the frame read stays counted";
}

TEST_F(FrameSessionTest, AbortedQueuedInputReturnsAtOnce) {
    cEnsStatus status;
    auto session = Open<cFrmRxQueuedSession>(kModeFrameInQueued, {kFrameA}, &status);
    // A frame is waiting, yet the read below returns no bytes: after an abort, even data already
    // queued isn't handed out.
    port->Dob(0).input.push_back(RawFrame(0x100, {5}));
    cEnsStatus stopped;
    session->Abort(&stopped);  // a closing session
    std::vector<uint8_t> buffer(24);
    uint32_t bytes = 0;
    // The infinite time-out makes the test strict: if the read didn't notice the abort, it could
    // wait without end once the queue was empty.
    session->ReadFrame(buffer.data(), 24, &bytes, &status, -1.0);
    EXPECT_TRUE(status.IsNonFatal()) << "an aborted transport ends reads at once";
    EXPECT_EQ(bytes, 0u);
}

TEST_F(FrameSessionTest, QueuedOutputWritesAndStarts) {
    cEnsStatus status;
    auto session = Open<cFrmTxQueuedSession>(kModeFrameOutQueued, {kFrameB}, &status);
    ASSERT_TRUE(status.IsNonFatal());
    const auto frames = Join({RawFrame(0x200, {1}), RawFrame(0x200, {2})});
    session->WriteFrame(frames.data(), static_cast<uint32_t>(frames.size()), &status, 1.0);
    ASSERT_TRUE(status.IsNonFatal()) << std::hex << status.GetCode();
    EXPECT_EQ(port->Dob(0).output, frames);
    // No Start call was made, so the running state comes from the write itself.
    EXPECT_EQ(port->Dob(0).state, 3u);

    // Simulates a full queue. The error depends on the time-out: with zero the write reports at
    // once that there is no room, while with 20 ms it waits for room and reports a time-out.
    port->Dob(0).outputFree = 0;
    session->WriteFrame(frames.data(), static_cast<uint32_t>(frames.size()), &status, 0.0);
    EXPECT_EQ(status.GetCode(), kelvornErrQueueNoRoom);
    cEnsStatus finite;
    session->WriteFrame(frames.data(), static_cast<uint32_t>(frames.size()), &finite, 0.02);
    EXPECT_EQ(finite.GetCode(), kelvornErrTimeout);
    // Room is given back first, so the next write can fail only because its 10 bytes are less than
    // one 24-byte frame.
    port->Dob(0).outputFree = 1024;
    cEnsStatus tooShort;
    session->WriteFrame(frames.data(), 10, &tooShort, 0.0);
    EXPECT_EQ(tooShort.GetCode(), kelvornErrFrameWriteTooShort);
}

TEST_F(FrameSessionTest, QueuedOutputWithoutAutoStartStaysStopped) {
    cEnsStatus status;
    auto session = Open<cFrmTxQueuedSession>(kModeFrameOutQueued, {kFrameB}, &status);
    const uint32_t off = 0;
    // Has to come before the first write, which would otherwise start the session. The property is
    // one byte long, and since off is zero its first byte is zero in either byte order.
    session->SetProperty(qvPropSession_AutoStart, 1, &off, &status);
    ASSERT_TRUE(status.IsNonFatal()) << std::hex << status.GetCode();
    const auto frame = RawFrame(0x200, {1});
    session->WriteFrame(frame.data(), 24, &status, 0.0);
    ASSERT_TRUE(status.IsNonFatal());
    EXPECT_EQ(port->Dob(0).state, 2u) << "committed, not started";
    EXPECT_EQ(port->Dob(0).output, frame);
}

TEST_F(FrameSessionTest, J1939QueuedOutputRefusesLongFramesForShortDatabaseFrames) {
    // The cluster is switched to J1939 and frame B redefined under its old reference before Open,
    // so the session is built from these values and not from those of SetUp.
    db->SetWords(kCluster, qvPropClst_ApplicationProtocol, {1});
    CanFrameDef def;
    def.identifier = 0x18FEF100;
    def.extended = true;
    def.application = 1;
    def.length = 8;
    AddCanFrame(*db, kFrameB, def);
    cEnsStatus status;
    auto session = Open<cFrmTxQueuedSession>(kModeFrameOutQueued, {kFrameB}, &status);
    ASSERT_TRUE(status.IsNonFatal()) << std::hex << status.GetCode();
    // The first frame is acceptable by itself, with 2 bytes against a database length of 8, while
    // the second has 300. Both carry the extended flag in the raw identifier, as the database
    // frame is an extended one.
    const auto frames =
        Join({RawFrame(0x18FEF100 | kExtendedIdFlag, {1, 2}, 0, kFrameTypeJ1939),
              RawFrame(0x18FEF100 | kExtendedIdFlag, std::vector<uint8_t>(300, 1), 0, kFrameTypeJ1939)});
    session->WriteFrame(frames.data(), static_cast<uint32_t>(frames.size()), &status, 0.0);
    EXPECT_EQ(status.GetCode(), kelvornErrPayloadLength);
    // The port's J1939 task made the raw input and output streams first.
    ASSERT_EQ(port->dobs.size(), 3u);
    MemoryDob& frameDob = port->Dob(2);
    EXPECT_TRUE(frameDob.output.empty());
    cEnsStatus fine;
    // The size of 24 covers just the first frame of the same buffer, so the long one behind it is
    // never looked at and the write succeeds.
    session->WriteFrame(frames.data(), 24, &fine, 0.0);
    EXPECT_TRUE(fine.IsNonFatal()) << std::hex << fine.GetCode();
    EXPECT_EQ(frameDob.output.size(), 24u);
}

TEST_F(FrameSessionTest, QueuedSessionsTakeOneFrame) {
    cEnsStatus status;
    // The returned session is dropped at once, since only the status of the failed opening is of
    // interest.
    Open<cFrmRxQueuedSession>(kModeFrameInQueued, {kFrameA, kFrameB}, &status);
    EXPECT_EQ(status.GetCode(), kelvornErrSingleItemRequired);
}

TEST_F(FrameSessionTest, LongFramesOfQueuedInputUseVariableSizeQueues) {
    cEnsStatus status;
    auto session = Open<cFrmRxQueuedSession>(kModeFrameInQueued, {kFrameC}, &status);
    ASSERT_TRUE(status.IsNonFatal());
    // The 12 bytes of frame C lead to stream type 9, where the 8-byte frame A of the earlier
    // queued test got type 1.
    EXPECT_EQ(port->Dob(0).streamType, 9u);
    EXPECT_EQ(port->Dob(0).PropU32(MemoryDob::kEntrySize), 4u);
}

}  // namespace
