#pragma once
// Frame object to the trigger signals that watch it, both ordered by
// address. Neither is owned.
//
// The signal type provides: OnFrameAt(payload, timeStamp), ClearTrigger()
// and IsTriggered().
#include <cstdint>
#include <cstring>
#include <map>
#include <set>

namespace kelvrnpi {

// Payload of a frame record starts after its 16-byte header; the time stamp
// is its first 8 bytes.
inline constexpr std::size_t kFrameRecordHeaderSize = 16;

template <class tFrame, class tSignal>
class cFrameSignalMap {
public:
    bool IsEmpty() const { return m_map.empty(); }
    bool Contains(const tFrame* frame) const { return m_map.count(const_cast<tFrame*>(frame)) != 0; }

    // Adds the signal to the frame's set, making the entry when needed.
    void FindOrAddFrame(tSignal* signal, tFrame* frame) { m_map[frame].insert(signal); }

    std::size_t GetSignalCount(tFrame* frame) const {
        auto it = m_map.find(frame);
        return it == m_map.end() ? 0 : it->second.size();
    }

    void NotifySignals(tFrame* frame) {
        auto it = m_map.find(frame);
        if (it == m_map.end()) return;
        for (tSignal* signal : it->second) signal->ClearTrigger();
    }

    bool AnySignalFlag(tFrame* frame) {
        auto it = m_map.find(frame);
        if (it == m_map.end()) return false;
        for (tSignal* signal : it->second) {
            if (signal->IsTriggered()) return true;
        }
        return false;
    }

    // Hands a received frame record (header and payload) to the frame's signals.
    void UpdateSignals(tFrame* frame, const uint8_t* record) {
        auto it = m_map.find(frame);
        if (it == m_map.end() || record == nullptr) return;
        uint64_t stamp = 0;
        std::memcpy(&stamp, record, sizeof stamp);
        for (tSignal* signal : it->second) signal->OnFrameAt(record + kFrameRecordHeaderSize, stamp);
    }

private:
    std::map<tFrame*, std::set<tSignal*>> m_map;
};

}  // namespace kelvrnpi
