#pragma once
// Frame output stream session (mode 9) on an automotive-Ethernet port: its
// transmit queue takes frame records (qvWriteFrame) or packet descriptors
// (qvhdnWriteFrameEthernet2). The first write starts the session, or with
// automatic start off only commits the queue.
#include <memory>

#include "plugin-ae/session/cSession.h"

namespace nVORNPLUGIN_AE100 {

class cFrmTxStreamSession final : public cSession {
public:
    cFrmTxStreamSession(uint32_t protocol, uint32_t portNumber, uint32_t mode, iDm2PlugInIF* services,
                        cEnsStatus* status);
    ~cFrmTxStreamSession() override = default;

    void InitByNames(const tSessionCreateParams* params, cEnsStatus* status) override { Initialise(params, status); }
    void Initialise(const tSessionCreateParams* params, cEnsStatus* status);

    void GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) override;
    void SetProperty(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) override;

    void ReadFrame(void*, uint32_t, uint32_t*, cEnsStatus* status, double) override;
    void WriteFrame(const void* buffer, uint32_t size, cEnsStatus* status, double timeout) override;
    void ReadFrameEthernet(void*, uint32_t, uint32_t*, cEnsStatus* status, double) override;
    void WriteFrameEthernet(const void* packets, uint32_t count, cEnsStatus* status, double timeout) override;
    void hdnReadFrame(void*, uint32_t, uint32_t, uint32_t*, cEnsStatus* status, double) override;

private:
    // The data object ready for a write: started or committed on the first.
    iDobAeIF* PrepareWrite(uint32_t amount, cEnsStatus* status);
    void CommitIfNeeded(iDobAeIF* object, cEnsStatus* status);
    void WrongDirection(cEnsStatus* status, uint32_t line);

    std::unique_ptr<nKELAPAL000::tMutex> m_ioMutex;
    bool m_autoStart = true;
};

}  // namespace nVORNPLUGIN_AE100
