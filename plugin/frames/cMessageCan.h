#pragma once
// Frame object of a CAN or CAN FD frame: timing and type code from the
// database, the address words of its data object, and, for a remote-timed
// frame of an input session, the companion transport that sends the remote
// request.
#include <memory>

#include "plugin/frames/cMessage.h"
#include "plugin/frames/tPiRecursiveMutex.h"

namespace kelvrnpi {

class cMessageCan final : public cMessage {
public:
    // `createdForSignals` is set when a signal session makes the object.
    cMessageCan(bool createdForSignals, std::shared_ptr<cDatabaseHelper> helper, uint32_t frame,
                int64_t multiplexerValue, cEnsStatus* status);
    ~cMessageCan() override;

    void Bind(const tDataObjectContext& context, cEnsStatus* status) override;
    void Unbind(cEnsStatus* status) override;
    void Stop(uint32_t scope, cEnsStatus* status) override;
    void Abort(cEnsStatus* status) override;
    void SetTypeCode(uint32_t isoMode, uint32_t canIoMode, cEnsStatus* status) override;
    void CommitCompanion(cEnsStatus* status) override;
    void StartCompanion(cEnsStatus* status) override;
    void StopCompanion(cEnsStatus* status) override;
    bool RequestRemote(cEnsStatus* status) override;

    bool IsRemoteTimed() const { return m_timing.remote; }
    bool IsBound() const { return m_bound; }
    uint8_t GetTypeCandidate() const { return m_typeCandidate; }
    const uint8_t* GetCompanionImage() const { return m_companionImage; }
    bool HasCompanion() const { return m_companion != nullptr; }

private:
    void BindLocked(const tDataObjectContext& context, cEnsStatus* status);
    void OpenCompanion(const tDataObjectContext& context);
    void ReleaseTransports();

    bool m_createdForSignals;
    tCanTiming m_timing;
    uint32_t m_timingType = 0;
    uint8_t m_typeCandidate = 0;
    std::shared_ptr<iMessageTransport> m_companion;
    alignas(8) uint8_t m_companionImage[kRawFrameMinSize] = {};
    uint32_t m_companionQueueLength = 0;
    tPiRecursiveMutex m_mutex;
    bool m_bound = false;
};

}  // namespace kelvrnpi
