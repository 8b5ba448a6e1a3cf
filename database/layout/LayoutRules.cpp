#include "database/layout/LayoutRules.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "database/layout/SignalBitWalk.h"

namespace kelvorndb {

namespace {

enum AppProtocol : int64_t { kAppNone = 0, kAppJ1939 = 1 };

constexpr uint32_t kMaxClassicCanBytes = 8;
constexpr uint32_t kMaxCanFdBytes = 64;
constexpr uint32_t kMaxJ1939Bytes = 1785;
// No bus carries more in one PDU; larger lengths from a file are refused
// rather than mapped bit by bit.
constexpr int64_t kMaxLayoutBytes = 0x10000;

bool isCanFdLength(uint32_t bytes) {
    switch (bytes) {
        case 12: case 16: case 20: case 24: case 32: case 48: case 64: return true;
        default: return bytes <= kMaxClassicCanBytes;
    }
}

// Walks every record once: a bit outside sets 0x01 on its record, and two
// records that can be in the payload at once (either not multiplexed, or
// both with the same multiplexer value) and share a bit both get 0x02.
// Each bit keeps the first plain record on it and the first record of the
// multiplexer value being walked, so the work grows with the bits covered,
// not with the pairs of records.
void markOutsideAndOverlaps(std::vector<SignalRecord>& records, int64_t bitCount) {
    constexpr int32_t kNone = -1;
    const auto bits = static_cast<size_t>(bitCount);
    auto overlap = [&](int32_t a, size_t b) {
        records[static_cast<size_t>(a)].flags |= kLayoutSignalOverlap;
        records[b].flags |= kLayoutSignalOverlap;
    };
    auto walk = [&](size_t i, const std::function<void(int64_t)>& inside) {
        SignalRecord& r = records[i];
        if (walkSignalBits(r.startBit, r.bitLength, r.motorola, bitCount, inside)) r.flags |= kLayoutSignalOutsidePdu;
    };
    std::vector<int32_t> plainOwner(bits, kNone);
    std::vector<size_t> muxed;
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].muxValue >= 0) {
            muxed.push_back(i);
            continue;
        }
        walk(i, [&](int64_t bit) {
            int32_t& owner = plainOwner[static_cast<size_t>(bit)];
            if (owner == kNone)
                owner = static_cast<int32_t>(i);
            else if (static_cast<size_t>(owner) != i)
                overlap(owner, i);
        });
    }
    if (muxed.empty()) return;
    std::stable_sort(muxed.begin(), muxed.end(),
                     [&](size_t a, size_t b) { return records[a].muxValue < records[b].muxValue; });
    std::vector<int32_t> valueOwner(bits, kNone);
    std::vector<uint32_t> valueStamp(bits, 0);  // which value's walk set the owner
    uint32_t stamp = 0;
    for (size_t k = 0; k < muxed.size(); ++k) {
        const size_t i = muxed[k];
        if (k == 0 || records[i].muxValue != records[muxed[k - 1]].muxValue) ++stamp;
        walk(i, [&](int64_t bit) {
            const auto at = static_cast<size_t>(bit);
            if (plainOwner[at] != kNone) overlap(plainOwner[at], i);
            if (valueStamp[at] != stamp) {
                valueStamp[at] = stamp;
                valueOwner[at] = static_cast<int32_t>(i);
            } else if (static_cast<size_t>(valueOwner[at]) != i) {
                overlap(valueOwner[at], i);
            }
        });
    }
}

}  // namespace

uint32_t canFrameFlags(const CanFrameValues& frame) {
    uint32_t flags = 0;
    const uint32_t clusterMode = static_cast<uint32_t>(frame.canFdMode);
    const uint32_t frameMode = frame.ioMode == -1 ? clusterMode : static_cast<uint32_t>(frame.ioMode);
    if (clusterMode != 0) {
        if (!isCanFdLength(frame.length)) flags |= kLayoutPayloadLength;
        if (frame.isoMode == 0 && frameMode > clusterMode) flags |= kLayoutCanFdIoMode;
    } else if (frame.appProtocol == kAppNone) {
        if (frame.length > kMaxClassicCanBytes) flags |= kLayoutPayloadLength;
    } else if (frame.appProtocol == kAppJ1939) {
        if (frame.length > kMaxJ1939Bytes) flags |= kLayoutPayloadLength;
    }
    if (!frame.hasIdentifier)
        flags |= kLayoutValueUndefined;
    else if (static_cast<uint32_t>(frame.identifier) > (frame.extended != 0 ? 0x1FFFFFFFu : 0x7FFu))
        flags |= kLayoutCanIdentifier;
    return flags;
}

uint32_t pduLengthFlags(int64_t bytes, bool protocolKnown, int64_t protocol, int64_t canFdMode, int64_t appProtocol) {
    uint32_t flags = 0;
    if (bytes < 0 || bytes > kMaxLayoutBytes) flags |= kLayoutPayloadLength;
    const uint32_t length = static_cast<uint32_t>(bytes);
    if (!protocolKnown) {
        flags |= kLayoutValueUndefined;
    } else if (protocol == kLayoutCan) {
        if (canFdMode != 0) {
            if (length > kMaxCanFdBytes) flags |= kLayoutPayloadLength;
        } else if (appProtocol == kAppNone) {
            if (length > kMaxClassicCanBytes) flags |= kLayoutPayloadLength;
        } else if (appProtocol == kAppJ1939) {
            if (length > kMaxJ1939Bytes) flags |= kLayoutPayloadLength;
        }
    }
    return flags;
}

uint32_t finishPduLayout(int64_t bytes, uint32_t flags, bool complete, std::vector<SignalRecord>& records,
                         bool importMarker) {
    if (flags == 0 && complete) {
        markOutsideAndOverlaps(records, static_cast<int64_t>(static_cast<uint32_t>(bytes)) * 8);
        for (SignalRecord& r : records)
            if (r.isMux && r.bitLength > 16) r.flags |= kLayoutMuxTooWide;
    }
    for (SignalRecord& r : records) r.flags = markedAtImport(r.flags, importMarker);
    return markedAtImport(flags, importMarker);
}

}  // namespace kelvorndb
