// Configuring, checking and updating the CAN interface record.
#include <gtest/gtest.h>

#include "plugin/interfaces/tCanInterfaceRecord.h"

using namespace kelvrnpi;

namespace {

// Builds a record from the fields the tests vary. A baud rate of 0 and an isoMode of -1 mean that
// the value is not set, and lastSetFdBaudRate keeps its default.
tCanInterfaceRecord Configured(uint64_t baud, uint32_t ioMode, uint64_t fd, int32_t iso, uint64_t lastBaud = 0) {
    tCanInterfaceRecord r;
    r.baudRate = baud;
    r.ioMode = ioMode;
    r.fdBaudRate = fd;
    r.isoMode = iso;
    r.lastSetBaudRate = lastBaud;
    return r;
}

}  // namespace

// A record counts only when all 48 bytes were read. It then needs either a baud rate or a
// committed state: baud rate 0 with state 1 is configured, but 500000 with 47 bytes is not, even
// in state 3.
TEST(CanInterfaceRecord, ConfiguredWhenWholeAndCommittedOrWithBaudRate) {
    struct Case { uint64_t baud; uint32_t size; uint32_t state; bool configured; };
    const Case cases[] = {{500000, 48, 0, true}, {0, 48, 1, true}, {0, 48, 0, false},
                          {500000, 47, 3, false}, {500000, 0, 0, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsInterfaceConfigured(Configured(c.baud, 0, 0, -1), c.size, c.state), c.configured)
            << c.baud << "/" << c.size << "/" << c.state;
    }
}

TEST(CanInterfaceRecord, LaterSessionsMustAgreeWithTheConfiguration) {
    struct Case { const char* name; tCanInterfaceRecord record; tCanClusterSettings db; bool nameFlag; bool conflict; };
    // A baud rate conflicts only if both sides are set and the database rate matches neither the
    // record's rate nor the last one set: 250000 against 500000 fails, but passes once 250000 was
    // the last set. An ISO mode of -1 on either side agrees with the other, and the name flag
    // lifts an ISO difference.
    const Case cases[] = {
        {"same settings", Configured(500000, 0, 0, -1), {500000, 0, 0, -1}, false, false},
        {"other io mode", Configured(500000, 0, 0, -1), {500000, 1, 0, -1}, false, true},
        {"other baud rate", Configured(500000, 0, 0, -1), {250000, 0, 0, -1}, false, true},
        {"baud equals last set", Configured(500000, 0, 0, -1, 250000), {250000, 0, 0, -1}, false, false},
        {"database rate 0", Configured(500000, 0, 0, -1), {0, 0, 0, -1}, false, false},
        {"record rate 0", Configured(0, 0, 0, -1), {250000, 0, 0, -1}, false, false},
        {"db iso unset joins iso 1", Configured(500000, 1, 2000000, 1), {500000, 1, 2000000, -1}, false, false},
        {"iso differs", Configured(500000, 1, 2000000, 1), {500000, 1, 2000000, 0}, false, true},
        {"iso differs with name flag", Configured(500000, 1, 2000000, 1), {500000, 1, 2000000, 0}, true, false},
        {"record iso unset", Configured(500000, 1, 2000000, -1), {500000, 1, 2000000, 0}, false, false},
        {"fd rate differs", Configured(500000, 1, 2000000, 0), {500000, 1, 4000000, 0}, false, true},
    };
    for (const auto& c : cases) {
        cEnsStatus status;
        CheckCanInterfaceSettings(c.record, c.db, c.nameFlag, status);
        EXPECT_EQ(status.IsFatal(), c.conflict) << c.name;
        if (c.conflict) {
            EXPECT_EQ(status.GetCode(), kelvornErrInterfaceConfigConflict) << c.name;
        }
    }
}

TEST(CanInterfaceRecord, ConfiguringTakesClusterValuesAndKeepsLastSet) {
    // The last set rate of 125000 differs from the cluster's 500000, so the checks below can tell
    // which source each field came from.
    const tCanInterfaceRecord read = Configured(0, 0, 0, -1, 125000);
    const tCanInterfaceRecord r = ConfiguredRecord(read, {500000, 2, 2000000, 1});
    EXPECT_EQ(r.baudRate, 500000u);
    EXPECT_EQ(r.ioMode, 2u);
    EXPECT_EQ(r.fdBaudRate, 2000000u);
    EXPECT_EQ(r.isoMode, 1);
    EXPECT_EQ(r.lastSetBaudRate, 125000u);
}

// The first value of a session property stays in the record, and later ones move only the matching
// last set field. CheckCanInterfaceSettings compares a database baud rate with both fields, so the
// two must not be merged.
TEST(CanInterfaceRecord, SessionPropertyUpdatesKeepFirstValues) {
    tCanInterfaceRecord r;
    UpdateCanInterfaceRecord(r, tCanRecordField::kBaudRate, 500000);
    EXPECT_EQ(r.baudRate, 500000u);
    EXPECT_EQ(r.lastSetBaudRate, 500000u);
    // After this call the record holds 500000 as its rate and 250000 as the last set one.
    UpdateCanInterfaceRecord(r, tCanRecordField::kBaudRate, 250000);
    EXPECT_EQ(r.baudRate, 500000u);
    EXPECT_EQ(r.lastSetBaudRate, 250000u);

    UpdateCanInterfaceRecord(r, tCanRecordField::kFdBaudRate, 2000000);
    UpdateCanInterfaceRecord(r, tCanRecordField::kFdBaudRate, 5000000);
    EXPECT_EQ(r.fdBaudRate, 2000000u);
    EXPECT_EQ(r.lastSetFdBaudRate, 5000000u);

    UpdateCanInterfaceRecord(r, tCanRecordField::kIsoMode, 1);
    // The ISO mode has no last set field in these checks; the second value, 0, does not replace
    // the 1.
    UpdateCanInterfaceRecord(r, tCanRecordField::kIsoMode, 0);
    EXPECT_EQ(r.isoMode, 1);
}

TEST(FaultTranslator, ReportsEachFaultOnce) {
    tFaultTranslator t;
    // The counter starts at bit 16 and the code at bit 21, with bit 31 marking an error. Counter 3
    // with code 0x45 gives 0x3FF63045, and with bit 31 set code 0x46 gives 0xBFF63046.
    const uint32_t warning = (3u << 16) | (0x45u << 21);
    const uint32_t error = 0x80000000u | (4u << 16) | (0x46u << 21);
    struct Step { uint32_t word; int32_t fault; };
    const Step steps[] = {
        {warning, static_cast<int32_t>(0x3FF63045u)},
        {warning, 0},  // same counter: already reported
        {error, static_cast<int32_t>(0xBFF63046u)},
        {4u << 16, 0},  // no code
    };
    // The steps share one translator and depend on their order, because a word is reported only if
    // its counter differs from the last one taken.
    for (const auto& s : steps) {
        // The preset 123 shows that 0 is really written when there is nothing to report.
        int32_t fault = 123;
        t.Translate(s.word, &fault);
        EXPECT_EQ(fault, s.fault) << std::hex << s.word;
    }
    // Without a fault output the counter stays.
    t.Translate(9u << 16 | (1u << 21), nullptr);
    // The 4 comes from the error step; counter 9 was not taken over, because that call had nowhere
    // to report its fault.
    EXPECT_EQ(t.LastCounter(), 4);
}

// Mode 0 has 24-byte frame entries and 8 payload bytes, while modes 1 and 2 share 4-byte entries
// and 64 payload bytes, so a buffer size must be worked out from the mode in use.
TEST(CanInterfaceSizes, DependOnIoMode) {
    EXPECT_EQ(CanFrameEntrySize(0), 24u);
    EXPECT_EQ(CanMaxPayloadLength(0), 8u);
    for (uint32_t mode : {1u, 2u}) {
        EXPECT_EQ(CanFrameEntrySize(mode), 4u);
        EXPECT_EQ(CanMaxPayloadLength(mode), 64u);
    }
}
