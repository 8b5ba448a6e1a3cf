#pragma once
// Common base of the automotive-Ethernet frame-stream sessions: owns the
// session's device port and its queue data object, and serves start, stop,
// close, properties, states, waits, terminals and time triggers. Operations
// an Ethernet stream has no use for answer "not supported".
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/kelapal/protons/tMutex.h"
#include "hwmanager/ae/dob/iDobAeIF.h"
#include "plugin/session/iSession.h"
#include "plugin-ae/properties/SessionProperties.h"

namespace nVORNPLUGIN_AE100 {

using kelvrnhm_ae_1_0::iDobAeIF;
using kelvrnpi::iDm2PlugInIF;
using kelvrnpi::iSessionAe;
using kelvrnpi::tSessionCreateParams;
using iDevPortEnsIF = ::iDevPortEnsIF;

class cSession : public iSessionAe {
public:
    static constexpr uint32_t kProtocolEthernet = 6;

    cSession(uint32_t protocol, uint32_t portNumber, uint32_t mode, iDm2PlugInIF* services, cEnsStatus* status);
    ~cSession() override;
    cSession(const cSession&) = delete;
    cSession& operator=(const cSession&) = delete;

    // Primary slots 2-6.
    // The session is cleared: reads and waits that this ends answer as ended.
    void Abort(cEnsStatus* status) override {
        m_closing.store(true);
        PrepareClose(status);
    }
    uint32_t GetLockKind() override { return m_portNumber == 0 ? 2 : 0; }
    void InitByNames(const tSessionCreateParams*, cEnsStatus*) override {}
    void InitByRefs(const tSessionCreateParams* params, cEnsStatus* status) override;
    void Shutdown(cEnsStatus* status) override { ReleaseDataObject(status); }
    virtual void PrepareClose(cEnsStatus* status);
    void ReleaseDataObject(cEnsStatus* status);

    // Properties (slots 7-12).
    void GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) override;
    void GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) override;
    void SetProperty(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) override;
    void GetSubPropertySize(uint32_t, uint32_t, uint32_t*, cEnsStatus* status) override;
    void GetSubProperty(uint32_t, uint32_t, uint32_t, void*, cEnsStatus* status) override;
    void SetSubProperty(uint32_t, uint32_t, uint32_t, const void*, cEnsStatus* status) override;

    // Slots 13-20.
    void Start(uint32_t scope, cEnsStatus* status) override;
    void Stop(uint32_t scope, cEnsStatus* status) override;
    void ReadState(uint32_t id, uint32_t size, void* value, int32_t* fault, cEnsStatus* status) override;
    void WriteState(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) override;
    void Flush(cEnsStatus* status) override;
    void Wait(uint32_t condition, uint32_t parameter, uint32_t* parameterOut, cEnsStatus* status,
              double timeout) override;
    void ConnectTerminals(const char* source, const char* destination, cEnsStatus* status) override;
    void DisconnectTerminals(const char* source, const char* destination, cEnsStatus* status) override;

    // Slots 21-34: frames of the derived sessions; signals and conversions
    // are not served.
    void ReadFrame(void*, uint32_t, uint32_t*, cEnsStatus* status, double) override;
    void WriteFrame(const void*, uint32_t, cEnsStatus* status, double) override;
    void ReadSignalSinglePoint(double*, uint32_t, uint64_t*, uint32_t, cEnsStatus* status) override;
    void WriteSignalSinglePoint(const double*, uint32_t, cEnsStatus* status) override;
    void ReadSignalWaveform(uint64_t*, double*, double*, uint32_t, uint32_t*, double, cEnsStatus* status) override;
    void WriteSignalWaveform(const double*, uint32_t, cEnsStatus* status, double) override;
    void ReadSignalXY(uint64_t*, double*, uint32_t, uint64_t*, uint32_t, uint32_t*, uint32_t,
                      cEnsStatus* status) override;
    void WriteSignalXY(const uint32_t*, uint32_t, const double*, uint32_t, const uint64_t*, uint32_t, double,
                       cEnsStatus* status) override;
    void ConvertFramesToSignalsSinglePoint(const void*, uint32_t, double*, uint32_t, uint64_t*, uint32_t,
                                           cEnsStatus* status) override;
    void ConvertSignalsToFramesSinglePoint(const double*, uint32_t, void*, uint32_t, uint32_t*,
                                           cEnsStatus* status) override;
    void ConvertFramesToByteArraySinglePoint(const void*, uint32_t, uint8_t*, uint32_t, cEnsStatus* status) override;
    void ConvertByteArrayToFramesSinglePoint(const uint8_t*, uint32_t, void*, uint32_t, uint32_t*,
                                             cEnsStatus* status) override;
    // Slot 35.
    iDevPortEnsIF* GetLockObject() override { return m_devicePort; }

    // Slots 36-39.
    void ReadFrameEthernet(void*, uint32_t, uint32_t*, cEnsStatus* status, double) override;
    void WriteFrameEthernet(const void*, uint32_t, cEnsStatus* status, double) override;
    void ReadStateTimeTrigger(uint32_t size, void* value, cEnsStatus* status, double timeout) override;
    void FutureTimeTrigger(uint64_t when, uint32_t timescale, cEnsStatus* status) override;

    // Secondary interface.
    void SetErrorCode(int32_t, cEnsStatus* status) override;
    void hdnReadFrame(void*, uint32_t, uint32_t, uint32_t*, cEnsStatus* status, double) override;
    void ReadSignalWaveformMulti(uint64_t*, double*, double**, uint32_t, uint32_t*, double,
                                 cEnsStatus* status) override;
    void WriteSignalWaveformMulti(const double* const*, uint32_t, cEnsStatus* status, double) override;
    void ReadSignalXYMulti(uint64_t*, double**, uint32_t, uint64_t**, uint32_t, uint32_t*, uint32_t,
                           cEnsStatus* status) override;
    void WriteSignalXYMulti(const uint32_t*, uint32_t, const double* const*, uint32_t, const uint64_t* const*,
                            uint32_t, double, cEnsStatus* status) override;
    void CreateTimingSource(const char*, int32_t, cEnsStatus* status) override;
    void UnregisterTimingSource(cEnsStatus*) override {}
    void ReleaseTimingSource(cEnsStatus* status) override;
    uint32_t UpdateTimingSource(uint64_t, cEnsStatus* status) override;
    bool IsIdle() override { return true; }
    void ActivateTimingSource(cEnsStatus* status) override;
    void DeactivateTimingSource(cEnsStatus* status) override;

    // Index of a terminal name (ASCII case ignored); -1 for null or unknown.
    static int32_t TerminalIndex(const char* name);
    // True for the ids the base never forwards to the data object.
    static bool IsSessionLevelProperty(uint32_t id);

protected:
    // Starts a never-started session when `autoStart` is true.
    void AutoStartIfNeeded(bool autoStart, cEnsStatus* status);
    // Creates the session's queue (object type 2 or 3) under the session mutex.
    void CreateDataObject(uint32_t objectType, uint8_t protocolByte1, uint8_t protocolByte2,
                          const tSessionCreateParams* params, cEnsStatus* status);
    // The data object, or an internal error when there is none.
    iDobAeIF* DataObject(uint32_t fileId, uint32_t line, cEnsStatus* status) const;
    nKELAPAL000::tMutex& SessionMutex() { return *m_sessionMutex; }
    bool IsRunning() const { return m_running.load(); }
    bool IsStartedOnce() const { return m_startedOnce.load(); }
    bool IsCommitted() const { return m_committed.load(); }
    void MarkCommitted() { m_committed.store(true); }
    bool IsClosing() const { return m_closing.load(); }
    // Passes the status `own` of a read or wait on the data object to the
    // caller. Once the session is cleared, the removed queue's failure ends
    // a read with what it took and no error, and a wait as aborted.
    enum class tEnding { kRead, kWait };
    void ReportEnded(const cEnsStatus& own, tEnding ending, uint32_t fileId, uint32_t line,
                     cEnsStatus* status) const;
    // Checks a value buffer: null records an internal error, shorter than
    // `needed` records 0xBFF6308E.
    static bool CheckGetBuffer(const void* value, uint32_t size, uint32_t needed, uint32_t fileId, uint32_t line,
                               cEnsStatus* status);
    // "Not supported" of the shared session interface (component 26).
    static void NotSupported(cEnsStatus* status, uint32_t line);
    // "Not supported" of this plug-in's own code (component 23).
    static void NotServed(cEnsStatus* status, uint32_t line);

private:
    // A state record of the data object into the caller's buffer (its
    // first `needed` bytes).
    void ReadStateRecord(uint32_t kind, uint32_t needed, uint32_t size, void* value, double timeout,
                         cEnsStatus* status);
    void GetPropagationDelay(uint32_t id, uint32_t size, void* value, cEnsStatus* status);
    void GetNumUnused(uint32_t size, void* value, cEnsStatus* status);
    void GetText(const std::string& text, uint32_t size, void* value, cEnsStatus* status);
    void RouteTerminals(const char* source, const char* destination, bool connect, cEnsStatus* status);
    uint32_t ReadDataObjectU32(uint32_t id, cEnsStatus* status);

    std::unique_ptr<nKELAPAL000::tMutex> m_sessionMutex;
    // Counter texts, frame filter and stream receive filter.
    std::unique_ptr<cSessionProperties> m_properties;
    iDevPortEnsIF* m_devicePort = nullptr;
    iDobAeIF* m_dataObject = nullptr;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_startedOnce{false};
    std::atomic<bool> m_committed{false};
    std::atomic<bool> m_closing{false};
    iDm2PlugInIF* m_services;
    uint32_t m_portNumber;
    uint32_t m_protocol;
    uint32_t m_mode;
    std::string m_databaseName = ":memory:";
    std::string m_clusterName;
    std::string m_list;
    std::string m_interfaceName;
};

}  // namespace nVORNPLUGIN_AE100
