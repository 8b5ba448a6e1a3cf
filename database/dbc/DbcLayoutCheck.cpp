// Whether the signals and multiplexer switches of each message lie inside
// its payload, share no bits, and (integers) fit a double.
#include <cstdint>
#include <vector>

#include "database/dbc/DbcPasses.h"

namespace kelvorndc {

namespace {

// A double holds whole numbers exactly up to 2^53, so a raw value of 52 bits converts without
// loss; an integer signal of 53 bits is already flagged.
constexpr int32_t kMaxIntegerBits = 52;

// Outcome of walking one signal or switch. A position beyond the payload sets outside and never
// enters the mask, so two parts that meet only out there do not count as overlapping.
struct Walk {
    uint64_t mask = 0;   // positions 0-63 inside the payload
    bool outside = false;
};

// Visits the positions of one signal from its least significant bit.
template <typename Visit>
bool walkSignal(int64_t payloadBits, int32_t start, int32_t length, bool bigEndian, Visit visit) {
    // A length of zero or less covers nothing, so it is not outside whatever its start.
    if (length <= 0) return false;
    // The mask has 64 positions, so a start from 64 on is judged by the start alone and visits
    // nothing.
    if (start >= 64) return start >= payloadBits;
    bool outside = false;
    int64_t p = start;
    for (int64_t left = length; left > 0; --left) {
        if (p < 0) {
            // A big-endian walk never comes back from below 0; a
            // little-endian one goes on at position 0.
            outside = true;
            // Little-endian from -3 with 5 bits: left drops from 5 to 2 and the walk resumes at 0,
            // visiting 0 and 1. With 3 bits or fewer the signal would end below 0 and leave
            // nothing to visit.
            if (bigEndian || left <= -p) break;
            left += p;
            p = 0;
        }
        if (p >= payloadBits) outside = true;
        else visit(static_cast<unsigned>(p));
        // Leaves before the next position is computed: a signal ending on bit 63 would otherwise
        // step to 64 and be reported as outside an 8-byte payload.
        if (left == 1) break;
        // Big-endian climbs within a byte, then drops to bit 0 of the byte before: from 12 with 8
        // bits the positions are 12 to 15, then 0 to 3. From 7 the step gives -8, which the next
        // round reports as outside.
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

// One walk of a part: the positions it covers and whether it leaves the
// payload. A pair's conflicts follow from the two walks.
Walk walkOf(int64_t payloadBits, const Part& part) {
    Walk w;
    w.outside = walkSignal(payloadBits, part.start, part.length, part.bigEndian,
                           [&w](unsigned p) { w.mask |= uint64_t{1} << p; });
    return w;
}

// As bitConflicts: 1 when `a` leaves the payload, 2 when `b` does, 4 when they share a bit.
int pairConflicts(const Walk& a, const Walk& b) {
    return (a.outside ? 1 : 0) | (b.outside ? 2 : 0) | ((a.mask & b.mask) != 0 ? 4 : 0);
}

// Working state for checking one message. The walk vectors run parallel to the message's signals
// and multiplexers by index, so those lists must not change between walkParts() and the end of
// run(). The three verdict members start false and run() does not reset them, so each check needs
// its own object.
class MessageCheck {
public:
    // The length is widened to 64 bits before the multiplication, so a huge payload length cannot
    // overflow.
    MessageCheck(CDbMessage& m) : message_(m), payloadBits_(static_cast<int64_t>(m.payloadLength) * 8) {}

    void run();

private:
    // Each signal and switch walked once; a pair then costs two masks.
    void walkParts() {
        own_.clear();
        for (const CDbChannel& s : message_.signals) own_.push_back(walkOf(payloadBits_, partOf(s)));
        switches_.clear();
        muxSignals_.resize(message_.multiplexers.size());
        for (std::size_t k = 0; k < message_.multiplexers.size(); ++k) {
            const CDbMultiplexer& mux = message_.multiplexers[k];
            switches_.push_back(walkOf(payloadBits_, switchOf(mux)));
            muxSignals_[k].clear();
            for (const CDbChannel& s : mux.signals) muxSignals_[k].push_back(walkOf(payloadBits_, partOf(s)));
        }
    }
    // Two signals: outside -> 0x10 to the one concerned, shared bit -> 0x08 to both.
    void signalPair(CDbChannel& a, const Walk& wa, CDbChannel& b, const Walk& wb) {
        int r = pairConflicts(wa, wb);
        if (r & 1) flagSignal(a, kSignalOutside);
        if (r & 2) flagSignal(b, kSignalOutside);
        if (r & 4) {
            flagSignal(a, kSignalOverlap);
            flagSignal(b, kSignalOverlap);
        }
    }
    // A signal against a switch.
    void signalAgainstSwitch(CDbChannel& s, const Walk& ws, CDbMultiplexer& mux, const Walk& wm) {
        int r = pairConflicts(ws, wm);
        if (r & 1) flagSignal(s, kSignalOutside);
        if (r & 2) flagMux(mux, kMuxSwitchOutside);
        if (r & 4) {
            flagSignal(s, kSignalOverlap);
            flagMux(mux, kMuxSwitchOverlap);
        }
    }
    void lengthRule(CDbChannel& s) {
        // Sets its bit directly: flagSignal() would hand it to note(), which takes anything but
        // the outside bit for an overlap.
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
    std::vector<Walk> own_;
    std::vector<Walk> switches_;
    std::vector<std::vector<Walk>> muxSignals_;
};

void MessageCheck::run() {
    // Results of an earlier check are removed first, since the steps below only add bits. Conflict
    // bits not named in these masks stay as they are.
    constexpr int32_t signalBits = kSignalOverlap | kSignalOutside | kSignalTooLongForDouble | 0x02;
    message_.conflicts &= ~(kMessageOverlap | kMessageOutside | kMessageTooLongSignal | 0x02);
    for (CDbChannel& s : message_.signals) s.conflicts &= ~signalBits;
    for (CDbMultiplexer& mux : message_.multiplexers) {
        mux.conflicts &= ~(kMuxSwitchOverlap | kMuxSwitchOutside);
        for (CDbChannel& s : mux.signals) s.conflicts &= ~signalBits;
    }
    walkParts();
    const Walk none;  // an empty part: never outside, no bits

    auto& own = message_.signals;
    auto& muxes = message_.multiplexers;
    for (CDbChannel& s : own) lengthRule(s);
    // A lone signal has no partner, so it is paired with the empty part to learn whether it leaves
    // the payload. With two or more, the pair loop finds this out along with the overlaps.
    if (own.size() == 1) {
        if (pairConflicts(own_[0], none) & 1) flagSignal(own[0], kSignalOutside);
    } else {
        for (std::size_t i = 0; i < own.size(); ++i)
            for (std::size_t j = i + 1; j < own.size(); ++j) signalPair(own[i], own_[i], own[j], own_[j]);
    }
    // Signals outside a multiplexer are present whatever a switch selects, so they are compared
    // with the switches and the multiplexed signals without looking at the mode.
    for (std::size_t i = 0; i < own.size(); ++i) {
        for (std::size_t k = 0; k < muxes.size(); ++k) signalAgainstSwitch(own[i], own_[i], muxes[k], switches_[k]);
        for (std::size_t k = 0; k < muxes.size(); ++k)
            for (std::size_t t = 0; t < muxes[k].signals.size(); ++t)
                signalPair(own[i], own_[i], muxes[k].signals[t], muxSignals_[k][t]);
    }
    for (std::size_t k = 0; k < muxes.size(); ++k) {
        CDbMultiplexer& mux = muxes[k];
        // A switch that has signals gets its outside flag through signalAgainstSwitch(); one
        // without signals is tested here on its own.
        if (mux.signals.empty()) {
            if (pairConflicts(switches_[k], none) & 1) flagMux(mux, kMuxSwitchOutside);
            continue;
        }
        auto& sigs = mux.signals;
        const std::vector<Walk>& walks = muxSignals_[k];
        for (std::size_t i = 0; i < sigs.size(); ++i) {
            lengthRule(sigs[i]);
            signalAgainstSwitch(sigs[i], walks[i], mux, switches_[k]);
            for (std::size_t j = i + 1; j < sigs.size(); ++j) {
                // Signals of different modes are not present together and may use the same bits:
                // modes 0 and 1 can both occupy bits 8 to 15, two signals of mode 1 cannot.
                if (sigs[j].muxValue == sigs[i].muxValue) signalPair(sigs[i], walks[i], sigs[j], walks[j]);
            }
        }
    }
    // Two switches select independently, so a mode of one can coincide with a mode of the other.
    // Their signals are therefore compared without regard to muxValue.
    for (std::size_t i = 0; i < muxes.size(); ++i) {
        for (std::size_t j = i + 1; j < muxes.size(); ++j) {
            int r = pairConflicts(switches_[i], switches_[j]);
            if (r & 1) flagMux(muxes[i], kMuxSwitchOutside);
            if (r & 2) flagMux(muxes[j], kMuxSwitchOutside);
            if (r & 4) {
                flagMux(muxes[i], kMuxSwitchOverlap);
                flagMux(muxes[j], kMuxSwitchOverlap);
            }
            for (std::size_t a = 0; a < muxes[i].signals.size(); ++a)
                for (std::size_t b = 0; b < muxes[j].signals.size(); ++b)
                    signalPair(muxes[i].signals[a], muxSignals_[i][a], muxes[j].signals[b], muxSignals_[j][b]);
        }
    }
    if (outside_) message_.conflicts |= kMessageOutside;
    if (overlap_) message_.conflicts |= kMessageOverlap;
    if (tooLong_) message_.conflicts |= kMessageTooLongSignal;
}

}  // namespace

// Both starts are positions of least significant bits, and the result is a sum of flags. In 64
// bits, little-endian, start 0 and start 4 with 8 bits each share bits 4 to 7 and give 4; a second
// start of 60 instead gives 2.
int bitConflicts(int64_t payloadBits, int32_t start1, int32_t length1, bool bigEndian1, int32_t start2,
                 int32_t length2, bool bigEndian2) {
    return pairConflicts(walkOf(payloadBits, Part{start1, length1, bigEndian1}),
                         walkOf(payloadBits, Part{start2, length2, bigEndian2}));
}

void checkMessageLayout(CDbAccess&, CDbMessage& message) { MessageCheck(message).run(); }

void checkLayouts(CDbAccess& db) {
    for (CDbMessage& m : db.messages) {
        checkMessageLayout(db, m);
        // The cast turns a negative length into a large one, so -1 counts as over 8 too. The bit
        // is cleared otherwise, so a repeated check follows a changed length.
        if (static_cast<uint32_t>(m.payloadLength) > 8) m.conflicts |= kMessagePayloadOver8;
        else m.conflicts &= ~kMessagePayloadOver8;
    }
}

}  // namespace kelvorndc
