/*
 * Answers the session interface with one stored error code. SetErrorCode stores the code, and the
 * property, state, transfer and conversion calls then hand it to Report, which puts it into the
 * caller's status. Output arguments stay as the caller left them. Calls that end or idle the
 * session do nothing or return fixed values, and the two init calls record an internal error
 * instead of the code.
 */
#pragma once
// Session that only reports the error code it was given.
#include <cstdint>

#include "plugin/session/iSession.h"

namespace kelvrnpi {

// Set the code before handing the object out: until then m_errorCode is 0, and Report would pass
// that on. There is no other state, so the remaining calls need no order among themselves.
class cErrorSession final : public iSession {
public:
    cErrorSession() = default;
    cErrorSession(const cErrorSession&) = delete;
    cErrorSession& operator=(const cErrorSession&) = delete;

    int32_t GetErrorCode() const { return m_errorCode; }

    // Like Shutdown and UnregisterTimingSource, this leaves the status alone, so tearing the
    // session down does not report the stored error again.
    void Abort(cEnsStatus*) override {}
    uint32_t GetLockKind() override { return 1; }
    // Initialising this session is itself an internal error, so the stored code is not used.
    // __LINE__ expands here, which lets the recorded line tell this call from InitByRefs.
    void InitByNames(const tSessionCreateParams*, cEnsStatus* status) override { Internal(status, __LINE__); }
    void InitByRefs(const tSessionCreateParams*, cEnsStatus* status) override { Internal(status, __LINE__); }
    void Shutdown(cEnsStatus*) override {}
    // The size is not written, so a caller has to look at the status before using it.
    void GetPropertySize(uint32_t, uint32_t*, cEnsStatus* s) override { Report(s); }
    void GetProperty(uint32_t, uint32_t, void*, cEnsStatus* s) override { Report(s); }
    void SetProperty(uint32_t, uint32_t, const void*, cEnsStatus* s) override { Report(s); }
    void GetSubPropertySize(uint32_t, uint32_t, uint32_t*, cEnsStatus* s) override { Report(s); }
    void GetSubProperty(uint32_t, uint32_t, uint32_t, void*, cEnsStatus* s) override { Report(s); }
    void SetSubProperty(uint32_t, uint32_t, uint32_t, const void*, cEnsStatus* s) override { Report(s); }
    void Start(uint32_t, cEnsStatus* s) override { Report(s); }
    void Stop(uint32_t, cEnsStatus* s) override { Report(s); }
    void ReadState(uint32_t, uint32_t, void*, int32_t*, cEnsStatus* s) override { Report(s); }
    void WriteState(uint32_t, uint32_t, const void*, cEnsStatus* s) override { Report(s); }
    void Flush(cEnsStatus* s) override { Report(s); }
    void Wait(uint32_t, uint32_t, uint32_t*, cEnsStatus* s, double) override { Report(s); }
    void ConnectTerminals(const char*, const char*, cEnsStatus* s) override { Report(s); }
    void DisconnectTerminals(const char*, const char*, cEnsStatus* s) override { Report(s); }
    // With a stored code of -5, a read puts -5 into the status and returns at once; the buffer and
    // byte count are untouched and the timeout is ignored.
    void ReadFrame(void*, uint32_t, uint32_t*, cEnsStatus* s, double) override { Report(s); }
    void WriteFrame(const void*, uint32_t, cEnsStatus* s, double) override { Report(s); }
    void ReadSignalSinglePoint(double*, uint32_t, uint64_t*, uint32_t, cEnsStatus* s) override { Report(s); }
    void WriteSignalSinglePoint(const double*, uint32_t, cEnsStatus* s) override { Report(s); }
    void ReadSignalWaveform(uint64_t*, double*, double*, uint32_t, uint32_t*, double, cEnsStatus* s) override {
        Report(s);
    }
    void WriteSignalWaveform(const double*, uint32_t, cEnsStatus* s, double) override { Report(s); }
    void ReadSignalXY(uint64_t*, double*, uint32_t, uint64_t*, uint32_t, uint32_t*, uint32_t,
                      cEnsStatus* s) override {
        Report(s);
    }
    void WriteSignalXY(const uint32_t*, uint32_t, const double*, uint32_t, const uint64_t*, uint32_t, double,
                       cEnsStatus* s) override {
        Report(s);
    }
    void ConvertFramesToSignalsSinglePoint(const void*, uint32_t, double*, uint32_t, uint64_t*, uint32_t,
                                           cEnsStatus* s) override {
        Report(s);
    }
    void ConvertSignalsToFramesSinglePoint(const double*, uint32_t, void*, uint32_t, uint32_t*,
                                           cEnsStatus* s) override {
        Report(s);
    }
    void ConvertFramesToByteArraySinglePoint(const void*, uint32_t, uint8_t*, uint32_t, cEnsStatus* s) override {
        Report(s);
    }
    void ConvertByteArrayToFramesSinglePoint(const uint8_t*, uint32_t, void*, uint32_t, uint32_t*,
                                             cEnsStatus* s) override {
        Report(s);
    }
    // There is no object to offer, so a caller must be ready for null.
    iDevPortEnsIF* GetLockObject() override { return nullptr; }

    // The last code set wins. The status passed in is not touched, so storing a code reports
    // nothing yet.
    void SetErrorCode(int32_t code, cEnsStatus*) override { m_errorCode = code; }
    void hdnReadFrame(void*, uint32_t, uint32_t, uint32_t*, cEnsStatus* s, double) override { Report(s); }
    void ReadSignalWaveformMulti(uint64_t*, double*, double**, uint32_t, uint32_t*, double, cEnsStatus* s) override {
        Report(s);
    }
    void WriteSignalWaveformMulti(const double* const*, uint32_t, cEnsStatus* s, double) override { Report(s); }
    void ReadSignalXYMulti(uint64_t*, double**, uint32_t, uint64_t**, uint32_t, uint32_t*, uint32_t,
                           cEnsStatus* s) override {
        Report(s);
    }
    void WriteSignalXYMulti(const uint32_t*, uint32_t, const double* const*, uint32_t, const uint64_t* const*, uint32_t, double,
                            cEnsStatus* s) override {
        Report(s);
    }
    void CreateTimingSource(const char*, int32_t, cEnsStatus* s) override { Report(s); }
    void UnregisterTimingSource(cEnsStatus*) override {}
    void ReleaseTimingSource(cEnsStatus* s) override { Report(s); }
    // Returns 0 without recording an error, unlike creating or activating a timing source.
    uint32_t UpdateTimingSource(uint64_t, cEnsStatus*) override { return 0; }
    // Start only reports the error, so there is no running work to wait for.
    bool IsIdle() override { return true; }
    void ActivateTimingSource(cEnsStatus* s) override { Report(s); }
    void DeactivateTimingSource(cEnsStatus* s) override { Report(s); }

private:
    // The line number is taken inside this one shared body, so the status does not show which
    // session method was called.
    void Report(cEnsStatus* status) const;
    // Takes the caller's line, so the record points at the init method and not at this helper.
    static void Internal(cEnsStatus* status, uint32_t line);

    int32_t m_errorCode = 0;
};

}  // namespace kelvrnpi
