#pragma once
// Frame input stream session (mode 6) on an automotive-Ethernet port: the
// caller reads frame records or frame headers from its receive queue, or,
// with log mode 1, a logging thread moves every received frame into a
// pcapng capture file while the session runs.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "plugin-ae/capture/iLogger.h"
#include "plugin-ae/session/cSession.h"

namespace nVORNPLUGIN_AE100 {

class cFrmRxStreamSession final : public cSession {
public:
    cFrmRxStreamSession(uint32_t protocol, uint32_t portNumber, uint32_t mode, iDm2PlugInIF* services,
                        cEnsStatus* status);
    ~cFrmRxStreamSession() override;

    void InitByNames(const tSessionCreateParams* params, cEnsStatus* status) override { Initialise(params, status); }
    void Initialise(const tSessionCreateParams* params, cEnsStatus* status);

    void PrepareClose(cEnsStatus* status) override;
    void Start(uint32_t scope, cEnsStatus* status) override;
    void Stop(uint32_t scope, cEnsStatus* status) override;

    void GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) override;
    void GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) override;
    void SetProperty(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) override;

    void ReadFrame(void* buffer, uint32_t size, uint32_t* bytes, cEnsStatus* status, double timeout) override;
    void hdnReadFrame(void* buffer, uint32_t size, uint32_t frames, uint32_t* bytes, cEnsStatus* status,
                      double timeout) override;
    void ReadFrameEthernet(void* headers, uint32_t length, uint32_t* frames, cEnsStatus* status,
                           double timeout) override;
    void WriteFrame(const void*, uint32_t, cEnsStatus* status, double) override;
    void WriteFrameEthernet(const void*, uint32_t, cEnsStatus* status, double) override;

private:
    // The data object ready for a caller's read; null when the read must
    // not run (the status says why).
    iDobAeIF* PrepareRead(cEnsStatus* status);
    void CreateWriter(cEnsStatus* status);
    void StartLoggingThread(cEnsStatus* status);
    void StopLogging();
    void LoggingThread();
    // One pass: a batch of descriptors into the writer (an idle call when
    // none came). Answers the pass's read or release error.
    cEnsStatus LogFrames(iDobAeIF* object, kelvrnhm_ae_1_0::tEnetRxDescriptor* descriptors);
    // Ends a stop or close: a logging error goes to the caller.
    void ReportLoggingError(cEnsStatus* status);
    bool SetLoggingProperty(uint32_t id, uint32_t size, const void* value, cEnsStatus* status);
    bool GetLoggingProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status);
    void Reopen(bool requested, cEnsStatus* status);

    std::unique_ptr<nKELAPAL000::tMutex> m_ioMutex;
    std::unique_ptr<nKELAPAL000::tMutex> m_startStopMutex;
    uint32_t m_logMode = 0;
    std::string m_logFile;
    uint32_t m_logOperation = 0;
    uint32_t m_logOption = 0;
    bool m_logFlag = true;
    bool m_multipleFiles = false;
    uint64_t m_sizeThreshold = 0;
    std::thread m_loggingThread;
    std::atomic<bool> m_interrupt{false};
    cEnsStatus m_loggingStatus;
    std::unique_ptr<iLogger> m_writer;
};

}  // namespace nVORNPLUGIN_AE100
