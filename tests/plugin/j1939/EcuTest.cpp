// Address claiming: the lazy claim, contention won and lost, the cannot-claim
// notice, requests for the claim and the random address generator.
#include <gtest/gtest.h>

#include "kelvornStatus.h"
#include "plugin/j1939/cECU.h"
#include "support/StackFixture.h"

namespace j1939test {
namespace {

using qvJ1939::cECU;

// The low four bytes go out as 78 56 34 12 in the expected claims. Bit 63 is clear here, so an ECU
// with this NAME keeps to its one address; with kCapable set the last byte reads 80 and the ECU
// may move to another address.
constexpr uint64_t kName = 0x0000000012345678ull;
constexpr uint64_t kCapable = 1ull << 63;

// Least significant byte first, the order a NAME has on the bus: 0x12345678 becomes 78 56 34 12 00
// 00 00 00.
std::array<uint8_t, 8> NameBytes(uint64_t name) {
    std::array<uint8_t, 8> bytes;
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(name >> (8 * i));
    return bytes;
}

// The destination goes into bits 8 to 15 and the claimed address into the low byte, so address
// 0x21 with the default destination gives 0x18EEFF21, a claim to everyone.
tBusFrame ClaimFrom(uint8_t address, uint64_t name, uint8_t destination = 0xFF) {
    return Frame29(0x18EE0000u | destination << 8 | address, NameBytes(name));
}

// Each ECU a test makes reports to m_listener, an input on the same node. Tests therefore check
// two sides of a claim: the frames in the bus trace and the communication state taken from the
// listener.
class J1939Ecu : public ::testing::Test {
protected:
    void SetUp() override {
        // The generator's state outlives a single test, and the expected address 144 is its first
        // draw after a reset.
        qvJ1939::ResetClaimRandomState();
        m_node = AddNode(m_bus);
        m_listener = MakeDriverObj(m_node, false, qvJ1939::kKindQueued, 0x18FEEC00u);
    }
    std::shared_ptr<cECU> MakeEcu(uint64_t name) {
        auto ecu = std::make_shared<cECU>("engine", m_node.Task);
        ecu->SetName(name);
        m_node.Task->AddEcu(ecu);
        ecu->AddListener(m_listener.get());
        return ecu;
    }
    std::vector<std::string> Claims() {
        std::vector<std::string> lines;
        for (const auto& entry : m_bus.Trace()) {
            // Bits 16 to 23 of a claim's identifier are 0xEE. Frames from the peer are left out,
            // so the claims a test injects do not count as ours.
            if (((entry.Frame.Id >> 16) & 0xFF) == 0xEE && !entry.FromPeer) {
                lines.push_back(FormatTraceLine(entry));
            }
        }
        return lines;
    }

    cTestBus m_bus;
    tNode m_node;
    std::shared_ptr<qvJ1939::cDriverObj> m_listener;
};

TEST_F(J1939Ecu, ClaimBecomesCurrentAfter300Ms) {
    auto ecu = MakeEcu(kName);
    EXPECT_EQ(ecu->GetAddress(), 254);
    EXPECT_EQ(ecu->StartClaim(0x21, true), 0);
    EXPECT_EQ(ecu->GetClaimAddress(), 0x21);
    // The claim frame leaves at time 0, but the address stays 254 through 299 ms and changes with
    // the 300th.
    m_bus.Run(299);
    EXPECT_EQ(ecu->GetAddress(), 254);
    m_bus.Run(1);
    EXPECT_EQ(ecu->GetAddress(), 0x21);
    EXPECT_EQ(Claims(), (std::vector<std::string>{"0 18EEFF21 78 56 34 12 00 00 00 00"}));
    EXPECT_EQ(ecu->StartClaim(0x21, true), 0);
}

TEST_F(J1939Ecu, ClaimWithoutWaitIsCurrentAtOnce) {
    auto ecu = MakeEcu(0x0102030405060708ull);
    EXPECT_EQ(ecu->StartClaim(0x21, false), 0);
    EXPECT_EQ(ecu->GetAddress(), 0x21);
    ASSERT_EQ(m_bus.Trace().size(), 1u);
    // The trace holds the 29-bit identifier with 0x20000000 added: 0x18EEFF21 becomes 0x38EEFF21.
    // The formatted line below shows the same frame without that bit.
    EXPECT_EQ(m_bus.Trace()[0].Frame.Id, 0x38EEFF21u);
    EXPECT_EQ(Claims(), (std::vector<std::string>{"0 18EEFF21 08 07 06 05 04 03 02 01"}));
}

TEST_F(J1939Ecu, ContentionWonAndLost) {
    // The lower NAME wins an address. The expected address and the claim's last identifier byte
    // must agree: 144 is 0x90, and 254 is 0xFE, the source of a cannot-claim notice.
    struct tCase {
        const char* what;
        uint64_t ours;
        uint64_t theirs;
        uint8_t addressAfter;
        const char* lastClaim;
        int32_t comm;
    } cases[] = {
        {"their NAME higher: we claim again", kName, kName + 1, 0x21, "18EEFF21 78 56 34 12 00 00 00 00", 0},
        {"equal NAME: a capable ECU moves to a random address", kCapable | kName, kCapable | kName, 144,
         "18EEFF90 78 56 34 12 00 00 00 80", 0},
        {"lower NAME: a capable ECU moves", kCapable | kName, 5, 144, "18EEFF90 78 56 34 12 00 00 00 80", 0},
        {"lower NAME: a fixed ECU gives up", kName, 5, 254, "18EEFFFE 78 56 34 12 00 00 00 00",
         kelvornErrJ1939CannotClaimAddress},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Two cases expect 144, the first draw, so the generator starts afresh for each case.
        qvJ1939::ResetClaimRandomState();
        m_bus.ClearTrace();
        auto ecu = MakeEcu(c.ours);
        ecu->StartClaim(0x21, false);
        m_bus.SendAfter(0, ClaimFrom(0x21, c.theirs));
        // 400 ms outlasts the 300 ms a new claim may need before its address becomes current.
        m_bus.Run(400);
        EXPECT_EQ(ecu->GetAddress(), c.addressAfter);
        const auto claims = Claims();
        // One claim comes from StartClaim, and at least one more must answer the contention.
        ASSERT_GE(claims.size(), 2u);
        EXPECT_EQ(claims.back().substr(claims.back().find(' ') + 1), c.lastClaim);
        EXPECT_EQ(TakeCommState(m_listener), c.comm);
    }
}

TEST_F(J1939Ecu, FiveWinsDuringOneClaimPostCannotClaim) {
    auto ecu = MakeEcu(kName);
    ecu->StartClaim(0x21, true);
    // Our NAME is lower by one, so we win each time. Four wins leave the listener's state at 0;
    // the fifth, still within the 300 ms of the same claim, posts the error.
    for (int i = 0; i < 4; ++i) m_bus.SendAfter(0, ClaimFrom(0x21, kName + 1));
    m_bus.Run(1);
    EXPECT_EQ(TakeCommState(m_listener), 0);
    m_bus.SendAfter(0, ClaimFrom(0x21, kName + 1));
    m_bus.Run(1);
    qvJ1939::tCommStateRecord detail;
    EXPECT_EQ(TakeCommState(m_listener, &detail), kelvornErrJ1939CannotClaimAddress);
    EXPECT_EQ(detail.DestinationAddress, 0x21);
    EXPECT_EQ(detail.RxSide, 0);
}

TEST_F(J1939Ecu, RequestsAreAnsweredFromTheCurrentAddress) {
    auto ecu = MakeEcu(kName);
    // Bytes 00 EE 00 ask for PGN 0xEE00, least significant byte first. The frame is built with 8
    // bytes and then given its length, so the 3-byte and 4-byte requests differ in nothing else.
    const auto request = [](uint8_t destination, uint8_t length, uint8_t pgnMiddle) {
        tBusFrame frame = Frame29(0x18EA0042u | destination << 8, {0x00, pgnMiddle, 0x00, 0, 0, 0, 0, 0});
        frame.Length = length;
        return frame;
    };
    // Nothing is claimed yet, so this request is answered from 254 with the cannot-claim notice,
    // the first expected line.
    m_bus.SendAfter(0, request(0xFF, 3, 0xEE));
    m_bus.Run(1);
    // This claim gives the second expected line and the request to 0x21 the third. The three
    // requests after it must add none.
    ecu->StartClaim(0x21, false);
    m_bus.SendAfter(0, request(0x21, 3, 0xEE));
    m_bus.SendAfter(0, request(0x30, 3, 0xEE));  // another node's
    m_bus.SendAfter(0, request(0xFF, 4, 0xEE));  // 4 bytes
    m_bus.SendAfter(0, request(0xFF, 3, 0xEF));  // another PGN
    m_bus.Run(1);
    EXPECT_EQ(Claims(), (std::vector<std::string>{"0 18EEFFFE 78 56 34 12 00 00 00 00",
                                                  "1 18EEFF21 78 56 34 12 00 00 00 00",
                                                  "1 18EEFF21 78 56 34 12 00 00 00 00"}));
}

TEST_F(J1939Ecu, IgnoredClaimRecords) {
    auto ecu = MakeEcu(kName);
    ecu->StartClaim(0x21, false);
    // NAME 1 is lower than kName, so each of these claims would take 0x21 from us if it counted as
    // contention for it. The reasons it does not: 7 bytes, source 254 or 255, a destination other
    // than 0xFF, and another address.
    tBusFrame seven = ClaimFrom(0x21, 1);
    seven.Length = 7;
    m_bus.SendAfter(0, seven);
    m_bus.SendAfter(0, ClaimFrom(0xFE, 1));
    m_bus.SendAfter(0, ClaimFrom(0xFF, 1));
    m_bus.SendAfter(0, ClaimFrom(0x21, 1, 0x30));
    m_bus.SendAfter(0, ClaimFrom(0x22, 1));
    m_bus.Run(5);
    EXPECT_EQ(ecu->GetAddress(), 0x21);
    // The single claim is the one StartClaim sent: we neither defended the address nor moved.
    EXPECT_EQ(Claims().size(), 1u);
}

TEST(J1939EcuRandom, FirstAddressesFromTheInitialState) {
    qvJ1939::ResetClaimRandomState();
    EXPECT_EQ(qvJ1939::RandomClaimAddress(), 144);
    EXPECT_EQ(qvJ1939::RandomClaimAddress(), 177);
    EXPECT_EQ(qvJ1939::RandomClaimAddress(), 142);
    for (int i = 0; i < 1000; ++i) {
        const uint8_t address = qvJ1939::RandomClaimAddress();
        ASSERT_GE(address, 128);
        ASSERT_LE(address, 247);
    }
    qvJ1939::ResetClaimRandomState();
}

}  // namespace
}  // namespace j1939test
