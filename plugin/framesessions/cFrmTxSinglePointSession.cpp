/*
 * Splits the caller's buffer into one raw frame per listed frame and sends them. WriteFrame first
 * commits a stopped session, then checks each record and copies it into its frame's image; only
 * after the last record passes does it write the images out and start the session on demand. A
 * refused record therefore ends the call before any image is written out.
 */
#include "plugin/framesessions/cFrmTxSinglePointSession.h"

#include <cstring>

#include "plugin/frames/FramesIds.h"
#include "plugin/frames/cMessage.h"
#include "plugin/framesessions/cFrameSessionBase.h"
#include "plugin/hwaccess/PlugInStatus.h"
#include "plugin/session/SessionSeams.h"

namespace kelvrnpi {
namespace {

constexpr uint32_t kTxPendingAnswer = 0;
constexpr uint32_t kTxUnusedAnswer = 1;

const tSessionClassRegistration g_txSinglePointRegistration(kModeFrameOutSinglePoint, &MakeSessionOf<cFrmTxSinglePointSession>);

}  // namespace

void cFrmTxSinglePointSession::GetFrameCounts(uint32_t* pending, uint32_t* unused, cEnsStatus*) {
    *pending = kTxPendingAnswer;
    *unused = kTxUnusedAnswer;
}

void cFrmTxSinglePointSession::WriteFrame(const void* buffer, uint32_t size, cEnsStatus* status, double) {
    if (status->IsFatal()) return;
    // A null buffer with size 0 is a quiet no-op: it neither commits nor starts the session.
    if (!buffer) {
        if (size != 0) status->SetError(kPluginSessionComponent, kFileIdFrameSessions, __LINE__, kelvornErrBadArgument);
        return;
    }
    try {
        CommitIfStopped(status);
        if (status->IsFatal()) return;
        const auto* in = static_cast<const uint8_t*>(buffer);
        std::vector<cMessage*> frames;
        uint64_t total = 0;
        for (const auto& item : m_frames) {
            cMessage* frame = AsMessage(item);
            if (!frame) {
                status->SetInternalError(kPluginSessionComponent, kFileIdFrameSessions, __LINE__);
                return;
            }
            // The header must be inside the buffer before its length is read.
            if (total + kRawFrameMinSize > size) {
                status->SetError(kPluginSessionComponent, kFileIdFrameSessions, __LINE__, kelvornErrFrameWriteTooShort);
                return;
            }
            const uint8_t* record = in + total;
            const uint32_t length = GetRawPayloadLength(record);
            const uint32_t frameSize = RawFrameSize(length);
            // The sum is 64-bit and cannot wrap. Payload 1792 is the largest that fits an image:
            // 1793 rounds up to 1800 and is refused.
            if (total + frameSize > size || frameSize - kRawFrameHeaderSize > kImagePayloadCapacity) {
                status->SetError(kPluginSessionComponent, kFileIdFrameSessions, __LINE__, kelvornErrFrameWriteTooShort);
                return;
            }
            if (const int32_t refused = CheckFramesForPort(record, frameSize)) {
                status->SetError(kPluginSessionComponent, kFileIdFrameSessions, __LINE__, refused);
                return;
            }
            if (!frame->CheckCarried(status) || !frame->CheckPayloadLength(length, status)) return;
            // The image changes here even if a later record is refused; this call then just does
            // not write it out.
            std::memcpy(frame->GetImage(), record, frameSize);
            frame->SetImageSize(frameSize);
            total += frameSize;
            frames.push_back(frame);
        }
        // This pass is not all or nothing: a fatal error on one frame leaves the earlier ones
        // written and skips both the rest and the start.
        for (cMessage* frame : frames) {
            frame->WriteImage(status);
            if (status->IsFatal()) return;
        }
        StartOnDemand(status);
    } catch (...) {
        CatchIntoStatus(status, kPluginSessionComponent, kFileIdFrameSessions, __LINE__);
    }
}

}  // namespace kelvrnpi
