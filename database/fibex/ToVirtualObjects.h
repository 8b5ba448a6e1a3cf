#pragma once
// Per-cluster records built from the channels' triggerings: one virtual
// triggering per FRAME and per PDU (its channels, its triggerings, the
// timing elements of all of them, the FlexRay slots it uses), the cluster's
// PDUs and schedule tables, and the timing elements gathered per object.
#include <cstdint>
#include <map>
#include <vector>

#include "database/fibex/ToElementModel.h"
#include "database/fibex/ToStereoValues.h"

namespace kelvorndb::xmlparse {
class cXmlCanonicalForms;
}

namespace kelvornfx {

// Slot ID to channel code (1 A, 2 B, 3 both, 4 other; codes combine by bit-or).
using To_SlotID_ChAssign_Map = std::map<std::int16_t, std::uint16_t>;
using ToCTimingVectorX12 = std::vector<cXmlElement*>;

class ToVirtualMapObjectBase {
public:
    // Records the slot and channel of an absolutely scheduled timing.
    void RecordSlotChannel(const cXmlElement* timing);
    // Appends every timing of the container when none is held yet.
    void AddAllTimings(const cXmlElement* container);
    // Appends the container's timings that are not deep-equal to one held
    // before the call (each held timing matches once).
    bool MergeTimings(const cXmlElement* container, kelvorndb::xmlparse::cXmlCanonicalForms& forms);

    ToCTimingVectorX12 timings;
    std::int16_t channelAssignment = 1;  // 1 first text, 2 second, 3 both
    const char* firstTriggeringId = "";
    const char* secondTriggeringId = "";
    const char* ownId = "";
    To_SlotID_ChAssign_Map slotChannels;
};

class ToVPDUTrigX12 : public ToVirtualMapObjectBase {};

class ToVFTX12 : public ToVirtualMapObjectBase {
public:
    ImportObjectId generatedPdu = 0;
    ImportObjectId generatedPduInstance = 0;
    ToStereoVariable<ToIdentifier> identifier;
    ToStereoVariable<ToFlexFrameBehavior> flexBehavior;
    ToStereoVariable<ToAppProtocol> appProtocol;
    ToStereoVariable<ToCanIoMode> canIoMode;
    cXmlElement* firstTriggering = kelvorndb::xmlparse::GetNullElement();
    cXmlElement* secondTriggering = kelvorndb::xmlparse::GetNullElement();
};

template <class V>
using ToVOMapX12 = std::map<const char*, V, cmpxmlchar>;

// A PDU created for the cluster; pending until its contents are converted.
class ToCClusterPDUMapEntry : public ToCElementVORNidX12 {
public:
    using ToCElementVORNidX12::ToCElementVORNidX12;
    bool pending = true;
};

class ToCScheduleTableEntry : public ToCElementVORNidX12 {
public:
    using ToCElementVORNidX12::ToCElementVORNidX12;
};

class ToCScheduleTable : public ToCElementVORNidX12 {
public:
    using ToCElementVORNidX12::ToCElementVORNidX12;
    std::map<std::uint32_t, ToCScheduleTableEntry> entries;  // by "ln:POSITION-IN-TABLE"
};

using ToCScheduleTableMap = ToCElementMapX12<ToCScheduleTable>;
using ToSubFrameMap = ToCElementMapX12<ToCElementVORNidX12>;

// The timing elements of one frame triggering or PDU.
struct FrameTimingElements {
    cXmlElement* cyclic = kelvorndb::xmlparse::GetNullElement();
    cXmlElement* event = kelvorndb::xmlparse::GetNullElement();
    cXmlElement* request = kelvorndb::xmlparse::GetNullElement();
};
using ToTimingScriptEntry = FrameTimingElements;

class ToIOID2TimingScriptEntryMap {
public:
    // Keeps the first cyclic, event and request timing per object.
    void AddTiming(ImportObjectId id, cXmlElement* timing);
    std::map<ImportObjectId, ToTimingScriptEntry>& Entries() { return entries_; }

private:
    std::map<ImportObjectId, ToTimingScriptEntry> entries_;
};

// Position of `text` in a comma-separated list, -1 when absent.
int IndexInList(const char* text, const char* list);
inline constexpr const char* kTimingElementNames =
    "fx:EVENT-CONTROLLED-TIMING,fx:CYCLIC-TIMING,fx:REQUEST-CONTROLLED-TIMING,fx:ABSOLUTELY-SCHEDULED-TIMING,"
    "fx:RELATIVELY-SCHEDULED-TIMING";

// The "fx:SLOT-ID" of an "fx:ABSOLUTELY-SCHEDULED-TIMING"; false for other
// timings and an unreadable slot.
bool ReadAbsolutelyScheduledSlot(const cXmlElement* timing, std::int16_t& slot);

}  // namespace kelvornfx
