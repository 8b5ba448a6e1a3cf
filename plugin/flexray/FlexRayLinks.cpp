/*
 * Keeps a process-wide registry of each session's frames and PDUs so that they can be linked in
 * whichever order they are created. A new object is matched against the live objects of the other
 * sort, then remembered for later arrivals. One mutex covers both steps, so two objects made at
 * the same time cannot miss each other. The registry holds only weak pointers and keeps nothing
 * alive.
 */
#include "plugin/flexray/FlexRayLinks.h"

#include <map>
#include <mutex>
#include <vector>

#include "foundation/ensStatus/cEnsStatus.h"
#include "plugin/dbhelper/cDatabaseHelper.h"
#include "plugin/frames/FramesIds.h"
#include "plugin/frames/cMessage.h"

namespace kelvrnpi {
namespace {

struct tSessionObjects {
    std::weak_ptr<void> owner;
    std::vector<std::weak_ptr<cMessage>> frames;
    std::vector<std::weak_ptr<cMessage>> pdus;
};

std::mutex& RegistryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<const void*, tSessionObjects>& Registry() {
    static std::map<const void*, tSessionObjects> registry;
    return registry;
}

// The live objects of a session; forgets sessions whose owner is gone.
tSessionObjects& ObjectsOf(const std::shared_ptr<void>& owner) {
    // Expired sessions must go before the lookup: the key is a bare address, and a new owner
    // allocated at a reused address would otherwise inherit the old session's objects. Callers
    // hold the registry mutex while they use the returned reference.
    auto& registry = Registry();
    for (auto it = registry.begin(); it != registry.end();) {
        if (it->second.owner.expired())
            it = registry.erase(it);
        else
            ++it;
    }
    tSessionObjects& objects = registry[owner.get()];
    objects.owner = owner;
    return objects;
}

std::vector<std::shared_ptr<cMessage>> Live(const std::vector<std::weak_ptr<cMessage>>& list) {
    std::vector<std::shared_ptr<cMessage>> live;
    for (const auto& weak : list)
        if (auto object = weak.lock()) live.push_back(object);
    return live;
}

}  // namespace

void LinkPdus(cDatabaseHelper& helper, cMessage& frame, const std::vector<std::shared_ptr<cMessage>>& pdus,
              cEnsStatus* status) {
    if (status->IsFatal() || pdus.empty()) return;
    const auto refs = helper.GetFramePduRefs(frame.GetDatabaseRef());
    const auto starts = helper.GetFramePduStartBits(frame.GetDatabaseRef());
    const auto updates = helper.GetFramePduUpdateBits(frame.GetDatabaseRef());
    // The three lists are parallel, with entry i describing one PDU position in the frame, so
    // unequal lengths would pair a PDU with the wrong bits or read past the end.
    if (refs.size() != starts.size() || refs.size() != updates.size()) {
        status->SetInternalError(kPluginSessionComponent, kFileIdMessageFlex, __LINE__);
        return;
    }
    for (size_t i = 0; i < refs.size(); ++i) {
        for (const auto& pdu : pdus) {
            // A reference that occurs twice in the frame is linked twice, each time with its own
            // start and update bit.
            if (pdu->GetDatabaseRef() != refs[i]) continue;
            pdu->AddLink(&frame, starts[i], updates[i]);
            frame.AddLink(pdu.get(), starts[i], updates[i]);
        }
    }
}

void LinkNewFlexRayFrame(const std::shared_ptr<void>& owner, cDatabaseHelper& helper,
                         const std::shared_ptr<cMessage>& frame, cEnsStatus* status) {
    if (status->IsFatal()) return;
    std::lock_guard<std::mutex> lock(RegistryMutex());
    tSessionObjects& objects = ObjectsOf(owner);
    LinkPdus(helper, *frame, Live(objects.pdus), status);
    // Remembered only after linking succeeded, so a failed frame is not offered to later PDUs.
    if (status->IsNonFatal()) objects.frames.push_back(frame);
}

void LinkNewFlexRayPdu(const std::shared_ptr<void>& owner, cDatabaseHelper& helper,
                       const std::shared_ptr<cMessage>& pdu, cEnsStatus* status) {
    if (status->IsFatal()) return;
    std::lock_guard<std::mutex> lock(RegistryMutex());
    tSessionObjects& objects = ObjectsOf(owner);
    for (const auto& frame : Live(objects.frames)) {
        LinkPdus(helper, *frame, {pdu}, status);
        if (status->IsFatal()) return;
    }
    objects.pdus.push_back(pdu);
}

}  // namespace kelvrnpi
