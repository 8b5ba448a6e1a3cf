// LIN interface objects configure and run the ports of a simulated LIN board
// (master on port 0, slave on port 1, one bus); frames then move between
// them and the schedule state is taken by the hardware.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/Wait.h"
#include "hwmanager/core/apal/tDeviceInterfaceIterator.h"
#include "hwmanager/core/dob/cDobMaker.h"
#include "hwmanager/support/AccessorDevice.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "plugin/interfaces/IcoIds.h"
#include "plugin/interfaces/cIcoLin.h"
#include "simulation/kerneldriver/SimSystem.h"
#include "support/TestSupport.h"
#include "tests/hwmanager/simulated/SimulatedBoardFixture.h"
#include "tests/plugin/hwaccess/FakeHardware.h"
#include "tests/plugin/interfaces/FakeDatabase.h"

namespace {

using namespace kelvrnpi;

// Keys under which SetUp stores the LIN description in the fake database. The cluster refers to
// the frame and the schedule, the schedule to its entry, and the entry back to the same frame, so
// a changed key has to be changed in all of these links.
constexpr uint32_t kCluster = 0x00400001;
constexpr uint32_t kFrame = 0x00500001;
constexpr uint32_t kSchedule = 0x00600001;
constexpr uint32_t kEntry = 0x00700001;
constexpr uint32_t kModeFrameInStream = 6;
constexpr uint32_t kModeFrameOutStream = 9;
// Event condition handed to WaitForEvent. The tests see it time out before Start and hold
// afterwards.
constexpr uint32_t kWaitRunning = 0x8002;

// Fixture that joins a two-port simulated board to cIcoLin objects. SetUp opens the board and
// collects one hardware interface per port, then describes a cluster in the fake database; MakeIco
// builds a session from both, and Started adds data objects on the same hardware. The vectors
// makers and hardware are indexed by port number, so they must be filled in port order.
class LinSimulatedBoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        env = std::make_unique<keltest::ScopedEnv>("KELVORN_SYSROOT", dir.path());
        system = std::make_unique<kelsim::cSimSystem>(dir.path());
        keltest::CreateTwoPortBoard(*system, "lin", "lin0", "linbus", board, interfacePath);
        // A fatal assertion inside the helper returns from the helper alone, so SetUp has to stop
        // here itself before it uses an interface path that was not filled.
        if (HasFatalFailure()) return;

        cEnsStatus status;
        device.Open(interfacePath.text, status);
        device.accessor->LoadDeviceApplication(status);
        for (int32_t port = 0; port < 2; ++port) {
            device.accessor->OpenPortApplication(port, 0, status);
            makers.push_back(std::make_unique<cDobMaker>(&device, port, status));
            cIcoU* ico = makers.back()->GetIco(status);
            ASSERT_NE(ico, nullptr);
            // The deleter does nothing because the interface belongs to its maker: TearDown gives
            // it back with ReleaseIco, and a deleting shared_ptr would release it a second time.
            hardware.emplace_back(ico, [](iDobEnsIF*) {});
        }
        ASSERT_FALSE(status.IsFatal()) << std::hex << status.GetCode();

        // One LIN cluster at 19200 bit/s: frame 0x21 (4 bytes, enhanced
        // checksum) sent every 10 ms by the only schedule.
        db->Set(kCluster, qvPropClst_BaudRate, uint32_t{19200});
        // Times are stored in seconds. This tick of 0.001 s is read back from the board as 1000,
        // in microseconds.
        db->Set(kCluster, qvPropClst_LINTick, 0.001);
        db->SetRefs(kCluster, qvPropClst_FrmRefs, {kFrame});
        db->SetRefs(kCluster, qvPropClst_LINSchedules, {kSchedule});
        std::vector<uint8_t> record(104, 0);
        // Pairs of byte offset and 32-bit value, copied into an otherwise zero layout record. The
        // last pair fills bytes 100 to 103, which is why the record needs 104 bytes.
        const uint32_t fields[][2] = {{0, 2}, {8, 0x21}, {24, 4}, {100, 1}};
        for (const auto& f : fields) std::memcpy(record.data() + f[0], &f[1], 4);
        db->values[{kFrame, qvPropInternalFrm_LayoutRecord}] = record;
        db->SetText(kSchedule, qvPropLINSched_Name, "Main");
        db->Set(kSchedule, qvPropLINSched_RunMode, uint32_t{0});
        db->SetRefs(kSchedule, qvPropLINSched_Entries, {kEntry});
        db->Set(kEntry, qvPropLINSchedEntry_Type, uint32_t{0});
        // The slot length in seconds; GetSlotTime later reports it as 10000 microseconds.
        db->Set(kEntry, qvPropLINSchedEntry_Delay, 0.010);
        db->SetRefs(kEntry, qvPropLINSchedEntry_Frames, {kFrame});
    }

    // Takes things down in reverse order of use: data objects are deleted through their makers,
    // then the interface objects and the shared hardware pointers go, and last the makers release
    // the interfaces behind those pointers. GoogleTest also calls this after a fatal failure in
    // SetUp, so the loops must cope with vectors that are empty or partly filled.
    void TearDown() override {
        for (auto& [port, dob] : created) {
            cEnsStatus status;
            dob->Stop(status, 0);
            makers[port]->DeleteDob(dob, status);
        }
        created.clear();
        icos.clear();
        hardware.clear();
        for (auto& maker : makers) {
            cEnsStatus status;
            maker->ReleaseIco(status);
        }
        makers.clear();
    }

    // Creates a session on the port's hardware; the constructor already reads the database and
    // reports through status, so database changes must come before the call. The returned pointer
    // stays owned by icos and is valid until TearDown. Several sessions may be made for one port,
    // and they share its hardware interface.
    cIcoLin* MakeIco(int32_t port, uint32_t mode, cEnsStatus& status, uint32_t cluster = kCluster) {
        icos.push_back(std::make_unique<cIcoLin>(devicePort, hardware[port], db, cluster, false, mode, &status));
        return icos.back().get();
    }

    // Asks the board's interface directly, past cIcoLin, so a test sees what the hardware holds
    // and not what a session remembers. A failed read marks the test as failed but still returns;
    // returned, if given, receives the byte count the board reported.
    uint32_t HardwareWord(int32_t port, uint32_t id, uint32_t* returned = nullptr) {
        uint32_t value = 0;
        uint32_t size = 0;
        cEnsStatus status;
        hardware[port]->GetProperty(id, sizeof value, &value, &size, status);
        EXPECT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
        if (returned) *returned = size;
        return value;
    }

    // A committed, started data object of the port.
    iDobEnsIF* Started(int32_t port, uint32_t objectType, uint32_t streamType) {
        cEnsStatus status;
        const tMessageAddress blob;
        iDobEnsIF* dob = makers[port]->CreateDob(&blob, objectType, streamType, 0, 0,
                                                 hardware[port]->GetObjectHandle(), status);
        EXPECT_NE(dob, nullptr);
        // The explicit return is needed because GoogleTest's ASSERT macros work only in functions
        // returning void. Callers have to check for null.
        if (!dob) return nullptr;
        dob->Commit(status);
        dob->Start(status, 0);
        EXPECT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
        // Recorded even if Commit or Start reported an error, so that TearDown still stops and
        // deletes the object.
        created.push_back({port, dob});
        return dob;
    }

    // Members are destroyed in reverse order of declaration, so the directory outlives the
    // environment setting and the simulated system that use its path.
    keltest::TempDir dir;
    std::unique_ptr<keltest::ScopedEnv> env;
    std::unique_ptr<kelsim::cSimSystem> system;
    kelsim::tBoardInfo board;
    nKELAPAL000::tInterfacePath interfacePath;
    keltest::AccessorDevice device;
    std::vector<std::unique_ptr<cDobMaker>> makers;
    std::vector<std::shared_ptr<iDobEnsIF>> hardware;
    std::vector<std::unique_ptr<cIcoLin>> icos;
    std::vector<std::pair<int32_t, iDobEnsIF*>> created;
    // Shared by all sessions of a test; its lockDepth shows whether their lock and unlock calls
    // balance.
    std::shared_ptr<keltest::FakePort> devicePort = std::make_shared<keltest::FakePort>();
    std::shared_ptr<keltest::FakeDatabase> db = std::make_shared<keltest::FakeDatabase>();
};

TEST_F(LinSimulatedBoardTest, MasterConfiguresTheBoardPortAndFramesReachTheSlave) {
    cEnsStatus status;
    cIcoLin* master = MakeIco(0, kModeFrameOutStream, status);
    cIcoLin* slave = MakeIco(1, kModeFrameInStream, status);
    ASSERT_FALSE(status.IsFatal()) << std::hex << status.GetCode();

    // The board keeps what the master session configured.
    uint32_t returned = 0;
    // The interface record property answers with the bare baud rate, a single 4-byte word.
    EXPECT_EQ(HardwareWord(0, kInterfaceRecordPropertyId, &returned), 19200u);
    EXPECT_EQ(returned, 4u);
    EXPECT_EQ(HardwareWord(0, qvPropClst_BaudRate), 19200u);
    EXPECT_EQ(HardwareWord(0, kHwLinTick), 1000u);
    // The table word packs the frame: identifier in the low bits, length from bit 8, and a one at
    // bit 12. For 0x21 with 4 bytes that gives 0x21 + 0x400 + 0x1000 = 0x1421.
    EXPECT_EQ(HardwareWord(0, kHwLinFrameTable), 0x21u | (4u << 8) | (1u << 12));
    EXPECT_TRUE(master->IsMaster(&status));
    EXPECT_FALSE(slave->IsMaster(&status));
    EXPECT_EQ(master->GetSlotTime(0x21), 10000u);

    EXPECT_EQ(master->GetInterfaceState(&status), 0u);
    master->Start(&status);
    slave->Start(&status);
    ASSERT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
    // The state was 0 before Start; a value above 2 is what these tests take as running.
    EXPECT_GT(master->GetInterfaceState(&status), 2u);
    EXPECT_GT(slave->GetInterfaceState(&status), 2u);

    // The receiving object is started first, so it is already running when the master's frame goes
    // out.
    iDobEnsIF* input = Started(1, 5, 1);
    iDobEnsIF* output = Started(0, 3, 1);
    ASSERT_TRUE(input && output);
    // One raw record: a 16-byte header with the identifier at byte 8, flags at 12 and payload
    // length at 15, then 8 payload bytes of which the first 4 are used.
    std::vector<uint8_t> frame(24, 0);
    const uint32_t identifier = 0x21;
    std::memcpy(frame.data() + 8, &identifier, 4);
    frame[12] = 0x40;  // LIN frame
    frame[15] = 4;
    const uint8_t payload[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    std::memcpy(frame.data() + 16, payload, 4);
    output->Write(static_cast<uint32_t>(frame.size()), frame.data(), status);
    ASSERT_FALSE(status.IsFatal()) << std::hex << status.GetCode();

    std::vector<uint8_t> buffer(96);
    uint32_t size = 0, count = 0;
    // The frame takes its time on the bus.
    keltest::waitFor([&] {
        // Room for four 24-byte records although one is expected, so an extra frame would show up
        // as a count above 1. A fatal status ends the polling early.
        input->Read(static_cast<uint32_t>(buffer.size()), &size, buffer.data(), status, 4, &count);
        return count != 0 || status.IsFatal();
    });
    ASSERT_EQ(count, 1u);
    uint32_t received = 0;
    std::memcpy(&received, buffer.data() + 8, 4);
    EXPECT_EQ(received, identifier);
    EXPECT_EQ(std::memcmp(buffer.data() + 16, payload, 4), 0);

    // The master's schedule state goes to the board.
    const uint32_t schedule = 0;
    // Index 0 is the only schedule of the cluster.
    master->WriteState(kStateLinSchedule, sizeof schedule, &schedule, &status);
    EXPECT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
    EXPECT_EQ(master->GetCurrentSchedule(), 0u);
    EXPECT_EQ(master->GetSlotTime(0x21), 10000u);
}

TEST_F(LinSimulatedBoardTest, LaterSessionsOnARunningPortOnlyCheckTheRate) {
    cEnsStatus status;
    cIcoLin* master = MakeIco(0, kModeFrameOutStream, status);
    master->Start(&status);
    ASSERT_FALSE(status.IsFatal()) << std::hex << status.GetCode();

    cEnsStatus same;
    MakeIco(0, kModeFrameOutStream, same);
    EXPECT_TRUE(same.IsEmpty()) << std::hex << same.GetCode();

    // The first session has already put 19200 on the running port, so the next one finds a
    // database rate that differs from the board's and must fail without touching it.
    db->Set(kCluster, qvPropClst_BaudRate, uint32_t{9600});
    cEnsStatus other;
    MakeIco(0, kModeFrameInStream, other);
    EXPECT_EQ(other.GetCode(), kelvornErrInterfaceConfigConflict);
    EXPECT_EQ(HardwareWord(0, kInterfaceRecordPropertyId), 19200u);

    // The board refuses a new interface record while the port runs.
    const uint32_t rate = 9600;
    cEnsStatus refused;
    // Written straight to the hardware interface, so the refusal carries the driver's own code and
    // not the conflict code a session reports.
    hardware[0]->SetProperty(kInterfaceRecordPropertyId, sizeof rate, &rate, refused, kHwFlag);
    EXPECT_EQ(refused.GetCode(), kelvornDriverErrLockedWhileRunning);
}

TEST_F(LinSimulatedBoardTest, InterfaceEventWaitsWithZeroFiniteAndInfiniteTimeouts) {
    cEnsStatus status;
    cIcoLin* master = MakeIco(0, kModeFrameOutStream, status);
    ASSERT_FALSE(status.IsFatal());

    cEnsStatus notRunning;
    // Nothing has been started, so the finite wait has to run out its 50 ms and end in an error.
    master->WaitForEvent(kWaitRunning, cTimeout(0.05), &notRunning);
    EXPECT_TRUE(notRunning.IsFatal());
    cEnsStatus zero;
    master->WaitForEvent(kWaitRunning, cTimeout(0.0), &zero);
    EXPECT_EQ(zero.GetCode(), kelvornErrTimeout);  // the board tells at once that it does not run

    master->Start(&status);
    ASSERT_FALSE(status.IsFatal());
    // Zero, finite and, as a negative value, infinite. The condition already holds, so even the
    // infinite wait returns.
    for (double seconds : {0.0, 1.0, -1.0}) {
        cEnsStatus running;
        master->WaitForEvent(kWaitRunning, cTimeout(seconds), &running);
        EXPECT_TRUE(running.IsEmpty()) << seconds << ": " << std::hex << running.GetCode();
    }
    EXPECT_EQ(devicePort->lockDepth, 0);  // each wait gave the transaction back as it found it
}

TEST_F(LinSimulatedBoardTest, ReleasingTheEventReferenceEndsAnInfiniteWaitFromAnotherThread) {
    cEnsStatus status;
    cIcoLin* master = MakeIco(0, kModeFrameOutStream, status);
    ASSERT_FALSE(status.IsFatal());
    std::atomic<bool> ended{false};
    cEnsStatus waited;
    // The thread works on locals of the test by reference, so it must be joined before they go out
    // of scope.
    std::thread waiter([&] {
        master->WaitForEvent(kWaitRunning, cTimeout(-1), &waited);
        ended = true;
    });
    // Release until the waiting thread has published its reference and the
    // board ended the wait.
    for (int attempt = 0; attempt < 500 && !ended; ++attempt) {
        cEnsStatus released;
        master->ReleaseEventRef(&released);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!ended) {
        master->Start(&status);  // lets the wait end so the thread can be joined
    }
    waiter.join();
    EXPECT_TRUE(ended);
    // After the join, ended is true on both routes, so the state has to tell them apart: Start
    // runs only in the fallback above and would have raised the state beyond 2.
    EXPECT_FALSE(master->GetInterfaceState(&status) > 2) << "the wait ended by the release, not by the start";
}

}  // namespace
