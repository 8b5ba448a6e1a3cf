#pragma once
// The protocol interface object of a hardware session: stands between the
// session and the port's interface-configuration data object. It applies or
// checks the interface configuration, serves the interface properties and
// states, starts, stops and commits the interface and waits for its events.
#include <cstdint>
#include <memory>

#include "foundation/ensStatus/cEnsStatus.h"
#include "hwmanager/core/dob/iDobEnsIF.h"
#include "hwmanager/core/port/iDevPortEnsIF.h"
#include "plugin/hwaccess/cEventWait.h"
#include "plugin/interfaces/tCanInterfaceRecord.h"
#include "plugin/session/iSessionParts.h"

namespace kelvrnpi {

// The device refuses the write while the interface runs.
inline bool IsRefusedWhileRunning(const cEnsStatus& status) {
    return status.GetCode() == kelvornDriverErrLockedWhileRunning;
}

// How often a session configuring a fresh port looks at it again when
// another program's session configured and started it meanwhile (the
// running interface refused a write), before answering a conflict.
inline constexpr int kConfigureAttempts = 4;

class cIco : public iSessionIco {
public:
    cIco(std::shared_ptr<iDevPortEnsIF> devicePort, std::shared_ptr<iDobEnsIF> hardware, cEnsStatus* status);
    ~cIco() override;
    cIco(const cIco&) = delete;
    cIco& operator=(const cIco&) = delete;

    // ---- virtual operations of every interface object
    virtual bool IsMaster(cEnsStatus* status);
    void GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) override;
    void GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) override;
    void SetProperty(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) override;
    void ReadState(uint32_t id, uint32_t size, void* value, int32_t* fault, cEnsStatus* status) override = 0;
    void WriteState(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) override = 0;
    virtual uint32_t HasVariablePayload() const = 0;
    virtual uint32_t GetFrameEntrySize(uint32_t identifier) const = 0;
    virtual uint32_t GetMaxPayloadLength() const = 0;

    // ---- operations the session base calls
    // The low 3 bits of the port state; 0 while not committed.
    uint32_t GetInterfaceState(cEnsStatus* status) override;
    void CommitIfIdle(cEnsStatus* status) override;
    void Start(cEnsStatus* status) override;
    void Stop(cEnsStatus* status) override;
    void StopInterface(cEnsStatus* status) override;
    void Connect(uint32_t source, uint32_t destination, cEnsStatus* status) override;
    void Disconnect(uint32_t source, uint32_t destination, cEnsStatus* status) override;
    void ConnectByName(const char* source, const char* destination, cEnsStatus* status);
    void WaitForEvent(uint32_t event, const cTimeout& timeout, cEnsStatus* status) override;
    void ReleaseEventRef(cEnsStatus* status) override;
    // Reports each interface fault of a state record's status word once.
    void TranslateCommStatus(uint32_t statusWord, int32_t* fault);

    int32_t GetInterfaceHandle() const override { return m_interfaceHandle; }
    int32_t GetLastFaultCounter() const { return m_faults.LastCounter(); }
    const std::shared_ptr<iDevPortEnsIF>& GetDevicePort() const { return m_devicePort; }
    const std::shared_ptr<iDobEnsIF>& GetHardware() const { return m_hardware; }
    // The status of an interface setting the device refused while the
    // interface runs: this session runs it (stop it first), or another
    // session, of this or another process, does (it may not be changed).
    int32_t RefusedWhileRunningStatus() const;

protected:
    // Answers the size of a property the derived interface keeps itself; the
    // caller's file id and line go into a null-pointer error.
    static void AnswerOwnSize(uint32_t value, uint32_t* size, cEnsStatus* status, uint32_t fileId, uint32_t line);
    // Requires `needed` bytes and a buffer; size and null-pointer errors carry
    // the given file id and line.
    static bool CheckBuffer(uint32_t size, uint32_t needed, const void* value, cEnsStatus* status, uint32_t fileId,
                            uint32_t line);
    // Takes a 4-byte or (wide) 8-byte value from a caller's buffer,
    // zero-extended; size and null-pointer errors carry the given file id and line.
    static bool TakeSizedValue(bool wide, uint32_t size, const void* value, uint64_t* out, cEnsStatus* status,
                               uint32_t fileId, uint32_t line);
    // Reads a hardware property; answers the size the hardware returned.
    uint32_t ReadHardware(uint32_t id, uint32_t size, void* buffer, cEnsStatus* status);
    // Writes a hardware property with the usual flag.
    void WriteHardware(uint32_t id, uint32_t size, const void* value, cEnsStatus* status);
    // Reads the interface's communication-state record from offset 0.
    void ReadStateRecord(uint32_t size, void* buffer, cEnsStatus* status);
    // The port's current time (8 bytes) for state 0x07130001.
    void ReadPortTime(uint32_t size, void* value, cEnsStatus* status);
    // Checks this session's settings against the port's interface record as
    // those of a session that came second: another program's session that
    // found the port fresh too may have written its record after this one's.
    // Nothing for a session that brings no settings.
    virtual void CheckPortRecord(cEnsStatus* status);

private:
    std::shared_ptr<iDevPortEnsIF> m_devicePort;
    std::shared_ptr<iDobEnsIF> m_hardware;
    int32_t m_interfaceHandle = 0;
    tFaultTranslator m_faults;
    tDataObjectRef m_eventRef;
    // The sessions of this process share the port's hardware interface
    // object: a stop stops it only when no other of them still runs it.
    void ClaimRun(bool running);
    // SetProperty without the status of a setting refused while running.
    void SetHardwareProperty(uint32_t id, uint32_t size, const void* value, cEnsStatus* status);
    bool OthersRun() const;
    bool Runs() const;
};

}  // namespace kelvrnpi
