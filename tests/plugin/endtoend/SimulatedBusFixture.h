#pragma once
// End-to-end fixture through the public API on a simulated system.
//
// A test program that links `kel_test_simulated_bus` re-executes itself once
// under a fresh KELVORN_SYSROOT (the libraries fix their folders while they
// load) and removes that root when it ends. The fixture then lays out one
// simulated CAN board with two ports wired to one bus ("CAN1", "CAN2"), and
// on request a LIN board with two ports on a bus of its own ("LIN1",
// "LIN2"), a FlexRay board likewise ("FlexRay1", "FlexRay2") and an
// automotive-Ethernet board with its two ports wired to each other
// ("ENET1", "ENET2"). The boards
// live for the whole program, like the API's driver manager; sessions
// opened through `Open` are cleared after each test.
//
//   class MyTest : public e2etest::SimulatedBusFixture {};
//   TEST_F(MyTest, Moves) {
//       const tSessionRef out = Open(":memory:", "", "", "CAN1", qvMode_FrameOutStream);
//       ...
//   }
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kelvorn.h"

namespace e2etest {

// Names of the simulated boards and buses.
inline constexpr const char kCanBoard[] = "e2e-can";
inline constexpr const char kLinBoard[] = "e2e-lin";
inline constexpr const char kCanBus[] = "e2e-can-bus";
inline constexpr const char kLinBus[] = "e2e-lin-bus";
inline constexpr const char kFlexRayBoard[] = "e2e-flexray";
inline constexpr const char kFlexRayBus[] = "e2e-flexray-bus";
inline constexpr const char kEthernetBoard[] = "e2e-ae";
inline constexpr const char kEthernetBus[] = "e2e-ae-bus";

// Raw frame types of the public frame buffer.
inline constexpr uint8_t kTypeCan = 0x00;
inline constexpr uint8_t kTypeCanRemote = 0x01;
inline constexpr uint8_t kTypeCanFd = 0x10;
inline constexpr uint8_t kTypeCanFdBrs = 0x18;
inline constexpr uint8_t kTypeLin = 0x40;
inline constexpr uint8_t kTypeJ1939 = 0xC0;
inline constexpr uint32_t kExtendedId = 0x20000000u;

// One frame of the public frame buffer: 16-byte header (time stamp,
// identifier, type, flags, info, payload length), payload padded to 8 bytes.
struct tFrame {
    uint64_t timestamp = 0;
    uint32_t identifier = 0;
    uint8_t type = kTypeCan;
    uint8_t flags = 0;
    uint8_t info = 0;
    std::vector<uint8_t> payload;
};

// Bytes of frames laid back to back.
std::vector<uint8_t> Pack(const std::vector<tFrame>& frames);
// Frames of a buffer; a damaged buffer fails the current test and answers
// what was read before the damage.
std::vector<tFrame> Unpack(const uint8_t* buffer, uint32_t size);
// Bytes one frame of `payloadLength` bytes takes (24 at least).
uint32_t FrameSize(uint32_t payloadLength);
// A payload of `length` bytes, each different, starting at `seed`.
std::vector<uint8_t> Pattern(uint32_t length, uint8_t seed);

// The public status text of a code, for messages.
std::string StatusText(tApiStatus status);

// Holds a simulated board's output frames in their queues (as a transmit
// side running late would) while it lives.
class TransmitPause {
public:
    explicit TransmitPause(std::string board);
    ~TransmitPause();
    TransmitPause(const TransmitPause&) = delete;
    TransmitPause& operator=(const TransmitPause&) = delete;

private:
    std::string m_board;
};

// An in-memory database of one cluster with `frames` frames "P0", "P1", ...
// of identifiers `firstIdentifier` + `step` * n, while it lives; programs
// forked meanwhile have it too:
//   kLin    "LinBus" at 19200 bit/s, frames of 8 bytes
//   kCanFd  "FdBus", 500 kbit/s and 2 Mbit/s with bit-rate switching,
//           frames of 64 bytes
//   kJ1939  "J1939Bus" at 500 kbit/s, extended frames of 8 bytes
// Every in-memory session takes the only cluster of such a database, those
// of ":memory:" too: it is meant for the time sessions of its bus are made.
enum class InMemoryBus { kLin, kCanFd, kJ1939 };
class InMemoryCluster {
public:
    InMemoryCluster(InMemoryBus bus, int frames, uint32_t firstIdentifier, uint32_t step = 1);
    ~InMemoryCluster();
    InMemoryCluster(const InMemoryCluster&) = delete;
    InMemoryCluster& operator=(const InMemoryCluster&) = delete;

    static const char* NameOf(InMemoryBus bus);
    // Another bit rate for the cluster (in a forked program: for it alone);
    // false when refused.
    bool SetBaudRate(uint32_t rate);

private:
    uint32_t m_database = 0;
    uint32_t m_cluster = 0;
};

class SimulatedBusFixture : public ::testing::Test {
public:
    // The simulated root of this program.
    static const std::string& Root();

protected:
    void SetUp() override;
    void TearDown() override;

    // Creates a session; the test fails (and 0 is answered) when creation
    // does not succeed. Cleared after the test.
    tSessionRef Open(const std::string& database, const std::string& cluster, const std::string& list,
                     const std::string& interfaceName, uint32_t mode);
    // Creates a session and answers the API status; cleared after the test
    // when created.
    tApiStatus TryOpen(const std::string& database, const std::string& cluster, const std::string& list,
                       const std::string& interfaceName, uint32_t mode, tSessionRef* session);
    // Clears a session now (it is not cleared again after the test).
    tApiStatus Close(tSessionRef session);

    // Adds the LIN board on first use.
    static void UseLinBoard();
    // Adds the FlexRay board ("FlexRay1", "FlexRay2" on one bus) on first use.
    static void UseFlexRayBoard();
    // Adds the automotive-Ethernet board ("ENET1", "ENET2", wired port to
    // port) on first use.
    static void UseEthernetBoard();

    // A database file written into this program's simulated root; answers
    // its path (usable as the database name of a session).
    static std::string WriteDatabase(const std::string& fileName, const std::string& content);
    // A DBC with one CAN cluster of the given frames (identifier, name,
    // payload length, extended), baud rate 500000.
    struct tDbcFrame {
        uint32_t identifier;
        std::string name;
        uint32_t payloadLength;
        bool extended = false;
    };
    static std::string WriteDbc(const std::string& fileName, const std::vector<tDbcFrame>& frames);

    // Frames counted by the simulated board's port (0-based), for checks
    // that something really went over the bus.
    static uint64_t FramesTransmitted(const std::string& board, uint32_t port);
    static uint64_t FramesReceived(const std::string& board, uint32_t port);

private:
    std::vector<tSessionRef> m_sessions;
};

}  // namespace e2etest
