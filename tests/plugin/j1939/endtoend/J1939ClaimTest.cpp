// Address claiming between the J1939 stacks of CAN1 and CAN2: a session that
// holds an address keeps it against a higher NAME; the loser moves to the
// self-configurable range when it may, else gives the address up and says so
// once through the J1939 state.
#include "J1939SessionFixture.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "support/Wait.h"

namespace j1939e2e {
namespace {

constexpr uint32_t kContested = 0x80;
constexpr uint64_t kHolderName = 0x0000000000000010ull;  // the lowest NAME wins
constexpr uint64_t kArbitraryCapable = 0x8000000000000000ull;

class J1939Claims : public J1939SessionFixture {
protected:
    uint32_t OpenStarted(const char* port) {
        const uint32_t session = OpenJ1939(port, qvMode_FrameInStream);
        EXPECT_NE(session, 0u);
        EXPECT_EQ(qvStart(session, 0), 0);
        return session;
    }
};

TEST_F(J1939Claims, TheHigherNameLosesTheAddressToTheHolder) {
    const uint32_t holder = OpenStarted("CAN1");
    Claim(holder, kHolderName, kContested);

    // Capable of an arbitrary address: it moves into 128-247.
    const uint32_t capable = OpenStarted("CAN2");
    SetU64(capable, qvPropSession_J1939Name, kArbitraryCapable | 0x20);
    SetU32(capable, qvPropSession_J1939Address, kContested);
    uint32_t moved = 0;
    EXPECT_TRUE(keltest::waitFor([&] {
        moved = GetAddress(capable);
        return moved >= 128 && moved <= 247 && moved != kContested;
    })) << "address 0x" << std::hex << moved;

    // Not capable: no address, and the J1939 state reports it once.
    const uint32_t plain = OpenStarted("CAN2");
    SetU64(plain, qvPropSession_J1939Name, 0x20);
    SetU32(plain, qvPropSession_J1939Address, kContested);
    int32_t fault = 0;
    EXPECT_TRUE(keltest::waitFor([&] { return (fault = ReadFault(plain)) != 0; }));
    EXPECT_EQ(fault, kelvornErrJ1939CannotClaimAddress);
    EXPECT_EQ(ReadFault(plain), 0);
    EXPECT_EQ(GetAddress(plain), 254u);

    EXPECT_EQ(GetAddress(holder), kContested);
    EXPECT_EQ(ReadFault(holder), 0);
    EXPECT_EQ(GetAddress(capable), moved);
}

TEST_F(J1939Claims, AddressAndNamePropertiesCheckTheirValuesAndTheSession) {
    const uint32_t session = OpenStarted("CAN1");
    EXPECT_EQ(GetAddress(session), 254u) << "no ECU yet";
    uint32_t tooHigh = 300;
    EXPECT_EQ(qvSetProperty(session, qvPropSession_J1939Address, 4, &tooHigh), kelvornErrBadArgument);
    Claim(session, 0x0000000000A00040ull, 0x40);
    uint64_t name = 0;
    ASSERT_EQ(qvGetProperty(session, qvPropSession_J1939Name, 8, &name), 0);
    EXPECT_EQ(name, 0x0000000000A00040ull);

    const uint32_t plain = Open(":memory:", "", "", "CAN2", qvMode_FrameInStream);
    ASSERT_NE(plain, 0u);
    uint32_t address = 0x40;
    EXPECT_EQ(qvSetProperty(plain, qvPropSession_J1939Address, 4, &address), kelvornErrNotJ1939Session);
    int32_t fault = 0;
    uint8_t detail[16];
    EXPECT_EQ(qvReadState(plain, kStateJ1939, sizeof detail, detail, &fault), kelvornErrNotJ1939Session);
}

TEST_F(J1939Claims, AnEcuOfTheDatabaseClaimsItsPreferredAddressWithItsName) {
    const uint32_t session = OpenFrames("Long", "CAN1", qvMode_FrameInQueued);
    ASSERT_NE(session, 0u);
    uint32_t database = 0;
    uint32_t ecu = 0;
    ASSERT_EQ(qvdbOpenDatabase(J1939Database().c_str(), &database), 0);
    ASSERT_EQ(qvdbFindObject(database, qvClassECU, "NODE", &ecu), 0);
    SetU32(session, qvPropSession_J1939ECU, ecu);
    EXPECT_TRUE(keltest::waitFor([&] { return GetAddress(session) == 66; }));
    uint64_t name = 0;
    ASSERT_EQ(qvGetProperty(session, qvPropSession_J1939Name, 8, &name), 0);
    EXPECT_EQ(name, 77u);
    EXPECT_EQ(qvdbCloseDatabase(database, 0), 0);
}

}  // namespace
}  // namespace j1939e2e
