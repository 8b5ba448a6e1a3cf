#pragma once
// Passes over a freshly read model before it is converted, and the signal
// layout check that runs last for both formats.
#include <cstdint>

#include "database/dbc/DbcModel.h"

namespace kelvorndc {

// Conflict-flag bits set by the passes and the layout check.
enum ConflictFlag : int32_t {
    kSignalSharedName = 0x01,
    kSignalOverlap = 0x08,
    kSignalOutside = 0x10,
    kSignalTooLongForDouble = 0x20,
    kMuxSwitchOverlap = 0x02,
    kMuxSwitchOutside = 0x04,
    kMessagePayloadOver8 = 0x04,
    kMessageOverlap = 0x08,
    kMessageOutside = 0x10,
    kMessageTooLongSignal = 0x20,
};

// DBC: GenSigStartValue -> physical default value (throws std::invalid_argument
// or std::out_of_range on a value that is not a float); a cycle time below
// 0.001 ms counts as none.
void applyStartValues(CDbAccess& db);
// The physical default value of a raw start value; a result too close to 0
// for the factor becomes 0.
double physicalStartValue(double raw, double factor, double offset);
// A raw start value whose physicalStartValue is `physical`: (physical -
// offset) / factor, or a double next to it when rounding needs one.
double rawStartValue(double physical, double factor, double offset);
// DBC: bit 0x01 on every signal whose name another signal of the database has.
void flagSharedSignalNames(CDbAccess& db);
// DBC: the switch signal (indicator M) and its multiplexed signals become a
// multiplexer of the message.
void buildMultiplexers(CDbAccess& db);
// DBC and KCD: of several messages with one name every one but the last
// gets a suffix "_<n>".
void suffixDuplicateMessages(CDbAccess& db);
// KCD: names made identifiers; repeated signal names in a message get a
// suffix. Invalid UTF-8 throws std::invalid_argument.
void cleanKcdNames(CDbAccess& db);

// Layout check of every message; sets the conflict flags above.
void checkLayouts(CDbAccess& db);
void checkMessageLayout(CDbAccess& db, CDbMessage& message);

// Bit set: 1 signal 1 has a bit outside P payload bits, 2 signal 2 has one,
// 4 signal 2 shares a bit with signal 1.
int bitConflicts(int64_t payloadBits, int32_t start1, int32_t length1, bool bigEndian1, int32_t start2,
                 int32_t length2, bool bigEndian2);

}  // namespace kelvorndc
