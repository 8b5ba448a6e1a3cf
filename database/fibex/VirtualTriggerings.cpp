// Virtual triggerings: every triggering of one PDU or FRAME on the cluster's
// one or two channels folded into one record with the union of their
// timings and, for frames, the FlexRay slots they use per channel.
#include <cstring>
#include <unordered_map>

#include "database/fibex/ToTransferContextX12.h"
#include "database/xmldom/cXmlCanonicalForms.h"

namespace kelvornfx {

namespace {

bool isNamed(const cXmlElement* channel, const char* name) {
    return std::strcmp(channel->GetChildText("fr:FLEXRAY-CHANNEL-NAME"), name) == 0;
}

// 1 for channel "A", 2 for "B", 4 otherwise; the channel is the timing's
// fourth ancestor (timing, TIMINGS, FRAME-TRIGGERING, FRAME-TRIGGERINGS).
std::uint16_t channelCodeOf(const cXmlElement* timing) {
    const cXmlElement* ancestor = timing;
    // The walk stops at a null parent, so a timing with fewer than four ancestors gets 4 instead
    // of a null access.
    for (int i = 0; i < 4 && ancestor; ++i) ancestor = ancestor->GetParent();
    if (!ancestor) return 4;
    const char* name = ancestor->GetChildText("fr:FLEXRAY-CHANNEL-NAME");
    if (std::strcmp(name, "A") == 0) return 1;
    if (std::strcmp(name, "B") == 0) return 2;
    return 4;
}

// Appends the children of `incoming` that match none of the first
// `existing` held timings; each held timing matches one child at most.
void mergeUnmatched(ToCTimingVectorX12& timings, std::size_t existing, std::span<cXmlElement* const> incoming,
                    kelvorndb::xmlparse::cXmlCanonicalForms& forms, ToVirtualMapObjectBase* slots) {
    // Counts the held timings per canonical form, so that equal ones pair off one to one. With
    // held forms X, X and incoming X, X, X, the first two children use up the count and the third
    // is appended. Appended children are not counted, so two equal new children both stay.
    std::unordered_map<std::uint32_t, std::size_t> unmatched;
    for (std::size_t i = 0; i < existing; ++i) ++unmatched[forms.Of(timings[i])];
    for (cXmlElement* child : incoming) {
        // Done before the match test: a child that equals a held timing is not appended, yet its
        // channel still has to be noted for its slot.
        if (slots) slots->RecordSlotChannel(child);
        auto it = unmatched.find(forms.Of(child));
        if (it != unmatched.end() && it->second > 0)
            --it->second;
        else
            timings.push_back(child);
    }
}

cXmlElement* timingsOf(const cXmlElement* triggering) { return triggering->GetChild("fx:TIMINGS"); }

// A triggering whose PDU or FRAME reference names nothing triggers nothing.
bool referencesKnownPdu(ToTransferContextX12& context, const cXmlElement* triggering) {
    // Compares with null only; the resolved PDU itself is not needed by the callers.
    return context.ResolveReference(context.Maps().pdus, triggering->GetChild("fx:PDU-REF"), "PDU") != nullptr;
}

bool referencesKnownFrame(ToTransferContextX12& context, const cXmlElement* triggering) {
    return context.ResolveReference(context.Maps().frames, triggering->GetChild("fx:FRAME-REF"), "FRAME") != nullptr;
}

}  // namespace

// Notes which channel uses a slot. Only absolutely scheduled timings with a readable SLOT-ID
// count; others leave slotChannels unchanged. For slot 7 on channel A the code 1 is entered, and
// the same slot met on B turns it into 1 | 2 = 3.
void ToVirtualMapObjectBase::RecordSlotChannel(const cXmlElement* timing) {
    if (std::strcmp(timing->GetName(), "fx:ABSOLUTELY-SCHEDULED-TIMING") != 0) return;
    std::int16_t slot = 0;
    if (!timing->GetChildI16("fx:SLOT-ID", slot)) return;
    // Codes of one slot combine by bit-or: A twice stays A, A and B give 3.
    slotChannels[slot] |= channelCodeOf(timing);
}

// Takes over the container's timings as they are, duplicates included, but only into an empty
// list. A list that already holds timings is left alone; MergeTimings is the way to extend it.
void ToVirtualMapObjectBase::AddAllTimings(const cXmlElement* container) {
    if (container->GetChildCount() == 0 || !timings.empty()) return;
    for (cXmlElement* child : container->GetChildren()) {
        RecordSlotChannel(child);
        timings.push_back(child);
    }
}

// Adds a container's timings to the record. While the list is empty the container is copied whole;
// later containers contribute only the timings that find no equal partner in the list. The result
// is true on both paths.
bool ToVirtualMapObjectBase::MergeTimings(const cXmlElement* container,
                                          kelvorndb::xmlparse::cXmlCanonicalForms& forms) {
    if (timings.empty()) {
        AddAllTimings(container);
        return true;
    }
    // The size is taken before anything is appended, so the children of this container are not
    // matched against each other.
    mergeUnmatched(timings, timings.size(), container->GetChildren(), forms, this);
    return true;
}

// ---- PDU triggerings ----

void ToCClusterX12::BuildVirtualPduTriggerings(ToTransferContextX12& context) {
    // A filled map means the records exist already, so a repeated call changes nothing.
    if (context.GetStatus().HoldsError() || !virtualPdus.empty()) return;
    // The first channel has to go first, because the second pass looks up its records to choose
    // between creating and merging.
    AddFirstChannelPduTriggerings(context);
    if (secondChannel->IsValid()) AddSecondChannelPduTriggerings(context);
    // The key is copied into the records after both passes, so that those created by either pass
    // carry their own id.
    for (auto& [id, entry] : virtualPdus) entry.ownId = id;
}

void ToCClusterX12::AddFirstChannelPduTriggerings(ToTransferContextX12& context) {
    if (context.GetStatus().HoldsError()) return;
    ToCElementMapX12<ToCElementBaseX12> triggerings;
    triggerings.Fill(firstChannel, "fx:PDU-TRIGGERINGS", "ID");
    for (auto& [triggeringId, triggering] : triggerings) {
        const char* pduId = triggering.element->GetChild("fx:PDU-REF")->GetAttribute("ID-REF");
        // Tested before the map is indexed below, since indexing would create a record for a PDU
        // that does not exist.
        if (!referencesKnownPdu(context, triggering.element)) continue;
        // The first triggering of a PDU on this channel decides; later ones are passed over
        // together with their timings.
        if (virtualPdus.count(pduId)) continue;
        ToVPDUTrigX12& entry = virtualPdus[pduId];
        if (protocol == kProtocolCan) {
            entry.firstTriggeringId = triggeringId;
        } else if (protocol == kProtocolFlexRay) {
            // The id fields follow the channel name and not the position in the cluster. If the
            // cluster's first channel is named B, its triggering goes to secondTriggeringId with
            // assignment 2.
            if (isNamed(firstChannel, "A")) {
                entry.channelAssignment = 1;
                entry.firstTriggeringId = triggeringId;
            } else {
                entry.channelAssignment = 2;
                entry.secondTriggeringId = triggeringId;
            }
        }
        for (cXmlElement* timing : timingsOf(triggering.element)->GetChildren()) entry.timings.push_back(timing);
    }
}

// Adds the second channel to the records of the first pass. A PDU without a record gets one from
// this channel alone; for a known PDU the triggering id is added and the timings are merged.
void ToCClusterX12::AddSecondChannelPduTriggerings(ToTransferContextX12& context) {
    if (context.GetStatus().HoldsError()) return;
    ToCElementMapX12<ToCElementBaseX12> triggerings;
    triggerings.Fill(secondChannel, "fx:PDU-TRIGGERINGS", "ID");
    // A second channel with any other name than B is treated as A.
    const bool namedB = isNamed(secondChannel, "B");
    for (auto& [triggeringId, triggering] : triggerings) {
        const char* pduId = triggering.element->GetChild("fx:PDU-REF")->GetAttribute("ID-REF");
        if (!referencesKnownPdu(context, triggering.element)) continue;
        const auto& children = timingsOf(triggering.element)->GetChildren();
        auto found = virtualPdus.find(pduId);
        if (found == virtualPdus.end()) {
            ToVPDUTrigX12& entry = virtualPdus[pduId];
            entry.channelAssignment = namedB ? 2 : 1;
            (namedB ? entry.secondTriggeringId : entry.firstTriggeringId) = triggeringId;
            for (cXmlElement* timing : children) entry.timings.push_back(timing);
            continue;
        }
        ToVPDUTrigX12& entry = found->second;
        (namedB ? entry.secondTriggeringId : entry.firstTriggeringId) = triggeringId;
        // The value is 1 | 2: a PDU recorded on A with 1 and met here on B now stands for both
        // channels.
        entry.channelAssignment = 3;
        // An empty list can take the children unchecked. Otherwise equal timings on both channels
        // must be kept once, which mergeUnmatched sees to; the null argument is there because PDU
        // records track no slots.
        if (entry.timings.empty())
            entry.timings.insert(entry.timings.end(), children.begin(), children.end());
        else
            mergeUnmatched(entry.timings, entry.timings.size(), children, context.CanonicalForms(), nullptr);
    }
}

// ---- frame triggerings ----

void ToCClusterX12::BuildVirtualFrameTriggerings(ToTransferContextX12& context) {
    // The same once-only guard as for PDUs. The passes read firstChannelTriggerings and
    // secondChannelTriggerings, so those maps must be filled before this call.
    if (context.GetStatus().HoldsError() || !virtualFrames.empty()) return;
    AddFirstChannelFrameTriggerings(context);
    if (secondChannel->IsValid()) AddSecondChannelFrameTriggerings(context);
    for (auto& [id, entry] : virtualFrames) entry.ownId = id;
}

namespace {

// Merges the triggering's own timings first and then those of its extension block. A timing given
// once in each place is kept once.
void mergeBothTimings(ToVFTX12& entry, const cXmlElement* triggering, ToTransferContextX12& context) {
    entry.MergeTimings(timingsOf(triggering), context.CanonicalForms());
    entry.MergeTimings(timingsOf(ExtensionBlock(triggering)), context.CanonicalForms());
}

// Element and id are set together so that both name the same triggering.
void takeFirstChannel(ToVFTX12& entry, cXmlElement* triggering, const char* id) {
    entry.firstTriggering = triggering;
    entry.firstTriggeringId = id;
}

void takeSecondChannel(ToVFTX12& entry, cXmlElement* triggering, const char* id) {
    entry.secondTriggering = triggering;
    entry.secondTriggeringId = id;
}

}  // namespace

// Creates a record for each known frame of the first channel. The identifier, application protocol
// and FlexRay behavior read here are what the second pass compares its own triggerings with.
void ToCClusterX12::AddFirstChannelFrameTriggerings(ToTransferContextX12& context) {
    if (context.GetStatus().HoldsError()) return;
    for (auto& [triggeringId, triggering] : firstChannelTriggerings) {
        cXmlElement* element = triggering.element;
        const char* frameId = element->GetChild("fx:FRAME-REF")->GetAttribute("ID-REF");
        if (!referencesKnownFrame(context, element)) continue;
        if (virtualFrames.count(frameId)) continue;
        // Indexing creates the record, so the two tests above have to stay ahead of it.
        ToVFTX12& entry = virtualFrames[frameId];
        const cXmlElement* identifier = element->GetChild("fx:IDENTIFIER");
        // The read flag keeps whether Read succeeded, which lets the second pass tell an absent or
        // unreadable identifier from a usable value.
        if (identifier->IsValid() && !entry.identifier.read)
            entry.identifier.read = entry.identifier.value.Read(identifier, this);
        if (!entry.appProtocol.read) entry.appProtocol.read = entry.appProtocol.value.Read(element, this);
        if (!entry.canIoMode.read) entry.canIoMode.read = entry.canIoMode.value.Read(element, this);
        // CAN and LIN use the first triggering fields and leave channelAssignment alone. FlexRay
        // picks the fields by channel name and also reads the startup and sync behavior.
        switch (protocol) {
            case kProtocolCan:
            case kProtocolLin:
                takeFirstChannel(entry, element, triggeringId);
                break;
            case kProtocolFlexRay:
                if (isNamed(firstChannel, "A")) {
                    entry.channelAssignment = 1;
                    takeFirstChannel(entry, element, triggeringId);
                } else {
                    entry.channelAssignment = 2;
                    takeSecondChannel(entry, element, triggeringId);
                }
                if (!entry.flexBehavior.read) entry.flexBehavior.read = entry.flexBehavior.value.Read(element, this);
                break;
            default:
                break;
        }
        mergeBothTimings(entry, element, context);
    }
}

// For a frame already recorded, this pass compares the triggering's values with the stored ones. A
// difference only causes a warning: the stored values stay and the merge goes on.
void ToCClusterX12::AddSecondChannelFrameTriggerings(ToTransferContextX12& context) {
    if (context.GetStatus().HoldsError()) return;
    iReport& report = context.GetReport();
    const bool namedB = isNamed(secondChannel, "B");
    for (auto& [triggeringId, triggering] : secondChannelTriggerings) {
        cXmlElement* element = triggering.element;
        const char* frameId = element->GetChild("fx:FRAME-REF")->GetAttribute("ID-REF");
        if (!referencesKnownFrame(context, element)) continue;
        const cXmlElement* identifierElement = element->GetChild("fx:IDENTIFIER");
        auto found = virtualFrames.find(frameId);
        if (found == virtualFrames.end()) {
            ToVFTX12& entry = virtualFrames[frameId];
            entry.channelAssignment = namedB ? 2 : 1;
            if (namedB)
                takeSecondChannel(entry, element, triggeringId);
            else
                takeFirstChannel(entry, element, triggeringId);
            if (!entry.flexBehavior.read) entry.flexBehavior.read = entry.flexBehavior.value.Read(element, this);
            if (identifierElement->IsValid() && !entry.identifier.read)
                entry.identifier.read = entry.identifier.value.Read(identifierElement, this);
            if (!entry.appProtocol.read) entry.appProtocol.read = entry.appProtocol.value.Read(element, this);
            mergeBothTimings(entry, element, context);
            continue;
        }
        ToVFTX12& entry = found->second;
        // Read into a local so that the record keeps the value of the earlier triggering.
        ToFlexFrameBehavior behavior;
        behavior.Read(element, this);
        if (!(behavior == entry.flexBehavior.value))
            report.Log(kCatWarn, 0,
                       "FRAME ID=\"%s\": The FRAME-TRIGGERINGs referring that FRAME specifies different VORN-SYNC / "
                       "VORN-STARTUP values.",
                       frameId);
        // Skipped when this triggering has no identifier and none was read before. Otherwise the
        // warning is left out only if both were read and are equal: 256 against 256 passes, while
        // 256 against 257 or against no identifier warns.
        if (identifierElement->IsValid() || entry.identifier.read) {
            ToIdentifier identifier;
            const bool read = identifierElement->IsValid() && identifier.Read(identifierElement, this);
            if (!identifierElement->IsValid() || !entry.identifier.read || !read ||
                !(identifier == entry.identifier.value))
                report.Log(kCatWarn, 0,
                           "FRAME ID=\"%s\": The FRAME-TRIGGERINGs referring that FRAME specifies different "
                           "IDENTIFIER values.",
                           frameId);
        }
        ToAppProtocol application;
        application.Read(element, this);
        if (!(application == entry.appProtocol.value))
            report.Log(kCatWarn, 0,
                       "FRAME ID=\"%s\": The FRAME-TRIGGERINGs referring that FRAME specifies different "
                       "APPLICATION-PROTOCOL values.",
                       frameId);
        if (namedB)
            takeSecondChannel(entry, element, triggeringId);
        else
            takeFirstChannel(entry, element, triggeringId);
        entry.channelAssignment = 3;
        mergeBothTimings(entry, element, context);
    }
}

// Debug listing of both maps. It changes no record, so it shows whatever the build methods have
// filled in so far.
void ToCClusterX12::DumpVirtualTriggerings(ToTransferContextX12& context) {
    iReport& report = context.GetReport();
    const auto dumpTimings = [&](const ToCTimingVectorX12& timings) {
        if (timings.empty()) return;
        report.Log(kCatDebug, 0, "Timings");
        report.Indent(2);
        for (const cXmlElement* timing : timings) {
            const char* name = timing->GetName();
            // Stays null for other timings, such as absolutely scheduled ones, which then print
            // nothing.
            const char* range = nullptr;
            const char* format = nullptr;
            if (std::strcmp(name, "fx:EVENT-CONTROLLED-TIMING") == 0) {
                range = "fx:DEBOUNCE-TIME-RANGE";
                format = "%s DEBOUNCE-TIME-RANGE Value: %Lf s";
            } else if (std::strcmp(name, "fx:CYCLIC-TIMING") == 0) {
                range = "fx:REPEATING-TIME-RANGE";
                format = "%s: REPEATING-TIME-RANGE Value: %Lf s";
            } else if (std::strcmp(name, "fx:REQUEST-CONTROLLED-TIMING") == 0) {
                range = "fx:RESPONSE-TIME-RANGE";
                format = "%s RESPONSE-TIME-RANGE Value: %Lf s";
            }
            double seconds = 0;
            // A missing or unreadable duration drops the line. The cast is needed because %Lf
            // reads a long double.
            if (range && timing->GetChild(range)->GetChildDuration("fx:VALUE", seconds))
                report.Log(kCatDebug, 0, format, name, static_cast<long double>(seconds));
        }
        // Takes back the indent made above; without it, later log lines would stay shifted.
        report.Indent(-2);
    };
    // Generic over the map, since PDU and frame records are different types that share the timings
    // member.
    const auto dump = [&](const char* head, auto& map) {
        report.Log(kCatDebug, 0, head, static_cast<unsigned long>(map.size()));
        report.Indent(2);
        for (auto& [id, entry] : map) {
            report.Log(kCatDebug, 0, "ID=%s", id);
            dumpTimings(entry.timings);
        }
        report.Indent(-2);
    };
    dump("Virtual PDU Triggerings: %lu", virtualPdus);
    dump("Virtual FRAME Triggerings: %lu", virtualFrames);
}

}  // namespace kelvornfx
