// Whether the signals and multiplexer switches of each message lie inside
// its payload, share no bits, and (integers) fit a double.
#include <cstdint>

#include "database/dbc/DbcPasses.h"

namespace kelvorndc {

namespace {

constexpr int32_t kMaxIntegerBits = 52;

struct Walk {
    uint64_t mask = 0;   // positions 0-63 inside the payload
    bool outside = false;
};

// Visits the positions of one signal from its least significant bit.
template <typename Visit>
bool walkSignal(int64_t payloadBits, int32_t start, int32_t length, bool bigEndian, Visit visit) {
    if (length <= 0) return false;
    if (start >= 64) return start >= payloadBits;
    bool outside = false;
    int64_t p = start;
    for (int64_t left = length; left > 0; --left) {
        if (p < 0) {
            // A big-endian walk never comes back from below 0; a
            // little-endian one goes on at position 0.
            outside = true;
            if (bigEndian || left <= -p) break;
            left += p;
            p = 0;
        }
        if (p >= payloadBits) outside = true;
        else visit(static_cast<unsigned>(p));
        if (left == 1) break;
        int64_t next = (bigEndian && (p + 1) % 8 == 0) ? p - 15 : p + 1;
        if (next >= 64) {
            if (payloadBits <= 64) outside = true;
            break;
        }
        p = next;
    }
    return outside;
}

struct Part {
    int32_t start;
    int32_t length;
    bool bigEndian;
};

Part partOf(const CDbChannel& s) { return {s.startBit, s.bitLength, s.byteOrder == kBigEndian}; }
Part switchOf(const CDbMultiplexer& m) { return {m.switchStartBit, m.switchBitLength, m.switchByteOrder == kBigEndian}; }

class MessageCheck {
public:
    MessageCheck(CDbMessage& m) : message_(m), payloadBits_(static_cast<int64_t>(m.payloadLength) * 8) {}

    void run();

private:
    int test(const Part& a, const Part& b) const {
        return bitConflicts(payloadBits_, a.start, a.length, a.bigEndian, b.start, b.length, b.bigEndian);
    }
    // Two signals: outside -> 0x10 to the one concerned, shared bit -> 0x08 to both.
    void signalPair(CDbChannel& a, CDbChannel& b) {
        int r = test(partOf(a), partOf(b));
        if (r & 1) flagSignal(a, kSignalOutside);
        if (r & 2) flagSignal(b, kSignalOutside);
        if (r & 4) {
            flagSignal(a, kSignalOverlap);
            flagSignal(b, kSignalOverlap);
        }
    }
    // A signal against a switch.
    void signalAgainstSwitch(CDbChannel& s, CDbMultiplexer& mux) {
        int r = test(partOf(s), switchOf(mux));
        if (r & 1) flagSignal(s, kSignalOutside);
        if (r & 2) flagMux(mux, kMuxSwitchOutside);
        if (r & 4) {
            flagSignal(s, kSignalOverlap);
            flagMux(mux, kMuxSwitchOverlap);
        }
    }
    void lengthRule(CDbChannel& s) {
        if (s.dataType != kTypeFloat && s.bitLength > kMaxIntegerBits) {
            s.conflicts |= kSignalTooLongForDouble;
            tooLong_ = true;
        }
    }
    void flagSignal(CDbChannel& s, int32_t bit) {
        s.conflicts |= bit;
        note(bit == kSignalOutside);
    }
    void flagMux(CDbMultiplexer& m, int32_t bit) {
        m.conflicts |= bit;
        note(bit == kMuxSwitchOutside);
    }
    void note(bool isOutside) { (isOutside ? outside_ : overlap_) = true; }

    CDbMessage& message_;
    int64_t payloadBits_;
    bool outside_ = false;
    bool overlap_ = false;
    bool tooLong_ = false;
};

void MessageCheck::run() {
    constexpr int32_t signalBits = kSignalOverlap | kSignalOutside | kSignalTooLongForDouble | 0x02;
    message_.conflicts &= ~(kMessageOverlap | kMessageOutside | kMessageTooLongSignal | 0x02);
    for (CDbChannel& s : message_.signals) s.conflicts &= ~signalBits;
    for (CDbMultiplexer& mux : message_.multiplexers) {
        mux.conflicts &= ~(kMuxSwitchOverlap | kMuxSwitchOutside);
        for (CDbChannel& s : mux.signals) s.conflicts &= ~signalBits;
    }

    auto& own = message_.signals;
    auto& muxes = message_.multiplexers;
    for (CDbChannel& s : own) lengthRule(s);
    if (own.size() == 1) {
        if (test(partOf(own[0]), Part{0, 0, false}) & 1) flagSignal(own[0], kSignalOutside);
    } else {
        for (std::size_t i = 0; i < own.size(); ++i)
            for (std::size_t j = i + 1; j < own.size(); ++j) signalPair(own[i], own[j]);
    }
    for (CDbChannel& s : own) {
        for (CDbMultiplexer& mux : muxes) signalAgainstSwitch(s, mux);
        for (CDbMultiplexer& mux : muxes)
            for (CDbChannel& t : mux.signals) signalPair(s, t);
    }
    for (CDbMultiplexer& mux : muxes) {
        if (mux.signals.empty()) {
            if (test(switchOf(mux), Part{0, 0, false}) & 1) flagMux(mux, kMuxSwitchOutside);
            continue;
        }
        auto& sigs = mux.signals;
        for (std::size_t i = 0; i < sigs.size(); ++i) {
            lengthRule(sigs[i]);
            signalAgainstSwitch(sigs[i], mux);
            for (std::size_t j = i + 1; j < sigs.size(); ++j) {
                if (sigs[j].muxValue == sigs[i].muxValue) signalPair(sigs[i], sigs[j]);
            }
        }
    }
    for (std::size_t i = 0; i < muxes.size(); ++i) {
        for (std::size_t j = i + 1; j < muxes.size(); ++j) {
            int r = test(switchOf(muxes[i]), switchOf(muxes[j]));
            if (r & 1) flagMux(muxes[i], kMuxSwitchOutside);
            if (r & 2) flagMux(muxes[j], kMuxSwitchOutside);
            if (r & 4) {
                flagMux(muxes[i], kMuxSwitchOverlap);
                flagMux(muxes[j], kMuxSwitchOverlap);
            }
            for (CDbChannel& a : muxes[i].signals)
                for (CDbChannel& b : muxes[j].signals) signalPair(a, b);
        }
    }
    if (outside_) message_.conflicts |= kMessageOutside;
    if (overlap_) message_.conflicts |= kMessageOverlap;
    if (tooLong_) message_.conflicts |= kMessageTooLongSignal;
}

}  // namespace

int bitConflicts(int64_t payloadBits, int32_t start1, int32_t length1, bool bigEndian1, int32_t start2,
                 int32_t length2, bool bigEndian2) {
    int result = 0;
    uint64_t mask = 0;
    if (walkSignal(payloadBits, start1, length1, bigEndian1, [&](unsigned p) { mask |= uint64_t{1} << p; }))
        result |= 1;
    bool shared = false;
    if (walkSignal(payloadBits, start2, length2, bigEndian2, [&](unsigned p) {
            if (mask & (uint64_t{1} << p)) shared = true;
        }))
        result |= 2;
    if (shared) result |= 4;
    return result;
}

void checkMessageLayout(CDbAccess&, CDbMessage& message) { MessageCheck(message).run(); }

void checkLayouts(CDbAccess& db) {
    for (CDbMessage& m : db.messages) {
        checkMessageLayout(db, m);
        if (static_cast<uint32_t>(m.payloadLength) > 8) m.conflicts |= kMessagePayloadOver8;
        else m.conflicts &= ~kMessagePayloadOver8;
    }
}

}  // namespace kelvorndc
