#pragma once
// J1939 sessions through the public API on the simulated CAN bus: J1939
// message records, session properties, address claims, and a recorder of
// the wire (a ":subordinate:" input stream on each port).
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "support/SharedData.h"
#include "support/Wait.h"
#include "tests/plugin/endtoend/SimulatedBusFixture.h"

namespace j1939e2e {

using e2etest::SimulatedBusFixture;

using e2etest::kTypeJ1939;
inline constexpr uint32_t kStateJ1939 = 0x00130040;

// A record of the public frame buffer; J1939 records (type 0xC0) carry
// payload lengths of 11 bits.
struct tRecord {
    uint64_t timestamp = 0;
    uint32_t identifier = 0;
    uint8_t type = 0;
    std::vector<uint8_t> payload;
};

std::vector<uint8_t> PackRecords(const std::vector<tRecord>& records);
// Records of a buffer; a damaged buffer fails the current test.
std::vector<tRecord> UnpackRecords(const uint8_t* buffer, uint32_t size);
// A J1939 message record (type 0xC0) with a 29-bit identifier.
tRecord J1939Message(uint32_t id29, std::vector<uint8_t> payload);
// A classic 29-bit frame.
tRecord Frame29(uint32_t id29, std::vector<uint8_t> payload);
// Bytes 0, 1, 2, ... modulo 251.
std::vector<uint8_t> Counting(uint32_t length);

// One frame seen on the bus: the port that received it (1 or 2) and its record.
struct tWireFrame {
    uint32_t port = 0;
    tRecord record;
};

// "identifier b0 b1 ..." with the 29-bit identifier in 8 hex digits, upper case.
std::string WireLine(const tRecord& record);

class J1939SessionFixture : public SimulatedBusFixture {
protected:
    void SetU32(uint32_t session, uint32_t id, uint32_t value);
    void SetU64(uint32_t session, uint32_t id, uint64_t value);
    void SetDouble(uint32_t session, uint32_t id, double value);
    uint32_t GetAddress(uint32_t session);
    // Sets the NAME and the address and waits until the address is claimed
    // (read back as `expected`, by default the address itself).
    void Claim(uint32_t session, uint64_t name, uint32_t address, int expected = -1);
    // Reads records until `count` arrived or the wait timed out (by default
    // the generous wait; a short one only to take what is there).
    std::vector<tRecord> ReadRecords(uint32_t session, size_t count,
                                     std::chrono::milliseconds timeout = keltest::kWaitTimeout);
    // The J1939 state of a session: the fault read with qvReadState.
    int32_t ReadFault(uint32_t session);
    void Write(uint32_t session, const std::vector<tRecord>& records);

    // The wire recorder: subordinate input streams on both ports.
    void StartRecorder();
    // Everything both ports received so far, merged by time stamp.
    std::vector<tWireFrame> TakeWire();
    // The recorder's session of CAN1 (0) or CAN2 (1), for reads of one's own.
    uint32_t Recorder(uint32_t index) const { return m_recorder[index]; }

    // Sessions on the J1939 special database.
    uint32_t OpenJ1939(const std::string& interfaceName, uint32_t mode);
    // A J1939 database of two frames from 0x21: "Long" (PGN 0xFEF1, 20
    // bytes) and "Short" (PGN 0xFEF2, 8 bytes), ECU "NODE" (preferred
    // address 66, NAME 77); sessions on it, started.
    static const std::string& J1939Database();
    uint32_t OpenFrames(const char* list, const char* interfaceName, uint32_t mode);

private:
    uint32_t m_recorder[2] = {0, 0};
    std::vector<tWireFrame> m_wire;
};

// tshark's ISOBUS dissector over the frames, written as a SocketCAN capture
// into `folder`: one row of the given fields per frame. The test is skipped
// when tshark is missing (failed when KELVORN_REQUIRE_SHARED=1).
bool TsharkPresent();
std::vector<std::vector<std::string>> DecodeWithTshark(const std::vector<tWireFrame>& wire, const std::string& folder,
                                                       const std::vector<std::string>& fields);

}  // namespace j1939e2e

#define KEL_REQUIRE_TSHARK()                                                                  \
    do {                                                                                      \
        if (!j1939e2e::TsharkPresent()) {                                                     \
            if (keltest::sharedDataRequired()) FAIL() << "tshark is missing (see scripts/setup-deps)"; \
            GTEST_SKIP() << "tshark is missing (see scripts/setup-deps): wire not decoded";   \
        }                                                                                     \
    } while (0)
