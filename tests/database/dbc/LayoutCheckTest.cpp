// The signal layout check and its conflict flags.
#include <gtest/gtest.h>

#include "database/dbc/DbcModel.h"
#include "database/dbc/DbcPasses.h"

namespace {

using kelvorndc::CDbAccess;
using kelvorndc::CDbMessage;

// One signal in short form. The start bit is used as the model stores it, so for big-endian
// signals it is the least significant bit.
struct Sig {
    int start, length;
    bool bigEndian;
    int dataType;
    int mux;  // -1 plain
};

// A message of `bytes` bytes with the given signals; a mux value puts the
// signal into one multiplexer (switch 56|4).
CDbMessage makeMessage(int bytes, std::initializer_list<Sig> signals, bool withMux = false) {
    // withMux must be true as soon as one signal has a mux value of 0 or more. Otherwise there is
    // no multiplexer to put it into, and at(0) throws std::out_of_range.
    CDbMessage m;
    m.payloadLength = bytes;
    if (withMux) {
        auto& mux = m.multiplexers.emplace_back();
        // The switch takes bits 56 to 59, in the last byte of an 8-byte payload, away from the
        // multiplexed signals in the cases below.
        mux.switchStartBit = 56;
        mux.switchBitLength = 4;
    }
    for (const Sig& s : signals) {
        kelvorndc::CDbChannel c;
        c.startBit = s.start;
        c.bitLength = s.length;
        c.byteOrder = s.bigEndian ? kelvorndc::kBigEndian : kelvorndc::kLittleEndian;
        c.dataType = s.dataType;
        c.muxValue = s.mux;
        if (s.mux >= 0)
            m.multiplexers.at(0).signals.push_back(c);
        else
            m.signals.push_back(c);
    }
    return m;
}

// Works on its own copy of the message, so the case table stays unchanged. The signal flags are
// listed with the plain signals first and then those of the multiplexers, and expected lists have
// to follow that order.
int32_t checked(CDbMessage m, std::vector<int32_t>* signalFlags = nullptr) {
    CDbAccess db;
    db.messages.push_back(std::move(m));
    kelvorndc::checkLayouts(db);
    if (signalFlags) {
        for (const auto& s : db.messages[0].signals) signalFlags->push_back(s.conflicts);
        for (const auto& mux : db.messages[0].multiplexers)
            for (const auto& s : mux.signals) signalFlags->push_back(s.conflicts);
    }
    return db.messages[0].conflicts;
}

// "overlap" shares bits 4 to 7, so both signals carry 0x08. "outside" needs bits 60 to 67 of a
// payload that ends at 63; with 64 bytes it fits, and only the message gets 0x04 for more than 8
// bytes. A 53-bit integer gets 0x20, a 64-bit float does not. Equal bits are allowed when the mux
// values differ. Negative starts and huge lengths simply count as outside.
TEST(LayoutCheck, Cases) {
    struct Case {
        const char* what;
        CDbMessage message;
        int32_t messageFlags;
        std::vector<int32_t> signalFlags;
    } cases[] = {
        {"adjacent", makeMessage(8, {{0, 8, false, 1, -1}, {8, 8, false, 1, -1}}), 0, {0, 0}},
        {"overlap", makeMessage(8, {{0, 8, false, 1, -1}, {4, 8, false, 1, -1}}), 0x08, {0x08, 0x08}},
        {"outside", makeMessage(8, {{60, 8, false, 1, -1}}), 0x10, {0x10}},
        {"64-byte payload", makeMessage(64, {{60, 8, false, 1, -1}}), 0x04, {0}},
        {"big-endian inside", makeMessage(8, {{8, 16, true, 1, -1}}), 0, {0}},
        {"big-endian outside", makeMessage(1, {{8, 16, true, 1, -1}}), 0x10, {0x10}},
        {"53-bit integer", makeMessage(8, {{0, 53, false, 0, -1}}), 0x20, {0x20}},
        {"64-bit float", makeMessage(8, {{0, 64, false, 2, -1}}), 0, {0}},
        {"mux values differ", makeMessage(8, {{0, 8, false, 1, 0}, {0, 8, false, 1, 1}}, true), 0, {0, 0}},
        {"mux values equal", makeMessage(8, {{0, 8, false, 1, 0}, {0, 8, false, 1, 0}}, true), 0x08, {0x08, 0x08}},
        {"start beyond 64", makeMessage(8, {{70, 4, false, 1, -1}}), 0x10, {0x10}},
        {"negative start", makeMessage(8, {{-4, 8, false, 1, -1}}), 0x10, {0x10}},
        {"huge length", makeMessage(8, {{0, 2000000000, true, 2, -1}}), 0x10, {0x10}},
        {"payload over 8", makeMessage(12, {}), 0x04, {}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int32_t> flags;
        EXPECT_EQ(checked(c.message, &flags), c.messageFlags);
        EXPECT_EQ(flags, c.signalFlags);
    }
}

// The plain signal uses bits 56 and 57, which belong to the switch. The signal gets the usual
// overlap flag 0x08, while the multiplexer gets its own flag 0x02. That 0x02 is not passed up: the
// message shows 0x08 alone.
TEST(LayoutCheck, SwitchAgainstSignals) {
    CDbMessage m = makeMessage(8, {{56, 2, false, 1, -1}, {0, 8, false, 1, 0}}, true);
    CDbAccess db;
    db.messages.push_back(m);
    kelvorndc::checkLayouts(db);
    EXPECT_EQ(db.messages[0].signals[0].conflicts, 0x08);
    EXPECT_EQ(db.messages[0].multiplexers[0].conflicts, 0x02);
    EXPECT_EQ(db.messages[0].conflicts, 0x08);
}

TEST(LayoutCheck, RerunGivesTheSameFlagsAndKeepsTheSharedNameBit) {
    CDbAccess db;
    db.messages.push_back(makeMessage(12, {{0, 8, false, 1, -1}, {4, 8, false, 1, -1}}));
    // Bit 0x01 is set by another pass, flagSharedSignalNames, so the layout check must leave it in
    // place. With the overlap found here the signal ends at 0x01 + 0x08 = 0x09.
    db.messages[0].signals[0].conflicts = 0x01;
    kelvorndc::checkLayouts(db);
    const int32_t first = db.messages[0].conflicts;
    kelvorndc::checkLayouts(db);
    EXPECT_EQ(db.messages[0].conflicts, first);
    EXPECT_EQ(db.messages[0].signals[0].conflicts, 0x09);
    // Shortening the payload from 12 to 8 bytes has to remove 0x04. The layout flags are therefore
    // worked out afresh in each run, not merely added to the old ones.
    db.messages[0].payloadLength = 8;
    kelvorndc::checkLayouts(db);
    EXPECT_EQ(db.messages[0].conflicts & 0x04, 0);
}

// The first argument is the payload size in bits, followed by start, length and byte order of two
// fields. The result is a set of bits: 1 when the first field leaves the payload, 2 when the
// second does, 4 when they share a bit. Bits 0 to 7 and 7 to 8 meet at bit 7 and give 4. The field
// of length 0 causes no conflict of its own.
TEST(LayoutCheck, BitConflictsDirectly) {
    EXPECT_EQ(kelvorndc::bitConflicts(64, 0, 8, false, 8, 8, false), 0);
    EXPECT_EQ(kelvorndc::bitConflicts(64, 0, 8, false, 7, 2, false), 4);
    EXPECT_EQ(kelvorndc::bitConflicts(8, 0, 9, false, 0, 0, false), 1);
    EXPECT_EQ(kelvorndc::bitConflicts(8, 0, 1, false, 4, 8, false), 2);
}

}  // namespace
