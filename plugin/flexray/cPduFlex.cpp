// PDU object of a FlexRay session.
#include "plugin/flexray/cPduFlex.h"

#include <algorithm>
#include <cstring>

#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "plugin/dbhelper/cDatabaseHelper.h"
#include "plugin/frames/FrameStatusCodes.h"
#include "plugin/frames/FramesIds.h"
#include "plugin/frames/IcoQueries.h"
#include "plugin/frames/OpenTransport.h"
#include "plugin/hwaccess/PlugInStatus.h"
#include "plugin/session/cSession.h"
#include "plugin/transport/DataObjectChoice.h"
#include "plugin/transport/iMessageTransport.h"

namespace kelvrnpi {
namespace {

// Keeps the start bit within 12 bits of the address word. The last bit of a 254-byte payload is
// 2031, so it fits.
constexpr uint32_t kStartBitMask = 0xFFF;

}  // namespace

// Takes only the payload length and the cluster from the database. Slot, cycle and channel come
// later from the frames linked to the PDU, so the object cannot be bound right after construction.
cPduFlex::cPduFlex(std::shared_ptr<cDatabaseHelper> helper, uint32_t pdu, cEnsStatus* status)
    : cMessage(std::move(helper), pdu, -1) {
    m_fileId = kFileIdPduFlex;
    if (status->IsFatal()) return;
    try {
        uint32_t length = 0;
        // The inner block turns one case, an undefined database value, into the PDU-not-found
        // error. Anything else is rethrown to the outer handler, which converts it into the
        // status.
        try {
            length = m_helper->GetPduPayloadLength(m_ref);
            m_clusterRef = m_helper->ReadU32(m_ref, qvPropPDU_ClusterRef);
        } catch (const nZOVURA000::cExceptionBase& e) {
            if (e.GetStatus().GetCode() != kelvornErrDbValueUndefined) throw;
            SetError(status, __LINE__, kErrPduRefNotFound);
            return;
        }
        // Checked before the payload layout is set, so that the payload cannot exceed the capacity
        // of the image.
        if (length > kImagePayloadCapacity) {
            SetError(status, __LINE__, kelvornErrPayloadLength);
            return;
        }
        // A PDU has no slot of its own, so the identifier stays 0 and Bind takes the address from
        // the first carrying frame.
        m_identifier = 0;
        SetPayloadLayout(length);
        m_image[kRawOffType] = kFrameTypeFlexRay;
        CheckPayloadWindows(status, false);
        if (status->IsFatal()) return;
        LockDatabaseObject();
    } catch (...) {
        CatchIntoStatus(status, kPluginSessionComponent, kFileIdPduFlex, __LINE__);
    }
}

std::vector<uint32_t> cPduFlex::GetSignalRefs() { return m_helper->GetPduSignalRefs(m_ref); }

// Uses the linked frames' address words but not their transports, so it can run before the frames
// are bound. That order is needed, since cMessageFlex::Bind asks the first PDU for its transport.
void cPduFlex::Bind(const tDataObjectContext& context, cEnsStatus* status) {
    if (status->IsFatal()) return;
    // The address below is built from the first link, so an empty link list must be refused before
    // front() is called.
    if (!IsFlexRayInterfaceObject(context.ico) || m_links.empty()) {
        SetInternalError(status, __LINE__);
        return;
    }
    // Tests each link and not just the first, because SetupTransport later writes all of them.
    // Start bit 16 is accepted, while 20 leaves a remainder of 4 and is refused.
    for (const tLink& link : m_links) {
        if (link.startBit % 8 != 0) {
            SetError(status, __LINE__, kErrPduStartBit);
            return;
        }
    }
    try {
        // The first link alone identifies the PDU here: the frame's address word, then the PDU's
        // start bit in that frame.
        const uint32_t words[2] = {m_links.front().object->GetAddressWord(), m_links.front().startBit & kStartBitMask};
        tTransportRequest request;
        request.streamKind = kStreamFlexRay;
        request.address = MakeAddress(words, 2);
        request.role = kRolePerFrame;
        request.payloadLength = m_payloadLength;
        m_transport = OpenTransport(context, request);
        m_dataObjectType = request.dataObjectType;
        const uint32_t length = m_payloadLength;
        m_transport->SetProperty(kDobPropPduPayloadLength, sizeof length, &length, *status);
    } catch (...) {
        CatchIntoStatus(status, kPluginSessionComponent, kFileIdPduFlex, __LINE__);
    }
    if (status->IsFatal()) m_transport.reset();
}

// Second step after Bind. It needs the periods and carriage marks of the carrying frames, which
// they set in their own Bind.
void cPduFlex::SetupTransport(cEnsStatus* status) {
    if (!NeedTransport(status, kFileIdPduFlex, __LINE__)) return;
    try {
        // Each frame sends the PDU at its own rate, so rates are added and not periods. Frames of
        // 0.005 s and 0.010 s give 200 + 100 = 300 per second, a period of about 0.0033 s. Periods
        // of 0 are skipped to avoid dividing by zero, and if none remains the PDU's period is 0.
        double rate = 0.0;
        for (const tLink& link : m_links) {
            const double period = link.object->GetPeriod();
            if (period > 0.0) rate += 1.0 / period;
        }
        m_period = rate > 0.0 ? 1.0 / rate : 0.0;
        uint32_t queueLength = m_queueLength;
        if (m_dataObjectType == kSinglePointType)
            queueLength = 1;
        else if (IsQueueType(m_dataObjectType))
            queueLength = GetDefaultQueueLength();
        ApplyQueueGeometry(queueLength, status);
        // Three words for each carrying frame, in this order: address word, start bit, update bit.
        // The property size is in bytes, so two frames give 6 * 4 = 24. The start bit is written
        // unmasked here.
        std::vector<uint32_t> entries;
        entries.reserve(m_links.size() * 3);
        for (const tLink& link : m_links) {
            entries.push_back(link.object->GetAddressWord());
            entries.push_back(link.startBit);
            entries.push_back(link.updateBit);
        }
        m_transport->SetProperty(kDobPropPduFrames, static_cast<uint32_t>(entries.size() * 4), entries.data(),
                                 *status);
        // A PDU whose frames no cycle carries never goes out.
        m_noCycleCarries = std::all_of(m_links.begin(), m_links.end(),
                                       [](const tLink& link) { return link.object->IsCarriedByNoCycle(); });
    } catch (...) {
        CatchIntoStatus(status, kPluginSessionComponent, kFileIdPduFlex, __LINE__);
    }
}

}  // namespace kelvrnpi
