// Timing objects of frames and PDUs: cyclic, event-controlled and
// request-controlled timings, and the FlexRay absolutely scheduled timings.
#include <cstring>
#include <string_view>

#include "database/fibex/ToTransferContextX12.h"

namespace kelvornfx {

using namespace kelvorndb;

// Compares whole entries without trimming, case-sensitively, and returns a zero-based position or
// -1. For "b" in "a,b,c", the first pass cuts "a" and drops it with its comma, and the second cuts
// "b" and returns 1. Null counts as empty text, and an empty text matches an empty list or an
// empty entry.
int IndexInList(const char* text, const char* list) {
    const std::string_view wanted(text ? text : "");
    std::string_view rest(list ? list : "");
    for (int index = 0;; ++index) {
        const std::size_t comma = rest.find(',');
        if (rest.substr(0, comma) == wanted) return index;
        if (comma == std::string_view::npos) return -1;
        rest.remove_prefix(comma + 1);
    }
}

// The name is tested first, so for a timing of another kind the child is not read and slot keeps
// its value.
bool ReadAbsolutelyScheduledSlot(const cXmlElement* timing, std::int16_t& slot) {
    return std::strcmp(timing->GetName(), "fx:ABSOLUTELY-SCHEDULED-TIMING") == 0 &&
           timing->GetChildI16("fx:SLOT-ID", slot);
}

// Files the timing under the object it belongs to, keeping the first valid element of each kind.
// Later timings of a kind already held are ignored, so the order of the calls decides which one is
// converted.
void ToIOID2TimingScriptEntryMap::AddTiming(ImportObjectId id, cXmlElement* timing) {
    if (id == 0 || !timing || !timing->IsValid()) return;
    // Only the three kinds kept here make an entry: a frame with nothing but
    // absolutely scheduled timings (every FlexRay frame) has no timing kind.
    const int index = IndexInList(timing->GetName(), kTimingElementNames);
    if (index < 0 || index > 2) return;
    // Fetched only after the kind check, because operator[] inserts an entry for an id it does not
    // hold yet.
    ToTimingScriptEntry& entry = entries_[id];
    cXmlElement*& slot = index == 0 ? entry.event : index == 1 ? entry.cyclic : entry.request;
    if (!slot->IsValid()) slot = timing;
}

// Sends a time value and at most one of its two tolerances to the object id. With value, relative
// and absolute all present, value and absolute are sent and nothing is logged. With value and
// relative only, both are sent and the lack of the absolute one is logged.
void ToTransferContextX12::TransferTimeRange(const cXmlElement* timing, const char* rangeName,
                                             std::uint32_t valueProperty, std::uint32_t relativeProperty,
                                             std::uint32_t absoluteProperty, ImportObjectId id) {
    const cXmlElement* range = timing->GetChild(rangeName);
    if (!range->IsValid()) {
        status_.Set(X12WMissingValue);
        report_.Log(kCatWarn, 0, "Unable to find or convert \"%s\" value within the %s.", rangeName,
                    DescribeElement(0, timing));
        return;
    }
    double seconds = 0;
    const bool hasValue = range->GetChildDuration("fx:VALUE", seconds);
    // Must stay ahead of both tolerance writes, and has already happened when a missing tolerance
    // element ends the method below.
    if (hasValue) SetValue(id, valueProperty, seconds);
    const cXmlElement* tolerance = range->GetChild("fx:TOLERANCE");
    if (!tolerance->IsValid()) {
        status_.Set(X12WMissingValue);
        report_.Log(kCatWarn, 1, "Unable to find or convert the \"fx:TOLERANCE\" element within the %s.",
                    DescribeElement(0, timing));
        return;
    }
    std::int32_t relative = 0;
    const bool hasRelative = tolerance->GetChildI32("fx:RELATIVE", relative);
    double absolute = 0;
    const bool hasAbsolute = tolerance->GetChildDuration("fx:ABSOLUTE", absolute);
    // The import interface takes one tolerance right after the time value it
    // belongs to and refuses any other; the absolute one, which would replace
    // the relative one, is sent when there is one.
    if (hasValue && hasRelative && !hasAbsolute) SetValue(id, relativeProperty, static_cast<std::int16_t>(relative));
    // Tested apart from what was sent, so a range holding only the absolute tolerance still gets
    // this warning.
    if (!hasRelative) {
        status_.Set(X12WMissingValue);
        report_.Log(kCatWarn, 0, "Unable to find or convert the \"/fx:TOLERANCE/fx:RELATIVE\" element within the %s.",
                    rangeName);
    }
    if (hasValue && hasAbsolute) SetValue(id, absoluteProperty, absolute);
    if (!hasAbsolute) {
        status_.Set(X12WMissingValue);
        report_.Log(kCatWarn, 0, "Unable to find or convert the \"/fx:TOLERANCE/fx:ABSOLUTE\" element within the %s.",
                    rangeName);
    }
}

namespace {

// Which of cyclic, event and request are present.
int timingKind(const FrameTimingElements& t) {
    const bool cyclic = t.cyclic->IsValid();
    const bool event = t.event->IsValid();
    const bool request = t.request->IsValid();
    // Tested before request is looked at, so a frame with all three kinds also gives 4 and its
    // request timing is not converted.
    if (cyclic && event) return 4;
    if (cyclic) return request ? 2 : 0;
    if (event) return request ? 3 : 1;
    // Reached with no timing at all and also with a request timing alone, since a request counts
    // only beside a cyclic or event timing.
    return 5;
}

}  // namespace

// Creates the timing objects below one frame triggering or PDU, picking the combination by
// timingKind. The lambdas return whether their object exists, so a second object is made only
// after the first one succeeded.
void ToCClusterX12::CreateFrameTimings(ToTransferContextX12& context, const FrameTimingElements& timings,
                                       std::uint32_t parentType, ImportObjectId parent) {
    ToStatusX12& status = context.GetStatus();
    if (status.HoldsError() || parent == 0) return;
    // Holds the status by reference, so each call sees errors set since the lambda was made.
    const auto created = [&status](ImportObjectId id) { return !status.HoldsError() && id != 0; };
    const auto cyclic = [&] {
        ImportObjectId id = 0;
        context.CreateChildObject(CYCLIC_TIMING, "", parentType, parent, &id);
        if (created(id))
            context.TransferTimeRange(timings.cyclic, "fx:REPEATING-TIME-RANGE", IDIP_CYCT_TIME_RANGE_VALUE_F64,
                                      IDIP_CYCT_TR_REL_TOLERANCE_I16, IDIP_CYCT_TR_ABS_TOLERANCE_F64, id);
        // Asked again after the values were written, so an error set during that transfer also
        // holds back the second timing object.
        return created(id);
    };
    const auto event = [&] {
        ImportObjectId id = 0;
        context.CreateChildObject(EVENT_TIMING, "", parentType, parent, &id);
        if (created(id))
            context.TransferTimeRange(timings.event, "fx:DEBOUNCE-TIME-RANGE", IDIP_EVT_DEBOUNCE_TIME_F64,
                                      IDIP_EVT_DT_REL_TOL_I16, IDIP_EVT_DT_ABS_TOL_F64, id);
        return created(id);
    };
    const auto bare = [&](std::uint32_t type) {
        ImportObjectId id = 0;
        context.CreateChildObject(type, "", parentType, parent, &id);
    };
    switch (timingKind(timings)) {
        case 0:
            cyclic();
            break;
        case 1:
            event();
            break;
        case 2:
        case 3:
            // On FlexRay the whole combination is dropped: the cyclic or event timing beside the
            // request is not created either.
            if (IsFlexRay()) {
                context.GetReport().Log(kCatWarn, 0, "FlexRay is unable to support remote frames (%s).",
                                        context.DescribeElement(0, timings.request));
                status.Set(X12WSemantic);
                break;
            }
            // Kind 2 has a valid cyclic element and kind 3 does not, so this test tells the two
            // shared cases apart.
            if (timings.cyclic->IsValid() ? cyclic() : event()) bare(REQUEST_TIMING);
            break;
        case 4:
            // The event timing of a cyclic frame is created without values.
            if (cyclic()) bare(EVENT_TIMING);
            break;
        default:
            // Covers kind 5, where no object is created and only the status records it.
            status.Set(X12WSemantic);
            break;
    }
}

// Creates one ABSOLUTE_TIMING per slot of each frame that has an object. Timings are first
// gathered by slot and then written, so that duplicates are settled before anything is created.
void ToCClusterX12::CollectAbsoluteTimings(ToTransferContextX12& context) {
    ToStatusX12& status = context.GetStatus();
    if (status.HoldsError()) return;
    for (auto& [frameId, triggering] : virtualFrames) {
        const ToCElementVORNidX12* frame = frames.Lookup(frameId);
        // A frame that got no object (no SHORT-NAME) has nothing to hang
        // timings on; the import interface would refuse parent 0.
        if (!frame || frame->ioid == 0) continue;
        const ImportObjectId trigger = frame->ioid;
        // Sorted by slot, which fixes the creation order. Timings for slots 7, 3 and 7 give two
        // objects, slot 3 first and then slot 7 from the last timing read.
        std::map<std::int16_t, std::pair<cXmlElement*, std::uint16_t>> slots;
        for (cXmlElement* timing : triggering.timings) {
            std::int16_t slot = 0;
            if (std::strcmp(timing->GetName(), "fx:ABSOLUTELY-SCHEDULED-TIMING") != 0 ||
                !timing->GetChildI16("fx:SLOT-ID", slot))
                continue;
            // A timing whose slot has no channel assignment is left out. For a repeated slot the
            // assignment replaces the earlier timing, unlike AddTiming, where the first one stays.
            auto assignment = triggering.slotChannels.find(slot);
            if (assignment != triggering.slotChannels.end()) slots[slot] = {timing, assignment->second};
        }
        for (auto& [slot, timing] : slots) {
            ImportObjectId id = 0;
            context.CreateChildObject(ABSOLUTE_TIMING, "", TRIGGERING, trigger, &id);
            if (status.HoldsError() || id == 0) break;
            context.SetValue<std::int16_t>(id, IDIP_AT_SLOT_ID_I16, slot);
            context.TransferI16Value(timing.first, "fx:CYCLE-COUNTER", IDIP_AT_CYCLE_COUNTER_I16, id);
            context.TransferI16Value(timing.first, "fx:BASE-CYCLE", IDIP_AT_BASE_CYCLE_I16, id);
            context.TransferI16Value(timing.first, "fx:CYCLE-REPETITION", IDIP_AT_CYCLE_REPETITION_I16, id);
            context.SetValue<std::int16_t>(id, IDIP_AT_FLX_CHANNELS_I16, static_cast<std::int16_t>(timing.second));
        }
    }
}

// Works in two passes: timings are collected per database object, then the objects are created.
// Triggerings that lead to the same object are thus merged into one set instead of each creating
// its own timings.
void ToCClusterX12::ConvertTriggeringTimings(ToTransferContextX12& context) {
    if (context.GetStatus().HoldsError() || (virtualFrames.empty() && virtualPdus.empty())) return;
    ToIOID2TimingScriptEntryMap frameTimings;
    ToIOID2TimingScriptEntryMap pduTimings;
    for (auto& [frameId, triggering] : virtualFrames) {
        const ToCElementVORNidX12* frame = frames.Lookup(triggering.ownId);
        for (cXmlElement* timing : triggering.timings) {
            // When a PDU was generated for the frame, the timings go to that PDU instead of the
            // frame. A frame that is not found passes id 0, which AddTiming ignores.
            if (triggering.generatedPdu)
                pduTimings.AddTiming(triggering.generatedPdu, timing);
            else
                frameTimings.AddTiming(frame ? frame->ioid : 0, timing);
        }
    }
    for (auto& [pduId, triggering] : virtualPdus) {
        for (cXmlElement* timing : triggering.timings) {
            // Has to run before the lookup, which reads the object id from the PDU map. Being
            // inside the timing loop, it is not called for a PDU without timings.
            GetOrCreatePdu(context, triggering.ownId);
            if (const ToCClusterPDUMapEntry* pdu = pdus.Lookup(triggering.ownId)) pduTimings.AddTiming(pdu->ioid, timing);
        }
    }
    for (auto& [id, entry] : frameTimings.Entries()) CreateFrameTimings(context, entry, TRIGGERING, id);
    // Runs after both loops because each can add to pduTimings. If both reach the same PDU, the
    // frame triggering's timing of a kind wins, as it was added first.
    for (auto& [id, entry] : pduTimings.Entries()) CreateFrameTimings(context, entry, PDU, id);
}

}  // namespace kelvornfx
