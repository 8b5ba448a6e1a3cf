/*
 * Reads the current value of each frame in the session's list into one buffer, back to back. Both
 * entry points end in ReadValues, which works in three passes: resolve the items to frames,
 * refresh the images that have new data, then copy the images out. The pending and unused counts
 * are fixed answers that involve no frame.
 */
#include "plugin/framesessions/cFrmRxSinglePointSession.h"

#include <cstring>

#include "plugin/frames/FramesIds.h"
#include "plugin/frames/cMessage.h"
#include "plugin/framesessions/cFrameSessionBase.h"
#include "plugin/hwaccess/PlugInStatus.h"
#include "plugin/session/SessionSeams.h"

namespace kelvrnpi {
namespace {

constexpr uint32_t kRxPendingAnswer = 1;
constexpr uint32_t kRxUnusedAnswer = 0;

const tSessionClassRegistration g_rxSinglePointRegistration(kModeFrameInSinglePoint, &MakeSessionOf<cFrmRxSinglePointSession>);

}  // namespace

void cFrmRxSinglePointSession::GetFrameCounts(uint32_t* pending, uint32_t* unused, cEnsStatus*) {
    *pending = kRxPendingAnswer;
    *unused = kRxUnusedAnswer;
}

void cFrmRxSinglePointSession::ReadFrame(void* buffer, uint32_t size, uint32_t* bytes, cEnsStatus* status,
                                         double timeout) {
    if (status->IsFatal()) return;
    if (bytes) *bytes = 0;
    // The comparison is exact, so negative time-outs and NaN are refused as well.
    if (timeout != 0.0) {
        status->SetError(kPluginSessionComponent, kFileIdFrameSessions, __LINE__, kelvornErrBadArgument);
        return;
    }
    ReadValues(buffer, size, bytes, status);
}

void cFrmRxSinglePointSession::hdnReadFrame(void* buffer, uint32_t size, uint32_t, uint32_t* bytes,
                                            cEnsStatus* status, double) {
    ReadValues(buffer, size, bytes, status);
}

void cFrmRxSinglePointSession::ReadValues(void* buffer, uint32_t size, uint32_t* bytes, cEnsStatus* status) {
    try {
        if (!BeginFrameRead(buffer, size, bytes, status)) return;
        std::vector<cMessage*> frames;
        frames.reserve(m_frames.size());
        // All items are resolved before any frame is read, so an item of another kind fails the
        // call before new data is taken.
        for (const auto& item : m_frames) {
            cMessage* frame = AsMessage(item);
            if (!frame) {
                status->SetInternalError(kPluginSessionComponent, kFileIdFrameSessions, __LINE__);
                return;
            }
            frames.push_back(frame);
        }
        for (cMessage* frame : frames) {
            // A frame without new data is not read, so what its image already holds is handed out
            // again.
            if (frame->IsNewDataAvailable(status)) frame->ReadOne(status);
            if (status->IsFatal()) return;
        }
        auto* out = static_cast<uint8_t*>(buffer);
        uint64_t total = 0;
        for (cMessage* frame : frames) {
            // Payloads are rounded up to 8: one of 5 bytes takes 16 + 8 = 24 bytes, one of 12
            // takes 16 + 16 = 32.
            const uint32_t frameSize = RawFrameSize(GetRawPayloadLength(frame->GetImage()));
            if (frameSize > kImageSize) {
                // An image always holds a whole frame; anything else is damage.
                status->SetInternalError(kPluginSessionComponent, kFileIdFrameSessions, __LINE__);
                return;
            }
            // On a short buffer the whole frames already copied stay there and *bytes covers them:
            // with size 40 and two 24-byte frames, the first is delivered, then 48 > 40 ends the
            // call with *bytes at 24.
            if (total + frameSize > size) {
                status->SetError(kPluginSessionComponent, kFileIdFrameSessions, __LINE__, kelvornErrFrameWriteTooShort);
                return;
            }
            std::memcpy(out + total, frame->GetImage(), frameSize);
            total += frameSize;
            *bytes = static_cast<uint32_t>(total);
        }
    } catch (...) {
        CatchIntoStatus(status, kPluginSessionComponent, kFileIdFrameSessions, __LINE__);
    }
}

}  // namespace kelvrnpi
