#include "database/dbc/DbcImportLayout.h"

#include "database/layout/SignalBitWalk.h"

namespace kelvorndc {

namespace {

using kelvorndb::SignalRecord;

// A placement as the cache holds it: the start bit in 16 bits, the byte
// order as a 16-bit and the bit length and switch code as 32-bit integers.
SignalRecord placementRecord(int32_t startBit, int32_t byteOrder, int32_t bitLength, bool isMux, int64_t muxValue) {
    SignalRecord r;
    r.startBit = startBit16(startBit);
    r.motorola = static_cast<int16_t>(byteOrder) == kelvorndb::kByteOrderMotorola;
    r.bitLength = bitLength;
    r.isMux = isMux;
    r.muxValue = muxValue;
    return r;
}

SignalRecord signalRecord(const CKcChannel& s, int64_t muxValue) {
    return placementRecord(s.getStartBit(), s.getByteOrder(), s.getBitLength(), false, muxValue);
}

}  // namespace

void computeMessageLayout(const CKcMessage& m, const ClusterLayout& cluster, uint32_t ioMode, MessageLayout& layout) {
    constexpr bool kAtImport = true;
    const uint32_t payload = static_cast<uint32_t>(m.getPayloadLength());

    kelvorndb::CanFrameValues frame;
    frame.length = payload;
    frame.hasIdentifier = true;
    frame.identifier = static_cast<int32_t>(m.getIdentifier());
    frame.extended = m.getExtended() != 0 ? 1 : 0;
    frame.ioMode = static_cast<int32_t>(ioMode);
    frame.canFdMode = cluster.canFdMode;
    frame.appProtocol = cluster.appProtocol;
    // One PDU at bit 0 in one frame: no PDU layout needed.
    layout.frame = kelvorndb::markedAtImport(kelvorndb::canFrameFlags(frame), kAtImport);

    std::vector<SignalRecord>& records = layout.placements;
    records.clear();
    for (std::size_t i = 0; i < m.signalCount(); ++i) records.push_back(signalRecord(m.signalAt(i), -1));
    for (std::size_t x = 0; x < m.multiplexerCount(); ++x) {
        const CKcMultiplexer& mux = m.multiplexerAt(x);
        records.push_back(placementRecord(mux.getSwitchStartBit(), mux.getSwitchByteOrder(),
                                          mux.getSwitchBitLength(), true, -1));
        for (std::size_t i = 0; i < mux.signalCount(); ++i) {
            const CKcChannel& s = mux.signalAt(i);
            // The switch code is stored as a 32-bit integer.
            records.push_back(signalRecord(s, static_cast<int32_t>(static_cast<uint32_t>(s.getMuxValue()))));
        }
    }
    const int64_t bytes = static_cast<int32_t>(payload);
    const uint32_t pduFlags =
        kelvorndb::pduLengthFlags(bytes, true, kelvorndb::kLayoutCan, cluster.canFdMode, cluster.appProtocol);
    layout.pdu = kelvorndb::finishPduLayout(bytes, pduFlags, true, records, kAtImport);
}

}  // namespace kelvorndc
