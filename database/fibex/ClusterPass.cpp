// The cluster pass: every cluster in ID order is checked, bound to its
// channels and converted into a CLUSTER object.
#include <cstring>

#include "database/fibex/ToStereoValues.h"
#include "database/fibex/ToTransferContextX12.h"

namespace kelvornfx {

namespace {

using kelvorndb::xmlparse::GetNullElement;


bool isLinScheduleOnlyFrame(const cXmlElement* frame) {
    const char* type = frame->GetAttribute("xi:type");
    return std::strcmp(type, "ln:EVENT-TRIGGERED-FRAME-TYPE") == 0 || std::strcmp(type, "ln:SPORADIC-FRAME-TYPE") == 0;
}

// Checks, then records the application protocol, then the bit checks.
bool passesChecks(ToCClusterX12& cluster, ToTransferContextX12& context) {
    // Must come first: it sets the protocol that both bit checks read to tell LIN from the rest.
    if (!cluster.CheckProtocol(context)) return false;
    cluster.appProtocol = IsJ1939Application(cluster.element) ? 1 : 0;
    return cluster.CheckBitOrder(context) && cluster.CheckBitCountingPolicy(context);
}

// The map decides which frames have contents later: ConvertContents looks each triggered frame up
// here and skips those it does not find. For LIN, event-triggered and sporadic frames are
// therefore taken out.
void fillFrames(ToCClusterX12& cluster, ToTransferContextX12& context) {
    cluster.frames.Fill(context.Elements(), "fx:FRAMES", "ID");
    if (cluster.protocol != kProtocolLin) return;
    // The loop header has no increment because erase already returns the next entry; stepping on
    // from an erased entry would be invalid.
    for (auto it = cluster.frames.begin(); it != cluster.frames.end();)
        it = isLinScheduleOnlyFrame(it->second.element) ? cluster.frames.erase(it) : std::next(it);
}

// Binds the cluster to the channels of its "fx:CHANNEL-REFS"; false (with
// a warning) discards it.
bool bindChannels(ToCClusterX12& cluster, ToTransferContextX12& context) {
    ToStatusX12& status = context.GetStatus();
    iReport& report = context.GetReport();
    // Both pointers are set to the null element before anything can fail. With a single channel
    // the second one stays there, so later code can call IsValid() or GetAttribute() on it without
    // a null test.
    cluster.firstChannel = GetNullElement();
    cluster.secondChannel = GetNullElement();
    const cXmlElement* refs = cluster.element->GetChild("fx:CHANNEL-REFS");
    const std::size_t count = refs->GetChildCount();
    if (count == 0) {
        status.Set(X12WSemantic);
        report.Log(kCatWarn, 0, "Discard %s: Missing CHANNEL-REFS element.", context.DescribeElementId(0, cluster.element));
        return false;
    }
    // Tested before a channel is touched: with three references the cluster is discarded and no
    // channel gets its clusterId.
    if (count > 2) {
        status.Set(X12WSemantic);
        report.Log(kCatWarn, 0, "Discard %s: The CLUSTER refers no CHANNEL, or too many CHANNELs.",
                   context.DescribeElementId(0, cluster.element));
        return false;
    }
    const char* clusterId = cluster.element->GetAttribute("ID");
    ToCChannelX12* first =
        context.ResolveReference(context.Maps().channels, refs->GetChild("fx:CHANNEL-REF", 0), "CHANNEL");
    // The first reference must resolve, even if a second one would.
    if (!first) {
        status.Set(X12WSemantic);
        report.Log(kCatWarn, 0, "Discard %s (refers no CHANNEL).", context.DescribeElementId(0, cluster.element));
        return false;
    }
    cluster.firstChannel = first->element;
    first->clusterId = clusterId;
    // The second channel is optional. If two references are given and the second does not resolve,
    // the cluster goes on as one with a single channel.
    if (ToCChannelX12* second =
            context.ResolveReference(context.Maps().channels, refs->GetChild("fx:CHANNEL-REF", 1), "CHANNEL")) {
        cluster.secondChannel = second->element;
        second->clusterId = clusterId;
    }
    const bool hasSecond = cluster.secondChannel->IsValid();
    switch (cluster.protocol) {
        case kProtocolCan:
        case kProtocolLin:
            if (hasSecond) {
                status.Set(X12WSemantic);
                report.Log(kCatWarn, 0,
                           "Discard %s: CAN/LIN allows exactly one CHANNEL per CLUSTER. No CHANNEL assigned, or more as "
                           "one CHANNEL assigned.",
                           context.DescribeElementId(0, cluster.element));
                return false;
            }
            break;
        case kProtocolFlexRay:
            // The value is a bit mask: 1 for channel A, 2 for the other channel, 3 for both. A
            // lone channel named "A" gives 1 and a lone channel with any other name text gives 2;
            // with two channels the names are not read.
            if (hasSecond)
                cluster.flexRayChannels = 3;
            else
                cluster.flexRayChannels =
                    std::strcmp(cluster.firstChannel->GetChildText("fr:FLEXRAY-CHANNEL-NAME"), "A") == 0 ? 1 : 2;
            break;
        default:
            break;
    }
    return true;
}

}  // namespace

// A cluster that fails the checks or the binding is skipped and the next one is still converted.
// The order of the steps matters, since each cluster object collects state as it goes: checks set
// the flags, binding sets the channels, and the later steps build on both.
void ToTransferContextX12::ConvertClusters() {
    if (status_.HoldsError() || maps_.clusters.empty()) return;
    for (auto& [id, cluster] : maps_.clusters) {
        if (!passesChecks(cluster, *this)) continue;
        cluster.CollectReservedNames(*this);
        fillFrames(cluster, *this);
        if (!bindChannels(cluster, *this)) continue;
        // Has to follow bindChannels, which sets the two elements read here. Without a second
        // channel the second map is filled from the null element.
        cluster.firstChannelTriggerings.Fill(cluster.firstChannel, "fx:FRAME-TRIGGERINGS", "ID");
        cluster.secondChannelTriggerings.Fill(cluster.secondChannel, "fx:FRAME-TRIGGERINGS", "ID");
        cluster.ConvertCluster(*this);
        cluster.BuildVirtualPduTriggerings(*this);
        cluster.BuildVirtualFrameTriggerings(*this);
        cluster.DumpVirtualTriggerings(*this);
        cluster.ConvertFrames(*this);
        cluster.ConvertTriggeredPdus(*this);
        // Frames of these older files may list signals directly. ConvertFrameSignals needs a
        // generated PDU and PDU instance for such a frame and leaves it without signals if either
        // id is 0.
        if (version_.IsLower(kFibexVersion3)) cluster.CreateFramePdus(*this);
        cluster.CollectAbsoluteTimings(*this);
        CollectScheduleTables(cluster);
        CreateScheduleTables(cluster);
        CreateScheduleEntries(cluster);
        cluster.ConvertTriggeringTimings(*this);
        // Stays behind the steps that make objects: contents are attached to frames and PDUs by
        // object id, and those with an id of 0 are skipped.
        cluster.ConvertContents(*this);
    }
}

}  // namespace kelvornfx
