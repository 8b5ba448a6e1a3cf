#include "database/layout/LayoutRules.h"

#include <functional>

#include "database/layout/CBoolMap.h"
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

// The walk of one record: bits inside go to `inside`; a bit outside sets 0x01.
void walk(SignalRecord& r, int64_t bitCount, const std::function<void(int64_t)>& inside) {
    if (walkSignalBits(r.startBit, r.bitLength, r.motorola, bitCount, inside)) r.flags |= kLayoutSignalOutsidePdu;
}

void pairCheck(SignalRecord& r, SignalRecord& s, CBoolMap& map) {
    map.clear();
    walk(r, map.size(), [&](int64_t bit) { map.set(bit); });
    walk(s, map.size(), [&](int64_t bit) {
        if (map.test(bit)) {
            r.flags |= kLayoutSignalOverlap;
            s.flags |= kLayoutSignalOverlap;
        }
    });
}

void singleCheck(SignalRecord& r, int64_t bitCount) {
    walk(r, bitCount, [](int64_t) {});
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
        CBoolMap map(static_cast<int64_t>(static_cast<uint32_t>(bytes)) * 8);
        for (size_t i = 0; i < records.size(); ++i) {
            SignalRecord& r = records[i];
            bool paired = false;
            for (size_t j = i + 1; j < records.size(); ++j) {
                SignalRecord& s = records[j];
                if (r.muxValue < 0 || s.muxValue < 0 || r.muxValue == s.muxValue) {
                    pairCheck(r, s, map);
                    paired = true;
                }
            }
            if (!paired) singleCheck(r, map.size());
            if (r.isMux && r.bitLength > 16) r.flags |= kLayoutMuxTooWide;
        }
    }
    for (SignalRecord& r : records) r.flags = markedAtImport(r.flags, importMarker);
    return markedAtImport(flags, importMarker);
}

}  // namespace kelvorndb
