// The transport over one data object, on a data object in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <utility>

#include "plugin/hwaccess/cTimeout.h"
#include "plugin/transport/DataObjectChoice.h"
#include "plugin/transport/J1939ZovuraMessageTransport.h"
#include "plugin/transport/ZovuraMessageTransport.h"
#include "tests/plugin/transport/FakeDob.h"
#include "tests/plugin/transport/FakeTransport.h"

using namespace q2test;
using kelvrnpi::ZovuraMessageTransport;

namespace {

// Data object, port and port status are shared pointers, so the test keeps access to the same
// objects the transport works on.
struct ZovuraFixture : ::testing::Test {
    std::shared_ptr<FakePort> port = std::make_shared<FakePort>();
    std::shared_ptr<cEnsStatus> portStatus = std::make_shared<cEnsStatus>();
    std::shared_ptr<FakeDob> dob = std::make_shared<FakeDob>();
    cEnsStatus status;

    // Uses the fixture's dob as it is at the time of the call, so a test that wants a different
    // data object must assign it before calling Make.
    std::unique_ptr<ZovuraMessageTransport> Make(bool output, uint32_t streamType = 1, uint32_t payload = 8) {
        return std::make_unique<ZovuraMessageTransport>(port, portStatus, dob, streamType, output, payload, output ? 10 : 7);
    }
};

}  // namespace

TEST_F(ZovuraFixture, MissingPartsAreInternalErrors) {
    for (int missing = 0; missing < 2; ++missing) {
        try {
            // Round 0 leaves out the port status and round 1 the data object. Both must be refused
            // in the constructor, before any method could use them.
            ZovuraMessageTransport t(port, missing == 0 ? nullptr : portStatus, missing == 1 ? nullptr : dob, 1,
                                     false, 8, 7);
            ADD_FAILURE() << "constructed with a missing part " << missing;
        } catch (const nZOVURA000::cExceptionBase& e) {
            EXPECT_EQ(e.GetStatus().GetKind(), cEnsStatus::kKindInternal);
        }
    }
}

TEST_F(ZovuraFixture, LifecycleFollowsTheHardwareState) {
    auto t = Make(true);
    EXPECT_FALSE(t->IsCommitted(status));
    // The size goes to the data object straight away, before the commit, as two properties: bytes
    // per entry and number of entries.
    t->SetQueueSize(24, 16, status);
    EXPECT_EQ(dob->props[kelvrnpi::kDobPropEntrySize], 24u);
    EXPECT_EQ(dob->props[kelvrnpi::kDobPropEntryCount], 16u);
    EXPECT_EQ(t->GetFreeCount(status), 16u);  // not committed: the whole queue
    // Before the commit nothing can be pending, and the count must come without an error although
    // the fake has no byte-count property set.
    EXPECT_EQ(t->GetPendingCount(status), 0u);
    t->Flush(status);
    EXPECT_EQ(dob->flushes, 0);  // nothing to flush before commit

    t->Commit(status);
    t->Commit(status);
    EXPECT_EQ(dob->commits, 1);  // a committed object is not committed again
    EXPECT_TRUE(t->IsCommitted(status));
    // Committed is state 2 and running is state 3 in the fake, so a commit alone does not make the
    // transport run.
    EXPECT_FALSE(t->IsRunning(status));

    t->Start(status, 3, 0);
    EXPECT_TRUE(t->IsStarted());
    EXPECT_TRUE(t->IsRunning(status));
    // The flag given to Start must arrive at the data object unchanged.
    EXPECT_EQ(dob->startFlag, 3u);
    // The same call that was ignored before the commit now has to reach the data object.
    t->Flush(status);
    EXPECT_EQ(dob->flushes, 1);

    t->Stop(status, 3, 0);
    EXPECT_FALSE(t->IsStarted());
    EXPECT_EQ(t->GetObjectHandle(status), 42);
    EXPECT_TRUE(status.IsEmpty());
    // Whatever port locks the calls above took must have been released again.
    EXPECT_EQ(port->locks, port->unlocks);
}

TEST_F(ZovuraFixture, CountsComeFromQueueProperties) {
    auto out = Make(true);
    out->SetQueueSize(24, 16, status);
    // Set directly to skip Commit and Start. Without it the transport would answer as for an
    // uncommitted queue and not look at the byte counts.
    dob->state = 3;
    dob->props[kelvrnpi::kDobPropOutputBytes] = 72;
    dob->props[kelvrnpi::kDobPropOutputFreeBytes] = 240;
    // The properties count bytes and the transport answers in entries: 72 / 24 = 3 pending and 240
    // / 24 = 10 free.
    EXPECT_EQ(out->GetPendingCount(status), 3u);
    EXPECT_EQ(out->GetFreeCount(status), 10u);
    EXPECT_TRUE(out->HasSpace(240, status));
    // HasSpace compares bytes, not entries, so a single byte over the free 240 is already too
    // much.
    EXPECT_FALSE(out->HasSpace(241, status));

    auto in = Make(false);
    in->SetQueueSize(24, 16, status);
    dob->props[kelvrnpi::kDobPropInputBytes] = 48;
    EXPECT_EQ(in->GetPendingCount(status), 2u);
    // For an input the free count is worked out from the queue size: 16 entries less the 2 pending
    // ones.
    EXPECT_EQ(in->GetFreeCount(status), 14u);
    EXPECT_TRUE(in->HasData());
    // A hardware count beyond the queue does not wrap the free count.
    dob->props[kelvrnpi::kDobPropInputBytes] = 24 * 100;
    // 100 pending entries against a queue of 16 would make an unsigned subtraction wrap to a huge
    // number, so the answer stops at zero.
    EXPECT_EQ(in->GetFreeCount(status), 0u);
    EXPECT_TRUE(status.IsEmpty());
}

TEST_F(ZovuraFixture, SinglePointTableAnswersFromItsOwnSize) {
    auto t = Make(true, kelvrnpi::kStreamTypeSinglePoint);
    // One entry of 24 bytes is the whole table. No free-bytes property is planted, so the space
    // answers come from this size: 24 bytes fit and 48 do not.
    t->SetQueueSize(24, 1, status);
    EXPECT_TRUE(t->HasSpace(24, status));
    EXPECT_FALSE(t->HasSpace(48, status));
    // For a single-point table the data object's new-data flag decides, not a count of queued
    // bytes.
    dob->newData = true;
    EXPECT_TRUE(t->HasData());
    // Even in the running state a flush must not reach the data object, because this table is not
    // a queue.
    dob->state = 3;
    t->Flush(status);
    EXPECT_EQ(dob->flushes, 0);
}

TEST_F(ZovuraFixture, ReadsAndWritesThroughTheDataObject) {
    auto in = Make(false);
    dob->input.push_back(Record(8, 5));
    dob->input.push_back(Record(8, 6));
    std::vector<uint8_t> buffer(256);
    uint32_t bytes = 0;
    // With no frame limit and a zero time-out, the read takes what is waiting and returns without
    // a time-out error.
    in->ReadFrames(buffer.data(), 256, -1, cTimeout(0.0), &bytes, status);
    EXPECT_TRUE(status.IsEmpty());
    EXPECT_EQ(bytes, 48u);
    EXPECT_EQ(buffer[24 + 16], 6);

    auto out = Make(true);
    out->SetQueueSize(24, 16, status);
    // 384 bytes is room for 16 records, so the three records, 72 bytes, go out without any
    // waiting.
    dob->props[kelvrnpi::kDobPropOutputFreeBytes] = 384;
    const auto data = Records(3, 8);
    out->WriteFrames(data.data(), static_cast<uint32_t>(data.size()), cTimeout(0.0), status);
    EXPECT_TRUE(status.IsEmpty());
    EXPECT_EQ(dob->output, data);
}

TEST_F(ZovuraFixture, TimeSubPropertiesUseTheMicrosecondGrid) {
    auto t = Make(true);
    struct Case { uint32_t id; double seconds; uint32_t raw; int32_t code; double readBack; };
    // Times are doubles in seconds outside and 32-bit microseconds inside. 0.00125 s is stored as
    // 1500 and therefore reads back as 0.0015. A negative transmit time is refused, but for the
    // start offset -1 is a valid value, stored with all bits set, and it must read back as -1 and
    // not as a large time.
    const Case cases[] = {
        {kelvrnpi::kSubPropCanTxTime, 0.00125, 1500, 0, 0.0015},
        {kelvrnpi::kSubPropCanTxTime, -1.0, 0, kelvornErrBadArgument, 0},
        {kelvrnpi::kSubPropCanStartTimeOffset, -1.0, 0xFFFFFFFFu, 0, -1.0},
        {kelvrnpi::kSubPropCanStartTimeOffset, 0.5, 500000, 0, 0.5},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so an empty map afterwards proves that a refused value was not
        // stored.
        dob->props.clear();
        cEnsStatus s;
        t->SetProperty(c.id, 8, &c.seconds, s);
        EXPECT_EQ(s.GetCode(), c.code) << c.seconds;
        if (c.code != 0) {
            EXPECT_TRUE(dob->props.empty());
            continue;
        }
        const uint32_t dobId = c.id == kelvrnpi::kSubPropCanTxTime ? kelvrnpi::kDobPropTransmitTime
                                                                   : kelvrnpi::kDobPropStartTimeOffset;
        EXPECT_EQ(dob->props[dobId], c.raw) << c.seconds;
        // A starting value that no case expects, so a read that fails to write its result is
        // noticed.
        double back = 123.0;
        t->GetProperty(c.id, 8, &back, s);
        EXPECT_DOUBLE_EQ(back, c.readBack) << c.seconds;
    }
    cEnsStatus shortBuffer;
    double v = 1.0;
    // The value is an 8-byte double, so a size of 4 must be refused before it is read.
    t->SetProperty(kelvrnpi::kSubPropCanTxTime, 4, &v, shortBuffer);
    EXPECT_EQ(shortBuffer.GetCode(), kelvornErrBufferTooSmall);
    cEnsStatus nullValue;
    t->GetProperty(kelvrnpi::kSubPropCanTxTime, 8, nullptr, nullValue);
    EXPECT_EQ(nullValue.GetCode(), kelvornErrNullPointer);
}

// A wait first has to be allowed, then needed. Inputs and single-point tables are refused; an
// uncommitted or empty queue returns at once without writing anything. Only with bytes pending and
// time to wait does the transport put a marker behind the queued frames and wait for the event
// that the marker names.
TEST_F(ZovuraFixture, TransmitWaitOnlyForCommittedOutputQueues) {
    struct Case {
        bool output;
        uint32_t streamType;
        uint32_t state;
        uint32_t pendingBytes;  // what the output queue still holds
        double timeout;
        int32_t code;
        bool marker;
    };
    const Case cases[] = {
        {false, 1, 3, 24, 1.0, kelvornErrWaitNotOutputQueue, false},
        {true, kelvrnpi::kStreamTypeSinglePoint, 3, 24, 1.0, kelvornErrWaitNotOutputQueue, false},
        {true, 1, 0, 24, 1.0, 0, false},  // never committed: returns at once
        {true, 1, 3, 0, 1.0, 0, false},   // nothing queued: everything left
        {true, 1, 3, 0, 0.0, 0, false},
        {true, 1, 3, 24, 0.0, kelvornErrTimeout, false},  // a zero wait tells the state as it is
        {true, 1, 3, 24, 1.0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pendingBytes) + " bytes pending, time-out " + std::to_string(c.timeout));
        // A new data object per case keeps the output and the recorded handles apart. It has to be
        // in place before Make, which passes it on.
        dob = std::make_shared<FakeDob>();
        dob->state = c.state;
        // The marker is a record in the same queue, so it needs free space of its own.
        dob->props[kelvrnpi::kDobPropOutputFreeBytes] = 4096;
        dob->props[kelvrnpi::kDobPropOutputBytes] = c.pendingBytes;
        auto t = Make(c.output, c.streamType, 8);
        cEnsStatus s;
        t->SetQueueSize(24, 16, s);
        t->WaitForTransmitComplete(cTimeout(c.timeout), s);
        EXPECT_EQ(s.GetCode(), c.code);
        // Any output at all must be the marker, as the test writes no frames.
        EXPECT_EQ(!dob->output.empty(), c.marker);
        if (c.marker) {
            // ASSERT stops here on a wrong size, since the lines below read at fixed offsets
            // inside the record.
            ASSERT_EQ(dob->output.size(), 24u);
            EXPECT_EQ(dob->output[kelvrnpi::kRawOffType], kelvrnpi::kFrameTypeMarker);
            EXPECT_EQ(dob->output[kelvrnpi::kRawOffLength], 8);
            uint32_t handle = 0;
            // The marker's identifier field carries the handle that CreateEventRef returned. The
            // wait and the later delete must use that same handle, or the event would be left
            // behind.
            std::memcpy(&handle, dob->output.data() + kelvrnpi::kRawOffIdentifier, 4);
            EXPECT_EQ(handle, 77u);
            EXPECT_EQ(dob->lastEventType, 0x8001u);
            EXPECT_EQ(dob->waited, 77u);
            EXPECT_EQ(dob->deleted, 77u);
        }
    }
}

namespace {

// A data object holding one event at a time, as the board does, whose
// queued transmit markers leave when the test says: a marker fires the
// event it names if that event exists then.
struct MarkerDob : FakeDob {
    void CreateEventRef(uint32_t, uint32_t, const void*, uint32_t, int32_t* waitRef, cEnsStatus& status) override {
        // A second event is refused until the first is deleted, so a transport whose marker is
        // still queued has to keep using the event it has.
        if (event != 0) {
            status.SetError(9, 1, 1, kelvornErrHwWaitRefExists);
            return;
        }
        // Each event gets the same number, so a marker left over from a deleted event would also
        // fire the next one.
        event = 77;
        fired = 0;
        *waitRef = event;
    }
    void DeleteWaitRef(uint32_t, cEnsStatus&) override { event = 0; }
    void Write(uint32_t size, const void* data, cEnsStatus& status) override {
        FakeDob::Write(size, data, status);
        uint32_t handle = 0;
        // The base class has already appended the record, so it starts size bytes before the end
        // of output. This expects one marker per Write.
        std::memcpy(&handle, output.data() + output.size() - size + kelvrnpi::kRawOffIdentifier, sizeof handle);
        markers.push_back(static_cast<int32_t>(handle));
        // Runs once the new marker is in the queue, so the callback can let that marker leave as
        // well as older ones.
        if (onMarker) onMarker();
    }
    void Wait(uint32_t waitRef, uint32_t, void*, uint32_t*, cEnsStatus& status) override {
        // exchange empties onWait before the old callback runs, so it happens once even if the
        // callback leads to another wait.
        if (onWait) std::exchange(onWait, nullptr)();
        // Each successful wait uses up one firing. If two markers have left, two waits succeed,
        // and the caller has to keep count of which markers those were.
        if (static_cast<int32_t>(waitRef) == event && fired > 0) {
            --fired;
            return;
        }
        // Reports the time-out at once instead of sleeping.
        status.SetError(9, 1, 1, kelvornErrTimeout);
    }
    void Flush(cEnsStatus& status) override {
        FakeDob::Flush(status);
        // Flushed markers disappear without firing, so nobody waiting for them will be woken.
        markers.clear();
    }
    void MarkerLeaves() {
        ASSERT_FALSE(markers.empty());
        // A marker fires only if the event it names exists at this moment; otherwise it just
        // leaves the queue.
        if (markers.front() == event) ++fired;
        markers.pop_front();
    }

    // Zero means that no event exists.
    int32_t event = 0;
    int fired = 0;
    std::deque<int32_t> markers;
    std::function<void()> onMarker;
    std::function<void()> onWait;  // once, as a wait begins
};

}  // namespace

// A wait that timed out leaves its marker queued. A later wait must not end
// when that marker leaves, while its own is still queued; it ends when its
// own leaves, and the event goes once the queue is empty.
TEST_F(ZovuraFixture, ATransmitWaitEndsOnlyWhenItsOwnMarkerLeft) {
    // Both rounds start with the same two timed-out waits. They differ in how the leftover markers
    // go: by a flush, or by leaving the queue in order.
    const bool flushes[] = {false, true};
    for (const bool flush : flushes) {
        SCOPED_TRACE(flush ? "the queue is flushed" : "the queue drains");
        auto markerDob = std::make_shared<MarkerDob>();
        dob = markerDob;
        dob->state = 3;
        dob->props[kelvrnpi::kDobPropOutputFreeBytes] = 4096;
        // Bytes are pending, so a wait has to queue a marker and cannot return at once.
        dob->props[kelvrnpi::kDobPropOutputBytes] = 48;
        auto t = Make(true, 1, 8);
        cEnsStatus sized;
        t->SetQueueSize(24, 16, sized);
        // Each wait gets a fresh status, so the time-out of one is not carried into the next.
        auto wait = [&](double timeout) {
            cEnsStatus s;
            t->WaitForTransmitComplete(cTimeout(timeout), s);
            return s.GetCode();
        };
        // No callback is set yet, so the first marker stays queued when the wait gives up. Its
        // event has to stay too, since that marker can still fire it.
        EXPECT_EQ(wait(0.02), kelvornErrTimeout);
        ASSERT_EQ(markerDob->markers.size(), 1u);

        // The earlier marker leaves right after the next one was queued.
        markerDob->onMarker = [&] { markerDob->MarkerLeaves(); };
        // The first marker fires the event during the second wait. That firing is not the one
        // waited for: the transport must go on waiting, and it times out because the second marker
        // has not left.
        EXPECT_EQ(wait(1.0), kelvornErrTimeout) << "its own marker is still queued";
        ASSERT_EQ(markerDob->markers.size(), 1u);
        if (flush) {
            cEnsStatus flushed;
            t->Flush(flushed);
            EXPECT_EQ(flushed.GetCode(), 0);
            // With the queue flushed no marker can fire the event any more, so the flush has to
            // delete it.
            EXPECT_EQ(markerDob->event, 0);
        }
        // A marker that leaves as soon as it is queued ends the wait.
        markerDob->onMarker = [&] {
            while (!markerDob->markers.empty()) markerDob->MarkerLeaves();
        };
        // Without the flush, the second and third markers both leave, giving two firings, and the
        // wait must use up both. After a flush only the third marker is there, and one firing has
        // to be enough.
        EXPECT_EQ(wait(1.0), 0);
        EXPECT_EQ(markerDob->event, 0) << "no marker is queued that could fire it";
        dob->props[kelvrnpi::kDobPropOutputBytes] = 0;
        // Nothing is pending, so even a zero wait succeeds, despite the earlier time-outs.
        EXPECT_EQ(wait(0.0), 0);
    }
}

// A flush while a wait runs takes the markers it counted: that wait ends at
// its time-out, and the next one ends when its own marker leaves.
TEST_F(ZovuraFixture, AFlushDuringATransmitWaitLeavesNoMarkerToWaitFor) {
    auto markerDob = std::make_shared<MarkerDob>();
    // Assigned before Make, so the transport is built on the marker object.
    dob = markerDob;
    dob->state = 3;
    dob->props[kelvrnpi::kDobPropOutputFreeBytes] = 4096;
    dob->props[kelvrnpi::kDobPropOutputBytes] = 48;
    auto t = Make(true, 1, 8);
    cEnsStatus sized;
    t->SetQueueSize(24, 16, sized);
    auto wait = [&](double timeout) {
        cEnsStatus s;
        t->WaitForTransmitComplete(cTimeout(timeout), s);
        return s.GetCode();
    };
    // Runs on the waiting thread from inside the data object's Wait, when the new marker is
    // already queued. The flush therefore arrives in the middle of WaitForTransmitComplete and
    // must be able to finish there.
    markerDob->onWait = [&] {
        cEnsStatus flushed;
        t->Flush(flushed);
        EXPECT_EQ(flushed.GetCode(), 0);
    };
    // The flush took the marker without firing its event, so only the time-out can end this wait.
    EXPECT_EQ(wait(0.05), kelvornErrTimeout);
    EXPECT_TRUE(markerDob->markers.empty());
    markerDob->onMarker = [&] {
        while (!markerDob->markers.empty()) markerDob->MarkerLeaves();
    };
    // A single marker leaves and fires once. If the transport still counted the flushed marker it
    // would wait for a second firing and time out.
    EXPECT_EQ(wait(1.0), 0) << "only its own marker is queued";
    EXPECT_EQ(markerDob->event, 0);
}

// Each row is one request and the expected direction, kind and stream type. Plain inputs give kind
// 2 and plain outputs kind 3. A companion gets the kind of the opposite direction but keeps
// isOutput, and it takes the caller's stream type. The forced roles ignore the direction of the
// session mode.
TEST(DataObjectChoice, RoleAndSessionPickKindAndStreamType) {
    using namespace kelvrnpi;
    struct Case {
        const char* name; uint32_t protocol; uint32_t role; uint32_t mode; uint32_t timing; uint32_t payload;
        uint32_t callerType; uint8_t flagB; bool output; uint32_t kind; uint32_t streamType;
    };
    // Payload length matters for CAN only: 64 bytes turn stream type 1 into 9 there, while the LIN
    // row with 64 bytes stays at 1. Timing value 4 turns kind 3 into 0x83 for the single-point
    // outputs, and flagB turns the stream input's kind into 5.
    const Case cases[] = {
        {"can queued input", 0, kRolePerFrame, 7, 0, 8, 0, 0, false, 2, 1},
        {"can fd queued input", 0, kRolePerFrame, 7, 0, 64, 0, 0, false, 2, 9},
        {"lin fd-size queued input", 2, kRolePerFrame, 7, 0, 64, 0, 0, false, 2, 1},
        {"can stream input", 0, kRolePerFrame, 6, 0, 8, 0, 0, false, 2, 17},
        {"lin stream input", 2, kRolePerFrame, 6, 0, 8, 0, 0, false, 2, 1},
        {"single point output", 0, kRolePerFrame, 11, 0, 8, 0, 0, true, 3, 2},
        {"single point output timing 4", 0, kRolePerFrame, 11, 4, 8, 0, 0, true, 0x83, 2},
        {"signal output sp timing 4", 0, kRolePerFrame, 3, 4, 8, 0, 0, true, 0x83, 2},
        {"companion of input", 0, kRoleCompanion, 7, 0, 8, 25, 0, false, 3, 25},
        {"companion of output", 0, kRoleCompanion, 10, 0, 8, 25, 0, true, 2, 25},
        {"stream flag b", 0, kRoleStream, 6, 0, 8, 17, 1, false, 5, 17},
        {"stream no flag", 0, kRoleStream, 9, 0, 8, 1, 0, true, 3, 1},
        {"flexray dynamic input", 1, kRoleFlexRayDynamicInput, 7, 0, 8, 0, 0, false, 2, 9},
        {"flexray dynamic stream", 1, kRoleFlexRayDynamicInput, 6, 0, 8, 0, 0, false, 2, 17},
        {"forced input", 0, kRoleForcedInput, 10, 0, 8, 9, 0, false, 2, 9},
        {"forced output", 0, kRoleForcedOutput, 7, 0, 8, 9, 0, true, 3, 9},
    };
    for (const auto& c : cases) {
        // A new request per row, so fields that the table does not list keep their defaults.
        tDataObjectRequest r;
        r.protocol = c.protocol;
        r.role = c.role;
        r.sessionMode = c.mode;
        r.timingValue = c.timing;
        r.payloadLength = c.payload;
        r.callerStreamType = c.callerType;
        r.flagB = c.flagB;
        // The two extras differ so that the result shows which one was passed on. The roles in
        // this table take extraB.
        r.extraA = 0xA;
        r.extraB = 0xB;
        const tDataObjectChoice d = ChooseDataObject(r);
        EXPECT_EQ(d.isOutput, c.output) << c.name;
        EXPECT_EQ(d.kind, c.kind) << c.name;
        EXPECT_EQ(d.streamType, c.streamType) << c.name;
        EXPECT_EQ(d.extra, c.role == kRoleFlexRayPdus ? 0xAu : 0xBu) << c.name;
    }
}

TEST(DataObjectChoice, UnknownModeOrProtocolIsAnInternalError) {
    using namespace kelvrnpi;
    // Each pair is protocol, then mode. Modes 13 and 12 are unknown for protocol 0, while in the
    // middle pair the mode is valid and the protocol 3 is not.
    const std::pair<uint32_t, uint32_t> bad[] = {{0, 13}, {3, 7}, {0, 12}};
    for (const auto& [protocol, mode] : bad) {
        tDataObjectRequest r;
        r.protocol = protocol;
        r.sessionMode = mode;
        EXPECT_THROW(ChooseDataObject(r), nZOVURA000::cExceptionBase) << protocol << "/" << mode;
    }
}

// Binding an ECU replaces the low byte of the identifier with the source address, so 0x38FEF100
// with address 0x2A becomes 0x38FEF12A. This happens only for a per-frame output that has an
// address word with bit 29 set, the mark of an extended identifier. In the other cases the call
// succeeds without writing the property.
TEST_F(ZovuraFixture, J1939TransportPutsSourceAddressIntoExtendedIdentifier) {
    struct Case { const char* name; bool output; uint32_t role; uint16_t words; uint32_t word0; bool writes; };
    const Case cases[] = {
        {"extended output", true, kelvrnpi::kRolePerFrame, 1, 0x38FEF100u, true},
        {"standard output", true, kelvrnpi::kRolePerFrame, 1, 0x000007F1u, false},
        {"input", false, kelvrnpi::kRolePerFrame, 1, 0x38FEF100u, false},
        {"stream", true, kelvrnpi::kRoleStream, 1, 0x38FEF100u, false},
        {"no address words", true, kelvrnpi::kRolePerFrame, 0, 0x38FEF100u, false},
    };
    for (const auto& c : cases) {
        // The rows share one data object, so a property left by the first would look like a write
        // in the next.
        dob->props.clear();
        kelvrnpi::tMessageAddress address;
        address.wordCount = c.words;
        std::memcpy(address.data, &c.word0, 4);
        kelvrnpi::J1939ZovuraMessageTransport t(port, portStatus, dob, 1, c.output, 8, c.output ? 10 : 7, c.role,
                                                address);
        cEnsStatus s;
        // The source address is passed separately, so the call works without an ECU object.
        t.SetEcu(nullptr, 0x2A, s);
        EXPECT_TRUE(s.IsEmpty()) << c.name;
        // Uses count because indexing the map would insert the missing key.
        const bool wrote = dob->props.count(kelvrnpi::kDobPropJ1939Identifier) == 1;
        EXPECT_EQ(wrote, c.writes) << c.name;
        if (wrote) {
            EXPECT_EQ(dob->props[kelvrnpi::kDobPropJ1939Identifier], 0x38FEF12Au) << c.name;
            // The transport keeps the identifier as configured and changes only what it sends to
            // the data object.
            EXPECT_EQ(t.GetIdentifier(), c.word0) << c.name;  // kept unchanged
        }
    }
}

// What a J1939 frame output writes: every record carries the frame's
// identifier (its source address once an ECU is bound), whatever the record
// said; a stream's records keep theirs.
TEST_F(ZovuraFixture, J1939OutputsSendTheirFramesIdentifier) {
    struct Case {
        const char* name;
        uint32_t role;
        uint32_t word0;  // the address word: flags above bit 29
        bool ecu;
        std::vector<uint32_t> sent;  // per record written (0x123, 0x1ABCDE extended)
    };
    // In the first row bit 31 of the address word is dropped, so 0xB8FEF100 goes out as
    // 0x38FEF100. A standard identifier has no source address, so 0x7F1 stays as it is even with
    // an ECU bound.
    const Case cases[] = {
        {"extended frame", kelvrnpi::kRolePerFrame, 0xB8FEF100u, false, {0x38FEF100u, 0x38FEF100u}},
        {"extended frame with an ECU", kelvrnpi::kRolePerFrame, 0x38FEF100u, true, {0x38FEF12Au, 0x38FEF12Au}},
        {"standard frame", kelvrnpi::kRolePerFrame, 0x000007F1u, true, {0x7F1u, 0x7F1u}},
        {"stream", kelvrnpi::kRoleStream, 0x38FEF100u, false, {0x123u, 0x21ABCDEu}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Output is compared by size and offset, so each case starts with an empty data object.
        dob = std::make_shared<FakeDob>();
        dob->state = 3;
        dob->props[kelvrnpi::kDobPropOutputFreeBytes] = 4096;
        kelvrnpi::tMessageAddress address;
        address.wordCount = 1;
        std::memcpy(address.data, &c.word0, 4);
        kelvrnpi::J1939ZovuraMessageTransport t(port, portStatus, dob, 1, true, 8, 10, c.role, address);
        cEnsStatus s;
        t.SetQueueSize(24, 16, s);
        if (c.ecu) t.SetEcu(nullptr, 0x2A, s);
        // Two records of 24 bytes, each a 16-byte header and 8 payload bytes.
        std::vector<uint8_t> records(48, 0);
        // Both differ from the configured identifiers, so a record sent unchanged can be told from
        // one that was rewritten.
        const uint32_t ids[] = {0x123u, 0x21ABCDEu};
        for (size_t i = 0; i < 2; ++i) {
            std::memcpy(records.data() + 24 * i + kelvrnpi::kRawOffIdentifier, &ids[i], 4);
            records[24 * i + kelvrnpi::kRawOffLength] = 8;
        }
        t.WriteFrames(records.data(), static_cast<uint32_t>(records.size()), cTimeout(1.0), s);
        ASSERT_TRUE(s.IsNonFatal()) << std::hex << s.GetCode();
        // Rewriting changes identifiers only, never the amount of data. ASSERT also protects the
        // fixed offsets read below.
        ASSERT_EQ(dob->output.size(), records.size());
        for (size_t i = 0; i < 2; ++i) {
            uint32_t sent = 0;
            std::memcpy(&sent, dob->output.data() + 24 * i + kelvrnpi::kRawOffIdentifier, 4);
            EXPECT_EQ(sent, c.sent[i]) << "record " << i;
        }
        // A transmit-complete marker keeps its wait handle.
        dob->props[kelvrnpi::kDobPropOutputBytes] = 24;
        // With 24 bytes pending the wait has to queue a marker, which passes through the same
        // output as the frames. Its identifier field holds the wait handle; if it were replaced by
        // the frame's identifier, the marker would no longer name the event.
        t.WaitForTransmitComplete(cTimeout(1.0), s);
        ASSERT_EQ(dob->output.size(), records.size() + 24);
        uint32_t handle = 0;
        // The marker follows the 48 bytes of frames, so its header starts at that offset.
        std::memcpy(&handle, dob->output.data() + records.size() + kelvrnpi::kRawOffIdentifier, 4);
        EXPECT_EQ(handle, 77u);
    }
}

TEST_F(ZovuraFixture, J1939CommStateIsClearedOnlyWithBothPlaces) {
    kelvrnpi::tMessageAddress address;
    kelvrnpi::J1939ZovuraMessageTransport t(port, portStatus, dob, 1, false, 8, 7, 0, address);
    uint8_t buffer[16];
    std::memset(buffer, 0xAB, sizeof buffer);
    int32_t code = 5;
    // Of the 16 bytes offered only the first 8 are cleared. Byte 8 keeps its fill value, which
    // shows where the write ends.
    t.GetCommState(16, buffer, &code);
    EXPECT_EQ(code, 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(buffer[i], 0) << i;
    EXPECT_EQ(buffer[8], 0xAB);

    std::memset(buffer, 0xAB, sizeof buffer);
    code = 5;
    // One byte too few: the buffer is left alone but the code is still set to zero.
    t.GetCommState(15, buffer, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(buffer[0], 0xAB);  // too small: only the code
    code = 5;
    t.GetCommState(16, nullptr, &code);
    // Without a buffer not even the code is written, so it keeps the 5 set above.
    EXPECT_EQ(code, 5);
}

TEST_F(ZovuraFixture, CreatesItsDataObjectThroughThePortAndGivesItBack) {
    // Declared outside the inner block, so it outlives the transport that gives it back.
    FakeDob object;
    port->dobToHand = &object;
    kelvrnpi::tMessageAddress address;
    address.wordCount = 2;
    address.totalLength = 12;
    uint32_t streamType = 0;
    {
        // This constructor has the port create the data object and reports the chosen stream type
        // through the pointer. Leaving the block runs the destructor, which must return the object
        // to the port exactly once.
        ZovuraMessageTransport t(port, portStatus, 0, address, kelvrnpi::kRolePerFrame, 0xA, 1, &streamType, 0, 64, 7,
                                 0xB, 0);
        EXPECT_EQ(streamType, 9u);  // CAN queued input with more than 8 bytes
        EXPECT_FALSE(t.IsOutput());
        // The order is kind, stream type, flag A, extra: a queued input is kind 2, and the 64-byte
        // payload selects stream type 9.
        EXPECT_EQ(port->created, (std::vector<uint32_t>{2, 9, 1, 0xB}));
        EXPECT_EQ(port->createdAddress.wordCount, 2);
        EXPECT_TRUE(port->deleted.empty());
    }
    ASSERT_EQ(port->deleted.size(), 1u);
    EXPECT_EQ(port->deleted[0], &object);
    // Covers creation and deletion together, as the destructor has run by now.
    EXPECT_EQ(port->locks, port->unlocks);
}

TEST_F(ZovuraFixture, FailedCreationThrowsAndLeavesNothingBehind) {
    struct Case { const char* name; bool hand; int32_t code; bool internal; };
    // A null object without an error is an internal error, while a port error is passed on with
    // its own code. In the last case the port hands out an object along with the error.
    const Case cases[] = {{"null object", false, 0, true},
                          {"port error", false, kelvornErrInterfaceNotFound, false},
                          {"object with error", true, kelvornErrInterfaceNotFound, false}};
    for (const auto& c : cases) {
        FakeDob object;
        // Each case has its own port, so the deletions are counted separately.
        auto p = std::make_shared<FakePort>();
        p->dobToHand = c.hand ? &object : nullptr;
        p->createCode = c.code;
        uint32_t streamType = 0;
        try {
            ZovuraMessageTransport t(p, portStatus, 0, kelvrnpi::tMessageAddress{}, 0, 0, 0, &streamType, 0, 8, 7, 0, 0);
            ADD_FAILURE() << c.name;
        } catch (const nZOVURA000::cExceptionBase& e) {
            if (c.internal) {
                EXPECT_EQ(e.GetStatus().GetKind(), cEnsStatus::kKindInternal) << c.name;
            } else {
                EXPECT_EQ(e.GetStatus().GetCode(), c.code) << c.name;
            }
        }
        // A constructor that throws never gets its destructor run, so the constructor itself has
        // to return an object it already received. Without an object, nothing may be deleted.
        EXPECT_EQ(p->deleted.size(), c.hand ? 1u : 0u) << c.name;
    }
}
