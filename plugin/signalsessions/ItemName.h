#pragma once
// How a list entry of a signal session names its database object: a signal,
// or a ":trigger:" pseudo-signal on a frame, a PDU or a multiplexed signal.
#include <cstdint>
#include <string>

namespace kelvrnpi {

struct tItemName {
    bool trigger = false;
    uint32_t classCode = 0;  // kClassCodeSignal, kClassCodeFrame or kClassCodePdu
    std::string objectName;
};

// ":trigger:" followed by one separator and the name, or the name, one
// separator and ":trigger:" (more than 9 characters either way); a trigger
// name with a '.' names a signal ("frame.signal", a leading "pdu-" dropped),
// one with a leading "pdu-" a PDU, any other a frame. Anything else is a
// signal name.
tItemName ParseItemName(const std::string& name);

}  // namespace kelvrnpi
