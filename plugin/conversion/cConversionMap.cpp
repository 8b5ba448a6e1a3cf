/*
 * Finds the frame object that a raw frame belongs to and copies the frame into that object's
 * image. Build fills the lookup tables from the session's frame objects and has to run before
 * Apply, which makes a key from the frame, looks it up and passes a hit to CopyInto. A frame
 * without a match is dropped with no status. The LIN variant adds a table for event-triggered
 * frames, and the FlexRay variant keys on slot, cycle and channel together. The tables hold plain
 * pointers, so the session's objects must outlive the map.
 */
#include "plugin/conversion/cConversionMap.h"

#include <algorithm>
#include <cstring>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornProperties.h"
#include "plugin/conversion/ConversionIds.h"
#include "plugin/dbhelper/cDatabaseHelper.h"
#include "plugin/frames/cMessage.h"
#include "plugin/hwaccess/PlugInStatus.h"

namespace kelvrnpi {

uint32_t cConversionMap::FrameKey(const uint8_t* frame) {
    uint32_t identifier = 0;
    // Copied bytewise because a frame in the buffer need not be aligned for a 32-bit read.
    std::memcpy(&identifier, frame + kRawOffIdentifier, sizeof identifier);
    return identifier;
}

cMessage* cConversionMap::Find(uint32_t key) const {
    const auto it = m_map.find(key);
    return it == m_map.end() ? nullptr : it->second;
}

void cConversionMap::Build(uint32_t, cEnsStatus* status) {
    if (status->IsFatal()) return;
    // A key seen twice points at the later frame object.
    for (cMessage* message : m_session.GetFrameObjects()) {
        for (uint32_t k = 0; k < message->GetKeyCount(); ++k) {
            m_map[message->GetKey(k)] = message;
        }
    }
}

void cConversionMap::CopyInto(cMessage& message, const uint8_t* frame, cEnsStatus* status) {
    cEnsStatus own;
    const uint32_t length = GetRawPayloadLength(frame);
    // The check reports into its own status, which reaches the caller only when the length is
    // refused; the image is then left as it was.
    if (!message.CheckPayloadLength(length, &own)) {
        status->Merge(own);
        return;
    }
    // The frame lies inside the caller's buffer, and a payload no longer
    // than the database's fits the image.
    std::memcpy(message.GetImage(), frame, RawFrameSize(length));
    // The image is updated whatever the caller's status says, but unpacking to PDUs depends on it.
    if (m_session.HasPdus() && status->IsNonFatal()) {
        message.UnpackToPdus();
    }
}

void cConversionMap::Apply(const uint8_t* frame, cEnsStatus* status) {
    if (cMessage* message = Find(FrameKey(frame))) {
        CopyInto(*message, frame, status);
    }
}

// ---- LIN

void cLinEventFrame::Add(uint32_t identifier) {
    // Keeps the list sorted and free of duplicates, as the binary search in Contains requires:
    // adding 5 to 3, 7 inserts it before 7, and adding it again does nothing.
    const auto at = std::lower_bound(m_identifiers.begin(), m_identifiers.end(), identifier);
    if (at == m_identifiers.end() || *at != identifier) {
        m_identifiers.insert(at, identifier);
    }
}

bool cLinEventFrame::Contains(uint32_t identifier) const {
    return std::binary_search(m_identifiers.begin(), m_identifiers.end(), identifier);
}

cConversionMapLIN::cConversionMapLIN(iConversionFrames& session, std::shared_ptr<cDatabaseHelper> helper)
    : cConversionMap(session), m_helper(std::move(helper)) {}

const cLinEventFrame* cConversionMapLIN::FindEventFrame(uint32_t identifier) const {
    const auto it = m_eventFrames.find(identifier);
    return it == m_eventFrames.end() ? nullptr : &it->second;
}

void cConversionMapLIN::Build(uint32_t cluster, cEnsStatus* status) {
    // The base fills the table of ordinary identifiers, which Apply consults first and again for
    // the carried frame.
    cConversionMap::Build(cluster, status);
    if (status->IsFatal()) return;
    constexpr uint32_t kEventTriggeredEntry = 2;
    try {
        for (uint32_t schedule : m_helper->ReadU32Array(cluster, qvPropClst_LINSchedules)) {
            for (uint32_t entry : m_helper->ReadU32Array(schedule, qvPropLINSched_Entries)) {
                if (m_helper->ReadU32(entry, qvPropLINSchedEntry_Type) != kEventTriggeredEntry) continue;
                const uint32_t eventId = m_helper->ReadU32(entry, qvPropLINSchedEntry_EventID);
                // Indexing creates the entry on first use, so schedule entries sharing an event ID
                // merge their frames into one list.
                cLinEventFrame& carried = m_eventFrames[eventId];
                for (uint32_t frame : m_helper->ReadU32Array(entry, qvPropLINSchedEntry_Frames)) {
                    carried.Add(m_helper->ReadU32(frame, qvPropFrm_ID));
                }
            }
        }
    } catch (...) {
        // Event frames gathered before the error stay in the table.
        CatchIntoStatus(status, kConversionComponent, kConversionMapFileId, __LINE__);
    }
}

void cConversionMapLIN::Apply(const uint8_t* frame, cEnsStatus* status) {
    const uint32_t key = FrameKey(frame);
    cMessage* message = Find(key);
    if (message == nullptr) {
        // An event-triggered frame carries one of its frames, named by its
        // first payload byte.
        const cLinEventFrame* event = FindEventFrame(key);
        // An empty payload has no first byte to name the carried frame.
        if (event == nullptr || GetRawPayloadLength(frame) == 0) return;
        const uint8_t carried = frame[kRawFrameHeaderSize];
        // Only frames listed for this event are accepted, even if the byte matches another known
        // identifier.
        if (!event->Contains(carried)) return;
        message = Find(carried);
        if (message == nullptr) return;
    }
    CopyInto(*message, frame, status);
}

// ---- FlexRay

uint32_t cConversionMapFlex::MakeKey(uint32_t slot, uint32_t cycle, uint32_t channel) {
    // Cycle takes bits 0 to 5, slot starts at bit 6 and channel takes bits 30 and 31, so slots
    // must stay below 2^24. Slot 5, cycle 3, channel 1 gives 0x40000143.
    return (slot << 6) | (cycle & 0x3F) | (channel << 30);
}

void cConversionMapFlex::Build(uint32_t, cEnsStatus* status) {
    if (status->IsFatal()) return;
    constexpr uint32_t kCycles = 64;
    for (cMessage* message : m_session.GetFrameObjects()) {
        tCycleInfo info;
        if (!message->GetCycleInfo(&info)) info = tCycleInfo{};
        // A repetition of 0 would divide by zero: it counts as every cycle.
        const uint32_t repetition = info.repetition == 0 ? 1 : info.repetition;
        for (uint32_t k = 0; k < message->GetKeyCount(); ++k) {
            const uint32_t slot = message->GetKey(k);
            for (uint32_t cycle = 0; cycle < kCycles; ++cycle) {
                // Repetition 4 with base cycle 1 matches cycles 1, 5, 9 up to 61, which makes 16
                // keys per slot and channel. A base cycle not below the repetition matches none.
                if (cycle % repetition != info.baseCycle) continue;
                // Channel value 3 is entered under 1, 2 and 3, so a frame carrying any of these
                // values finds the object.
                if (info.channel == 3) {
                    for (uint32_t channel = 1; channel <= 3; ++channel) m_map[MakeKey(slot, cycle, channel)] = message;
                } else if (info.channel == 1 || info.channel == 2) {
                    m_map[MakeKey(slot, cycle, info.channel)] = message;
                }
            }
        }
    }
    // Copied after the loop, when later objects have already replaced earlier ones under a shared
    // key; Apply searches only this index.
    m_index.reserve(m_map.size());
    m_index.insert(m_map.begin(), m_map.end());
}

void cConversionMapFlex::Apply(const uint8_t* frame, cEnsStatus* status) {
    // The key must be built from the same three parts as in Build: the cycle is the low six bits
    // of the info byte and the channel comes from the upper half of the flags byte.
    const uint32_t key = MakeKey(FrameKey(frame), frame[kRawOffInfo] & 0x3F, frame[kRawOffFlags] >> 4);
    if (const auto it = m_index.find(key); it != m_index.end()) CopyInto(*it->second, frame, status);
}

}  // namespace kelvrnpi
