// Frame object of a LIN frame.
#include "plugin/frames/cMessageLin.h"

#include "kelvornStatus.h"
#include "plugin/dbhelper/cDatabaseHelper.h"
#include "plugin/frames/CanFrameLayout.h"
#include "plugin/frames/FramesIds.h"
#include "plugin/frames/IcoQueries.h"
#include "plugin/frames/OpenTransport.h"
#include "plugin/hwaccess/PlugInStatus.h"
#include "plugin/session/cSession.h"
#include "plugin/transport/DataObjectChoice.h"
#include "plugin/transport/iMessageTransport.h"

namespace kelvrnpi {
namespace {

constexpr uint32_t kLinProtocol = 2;
constexpr uint32_t kLinQueueLength = 64;
constexpr uint32_t kIdentifierMask = 0x1FFFFFFFu;

}  // namespace

// As with the CAN frame object, errors end up in the status and the object exists regardless. The
// layout is checked before the record is loaded, and the database lock is taken only after the
// payload windows pass.
cMessageLin::cMessageLin(std::shared_ptr<cDatabaseHelper> helper, uint32_t frame, int64_t multiplexerValue,
                         cEnsStatus* status)
    : cMessage(std::move(helper), frame, multiplexerValue) {
    m_fileId = kFileIdMessageLin;
    if (status->IsFatal()) return;
    try {
        const tFrameRecord raw = ReadFrameRecord(kLinProtocol);
        const tFrameRecordFields fields = ParseFrameRecord(reinterpret_cast<const uint8_t*>(&raw));
        const tFrameLayout layout = MakeLinFrameLayout(fields, *status);
        if (status->IsFatal()) return;
        LoadFrameRecord(fields);
        // Set after LoadFrameRecord so that these fixed sizes hold whatever payload length the
        // record gave.
        m_elementSize = kRawFrameMinSize;
        m_imageSize = kRawFrameMinSize;
        m_image[kRawOffType] = layout.header.type;
        m_checksumType = fields.linChecksumType;
        CheckPayloadWindows(status);
        if (status->IsFatal()) return;
        LockDatabaseObject();
    } catch (...) {
        CatchIntoStatus(status, kPluginSessionComponent, kFileIdMessageLin, __LINE__);
    }
}

// Bind uses this length for every data object type except single point.
uint32_t cMessageLin::GetDefaultQueueLength() const { return kLinQueueLength; }

// Takes no mutex and does not test for an earlier binding: a further call opens a new transport in
// place of the old one.
void cMessageLin::Bind(const tDataObjectContext& context, cEnsStatus* status) {
    if (status->IsFatal()) return;
    // The period comes from the interface object's slot time, so an object that is not LIN is
    // refused before it is queried.
    if (!IsLinInterfaceObject(context.ico)) {
        SetInternalError(status, __LINE__);
        return;
    }
    try {
        UpdateLinPeriod(context.ico);
        // Keeps the low 29 bits, so flag bits above the identifier do not get into the address.
        const uint32_t words[2] = {m_identifier & kIdentifierMask, 0};
        tTransportRequest request;
        request.streamKind = kStreamLin;
        request.address = MakeAddress(words, 2);
        request.role = kRolePerFrame;
        request.payloadLength = m_payloadLength;
        m_transport = OpenTransport(context, request);
        m_dataObjectType = request.dataObjectType;
        ApplyQueueGeometry(m_dataObjectType == kSinglePointType ? 1u : GetDefaultQueueLength(), status);
        WriteCommonProperties(context.output, status);
        // Written for inputs and outputs alike, unlike the default payload, which
        // WriteCommonProperties writes for output only.
        const uint32_t checksum = m_checksumType;
        m_transport->SetProperty(kDobPropLinChecksumType, sizeof checksum, &checksum, *status);
    } catch (...) {
        CatchIntoStatus(status, kPluginSessionComponent, kFileIdMessageLin, __LINE__);
    }
    // A failure after the open would otherwise leave a partly configured transport; after the
    // reset GetTransport returns null.
    if (status->IsFatal()) m_transport.reset();
}

}  // namespace kelvrnpi
