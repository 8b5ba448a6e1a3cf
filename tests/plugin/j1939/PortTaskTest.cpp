// The J1939 port task over a device port whose data objects live in memory:
// the raw streams and the stack it makes for the first session and keeps for
// the others, the ECUs it finds or creates and offers, and the protocol
// transports of sessions on its stack.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "hwmanager/core/port/iDevPortEnsIF.h"
#include "kelvornStatus.h"
#include "plugin/j1939/J1939ProtocolMessageTransport.h"
#include "plugin/j1939/J1939Stack.h"
#include "plugin/j1939/c1939task.h"
#include "plugin/j1939/cDriverObj.h"
#include "plugin/j1939/cECU.h"
#include "plugin/j1939/cTask.h"
#include "plugin/j1939/iJ1939Session.h"
#include "plugin/support/NullDob.h"
#include "plugin/transport/DataObjectChoice.h"

namespace porttasktest {
namespace {

using kelvrnpi::c1939task;
using kelvrnpi::J1939ProtocolMessageTransport;

// Runs the port task against a port in memory whose data objects record what they are asked to do,
// so opened streams, sent claims and deletions can be checked after every step. The fixture holds
// the port and the task list; sessions enter through Attach, which finds or creates the task for a
// key, and leave through Detach. The stack lives from the first session to the last, so tests take
// it after attaching and detach their sessions at the end. Claims are written from another thread,
// which is why the records are locked and polled.
constexpr uint32_t kPortValue = 77;
// The low byte is left 0 for the claiming address: a claim of 0x80 is looked for as 0x18EEFF80.
constexpr uint32_t kClaimId = 0x18EEFF00u;

// A data object that keeps what is written to it.
class RecordingDob : public pitest::NullDob {
public:
    void Write(uint32_t size, const void* data, cEnsStatus&) override {
        const auto* bytes = static_cast<const uint8_t*>(data);
        std::lock_guard lock(mutex);
        // The bytes are copied under the lock, since the writer thread adds records while the test
        // thread goes through them in Identifiers.
        written.emplace_back(bytes, bytes + size);
    }
    void GetProperty(uint32_t, uint32_t size, void* value, uint32_t* returned, cEnsStatus&) override {
        // Every property is answered with 1048576, whatever was asked for, so an output looks as
        // if it had plenty of room. At most 4 bytes are copied, and fewer when the caller's buffer
        // is smaller.
        const uint32_t room = 1u << 20;  // free bytes of an output
        std::memcpy(value, &room, size < 4 ? size : 4);
        if (returned) *returned = 4;
    }
    void Start(cEnsStatus&, uint32_t) override { ++starts; }
    void GetState(uint32_t, uint32_t size, void* data, cEnsStatus&) override {
        // The state follows from the start count: 0 before the first Start and 3 from then on.
        // Nothing sets it back.
        const uint32_t state = starts > 0 ? 3 : 0;
        std::memcpy(data, &state, size < 4 ? size : 4);
    }
    // Identifiers of the records written so far.
    std::vector<uint32_t> Identifiers() {
        std::lock_guard lock(mutex);
        std::vector<uint32_t> ids;
        for (const auto& w : written) {
            uint32_t id = 0;
            // The identifier is read from bytes 8 to 11, so a record must have at least 12 bytes.
            // The mask then removes the three bits above the 29-bit identifier, so callers can
            // compare with plain identifiers.
            std::memcpy(&id, w.data() + 8, 4);
            ids.push_back(id & 0x1FFFFFFFu);
        }
        return ids;
    }

    uint32_t kind = 0;
    uint32_t streamType = 0;
    int32_t extra = 0;
    // A count instead of a flag, so that a test can tell one start from a repeated one.
    int starts = 0;
    std::mutex mutex;
    std::deque<std::vector<uint8_t>> written;
};

class MemoryPort : public iDevPortEnsIF {
public:
    uint32_t GetVersion() const override { return 0; }
    uint32_t GetConstant() const override { return 0; }
    // Keeps the creation arguments on the new object for the tests and hands out a plain pointer,
    // while ownership stays with dobs.
    void CreateDob(const kelvrnpi::tMessageAddress*, uint32_t objectType, uint32_t streamType, uint8_t, uint8_t,
                   int32_t extra, iDobEnsIF** object, cEnsStatus*) override {
        auto dob = std::make_unique<RecordingDob>();
        dob->kind = objectType;
        dob->streamType = streamType;
        dob->extra = extra;
        *object = dob.get();
        dobs.push_back(std::move(dob));
    }
    // Deleting is counted and nothing is freed, so pointers to the object stay valid and its
    // records can be read afterwards. As a result dobs.size() is the number of objects ever
    // created, not of those still open.
    void DeleteDob(iDobEnsIF*, cEnsStatus*) override { ++deleted; }
    void GetIco(iDobEnsIF** object, cEnsStatus*) override { *object = nullptr; }
    void ReleaseIco(cEnsStatus*) override {}
    // The lock is granted to everyone at once, so no test here can wait or fail on it.
    bool LockPort(uint32_t, cEnsStatus*) override { return true; }
    void UnlockPort(cEnsStatus*) override {}
    int32_t GetPortIndex() const override { return 0; }
    int32_t GetDeviceIndex() const override { return 0; }
    void UpdateFirmwareFromFile(uint32_t, const char*, cEnsStatus*) override {}
    const char* GetDeviceInterfaceName() override { return "memory"; }

    // The order is that of creation: for the first task, index 0 is the raw input and index 1 the
    // raw output. ClaimSent and the stream checks rely on it.
    std::vector<std::unique_ptr<RecordingDob>> dobs;
    int deleted = 0;
};

// A session that records the ECUs offered to it.
struct OfferedSession : kelvrnpi::iJ1939Session {
    void OnJ1939AddressClaimed(const char*, uint8_t address, const std::shared_ptr<qvJ1939::cECU>& ecu,
                               cEnsStatus*) override {
        // The stored shared pointer keeps the ECU alive for as long as the offer stays in the
        // list.
        offers.push_back({address, ecu});
    }
    std::vector<std::pair<uint8_t, std::shared_ptr<qvJ1939::cECU>>> offers;
};

class PortTask : public ::testing::Test {
protected:
    // The key decides which task is found, while the port object is the same for every key.
    // Sessions with different keys thus get different tasks whose data objects are all counted in
    // one MemoryPort.
    std::shared_ptr<c1939task> Attach(OfferedSession& session, int32_t key = 1) {
        cEnsStatus status;
        auto task = c1939task::FindOrCreateForPort(list, &session, key, port, kPortValue, status);
        EXPECT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
        return task;
    }
    void Detach(OfferedSession& session, const std::shared_ptr<c1939task>& task) {
        cEnsStatus status;
        c1939task::DetachSession(list, &session, task, status);
        EXPECT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
    }
    // Waits for the writer of the raw output to show a claim of `address`.
    bool ClaimSent(uint8_t address) {
        // Looks up to 2000 times with a pause of 1 ms, so a missing claim costs at least two
        // seconds before the answer is false. Records are not removed, so a claim sent earlier
        // counts too; use a new address for each claim to be proved.
        for (int turn = 0; turn < 2000; ++turn) {
            for (uint32_t id : port->dobs.at(1)->Identifiers())
                if (id == (kClaimId | address)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    std::shared_ptr<MemoryPort> port = std::make_shared<MemoryPort>();
    // Declared after port and so destroyed before it: tasks still in the list when a test ends go
    // while the fixture still holds its port.
    kelvrnpi::tPortTaskList list;
};

// Two sessions share key 1 and a third has key 2. Stack and streams of the shared task must
// outlive the first detach and go with the second, without touching the task of the third.
TEST_F(PortTask, TheFirstSessionMakesTheStreamsAndTheStackTheLastTakesThem) {
    OfferedSession first, second, stranger;
    const auto task = Attach(first);
    ASSERT_TRUE(task);
    ASSERT_EQ(port->dobs.size(), 2u);
    EXPECT_EQ(port->dobs[0]->kind, 2u);
    EXPECT_EQ(port->dobs[0]->streamType, 17u);
    EXPECT_EQ(port->dobs[1]->kind, 3u);
    EXPECT_EQ(port->dobs[1]->streamType, 1u);
    for (const auto& dob : port->dobs) {
        // The port value given to FindOrCreateForPort has to reach both streams, and each is
        // started exactly once.
        EXPECT_EQ(dob->extra, static_cast<int32_t>(kPortValue));
        EXPECT_EQ(dob->starts, 1);
    }
    const auto stack = task->GetStack();
    ASSERT_TRUE(stack);
    EXPECT_TRUE(stack->Tp.IsRunning());

    EXPECT_EQ(Attach(second), task);
    EXPECT_EQ(port->dobs.size(), 2u);
    EXPECT_NE(Attach(stranger, 2), task) << "another port, another task";
    EXPECT_EQ(list.Tasks.size(), 2u);

    cEnsStatus unknown;
    // The stranger belongs to the task of key 2, so this task does not know it: removal answers
    // false with an internal error and leaves the two real sessions in place.
    EXPECT_FALSE(task->RemoveSession(&stranger, unknown));
    EXPECT_EQ(unknown.GetKind(), cEnsStatus::kKindInternal);

    Detach(first, task);
    EXPECT_EQ(task->GetStack(), stack);
    EXPECT_EQ(port->deleted, 0);
    Detach(second, task);
    EXPECT_FALSE(task->GetStack());
    // The old stack is asked through the handle taken earlier, because GetStack gives none any
    // more.
    EXPECT_FALSE(stack->Tp.IsRunning());
    // Two and not more: the streams of the other task come from the same port and must still be
    // open.
    EXPECT_EQ(port->deleted, 2);
    ASSERT_EQ(list.Tasks.size(), 1u);
    Detach(stranger, list.Tasks.front());
    EXPECT_TRUE(list.Tasks.empty());
}

TEST_F(PortTask, AnAbortedLastSessionLeavesFreshStreamsToTheNextSession) {
    OfferedSession closing, next;
    const auto task = Attach(closing);
    cEnsStatus status;
    // The closing session is the only one, so the abort takes effect. It is detached only after
    // the next session has attached, which makes the end of one overlap with the start of the
    // other.
    c1939task::AbortIfLastSession(list, status, task);
    Attach(next);
    // Two streams from the first attach plus two new ones. The port keeps deleted objects in dobs,
    // so the two deletions do not lower the number.
    EXPECT_EQ(port->dobs.size(), 4u) << "new input and output streams";
    EXPECT_EQ(port->deleted, 2);
    Detach(closing, task);
    EXPECT_TRUE(task->GetStack()) << "the stack stays for the next session";
    Detach(next, task);
}

TEST_F(PortTask, EcusAreFoundByNameClaimedAndOffered) {
    OfferedSession caller, other;
    const auto task = Attach(caller);
    Attach(other);
    const auto stack = task->GetStack();

    // NAME 0 and no address: nothing to claim.
    cEnsStatus status;
    // Address 254 is the J1939 null address, held by a node that has none; the output must
    // therefore stay without records.
    const auto silent = c1939task::CreateEcu(stack, "silent", 254, 0, status);
    ASSERT_TRUE(silent);
    EXPECT_TRUE(port->dobs.at(1)->Identifiers().empty()) << "no claim sent";
    EXPECT_EQ(c1939task::FindEcu(stack, 0), silent);
    // The null name is refused before an ECU with NAME 5 comes into being. The count of 2 near the
    // end of the test confirms that nothing was left behind.
    EXPECT_FALSE(c1939task::CreateEcu(stack, nullptr, 0x80, 5, status));
    EXPECT_EQ(status.GetCode(), kelvornErrNullPointer);

    cEnsStatus claim;
    const auto ecu = task->GetOrCreateEcu(&caller, "", 0x80, 0x1234, claim);
    ASSERT_TRUE(ecu);
    EXPECT_TRUE(ClaimSent(0x80));
    ASSERT_EQ(caller.offers.size(), 1u);
    EXPECT_EQ(caller.offers[0].first, 0x80);
    EXPECT_EQ(caller.offers[0].second, ecu);
    EXPECT_TRUE(other.offers.empty()) << "an unnamed ECU goes to the caller only";

    // The same NAME 0x1234 comes with another address and from another session. The existing ECU
    // is returned and claims 0x81, and because a name is given now, both sessions are offered it:
    // the caller's count goes from 1 to 2, the other's from 0 to 1.
    const auto again = task->GetOrCreateEcu(&other, "engine", 0x81, 0x1234, claim);
    EXPECT_EQ(again, ecu) << "the NAME's ECU claims again";
    EXPECT_TRUE(ClaimSent(0x81));
    EXPECT_EQ(caller.offers.size(), 2u) << "a named ECU goes to every session";
    EXPECT_EQ(other.offers.size(), 1u);
    EXPECT_FALSE(claim.IsFatal());
    // The silent ECU and the one with NAME 0x1234; the second request for that NAME added none.
    EXPECT_EQ(stack->Ecus.size(), 2u);

    // Releases the ECUs held by the offers before the sessions leave and the stack is taken down.
    caller.offers.clear();
    other.offers.clear();
    Detach(caller, task);
    Detach(other, task);
}

TEST_F(PortTask, ProtocolTransportsRegisterADriverObjectForTheirLife) {
    OfferedSession session;
    const auto task = Attach(session);
    const auto stack = task->GetStack();
    const kelvrnpi::tMessageAddress noAddress{};
    struct tCase {
        uint32_t role, mode, streamType;
    };
    // For the stream role the mode picks the stream type: 6 gives 25 and 9 gives 9. Each transport
    // ends with its pass of the loop, so its driver object is gone before the two below are
    // counted.
    for (const tCase& c : {tCase{kelvrnpi::kRoleStream, 6, 25}, tCase{kelvrnpi::kRoleStream, 9, 9}}) {
        uint32_t streamType = 0;
        J1939ProtocolMessageTransport transport(port, std::make_shared<cEnsStatus>(), noAddress, c.role, &streamType, 0,
                                                1785, task, c.mode);
        EXPECT_EQ(streamType, c.streamType);
    }
    kelvrnpi::tMessageAddress frame{};
    // The first word is the 29-bit identifier with bit 29 set as well, 0x38FEF121. Three words are
    // filled, which is what wordCount tells, and 12 bytes are copied.
    const uint32_t words[3] = {0x18FEF121u | 0x20000000u, 0, 0};
    frame.wordCount = 3;
    std::memcpy(frame.data, words, sizeof words);
    frame.totalLength = 16;
    uint32_t streamType = 0;
    auto portStatus = std::make_shared<cEnsStatus>();
    {
        // The inner block bounds the life of both transports, so that the check after it can see
        // their driver objects leave the stack. With the per-frame role, mode 8 gives stream type
        // 2 and mode 7 gives 9.
        J1939ProtocolMessageTransport input(port, portStatus, frame, kelvrnpi::kRolePerFrame, &streamType, 1, 20, task,
                                            8);
        EXPECT_EQ(streamType, 2u) << "single point";
        J1939ProtocolMessageTransport queued(port, portStatus, frame, kelvrnpi::kRolePerFrame, &streamType, 1, 20,
                                             task, 7);
        EXPECT_EQ(streamType, 9u);
        EXPECT_EQ(stack->DriverObjs.size(), 2u);

        cEnsStatus status;
        queued.SetQueueSize(24, 100, status);
        // 100 records of 24 bytes make 2400 bytes. The free count is given in records again, so
        // the empty queue answers 100.
        EXPECT_EQ(queued.GetDriverObj()->Queue.GetCapacity(), 2400u);
        EXPECT_EQ(queued.GetFreeCount(status), 100u);
        EXPECT_FALSE(queued.HasData());
        EXPECT_TRUE(queued.IsProtocolTransport());
        EXPECT_FALSE(queued.IsStarted());
        queued.Start(status, 3, 0);
        EXPECT_TRUE(queued.IsStarted());

        // The failure is put straight into the driver object's state, as the transport protocol
        // would do, and read back through the transport. This shows that both use the same state.
        queued.GetDriverObj()->CommState.Record(kelvornErrJ1939TimeoutT3, 0xEF00, 0x21, 0x30, 1, 0);
        uint8_t detail[16] = {};
        int32_t code = 0;
        queued.GetCommState(sizeof detail, detail, &code);
        EXPECT_EQ(code, kelvornErrJ1939TimeoutT3);
        queued.GetCommState(sizeof detail, detail, &code);
        EXPECT_EQ(code, 0) << "handed out once";

        cEnsStatus handle;
        // A protocol transport has no handle to give: it returns all bits set and an internal
        // error.
        EXPECT_EQ(static_cast<uint32_t>(queued.GetObjectHandle(handle)), 0xFFFFFFFFu);
        EXPECT_EQ(handle.GetKind(), cEnsStatus::kKindInternal);
        // The two objects are the raw streams of the task; the transports share those instead of
        // opening more.
        EXPECT_EQ(port->dobs.size(), 2u) << "no data object of its own";
    }
    EXPECT_TRUE(stack->DriverObjs.empty());
    // The failed handle request reported to its own status, so the status shared by the port must
    // still be without a fatal error.
    EXPECT_FALSE(portStatus->IsFatal());
    Detach(session, task);
}

}  // namespace
}  // namespace porttasktest
