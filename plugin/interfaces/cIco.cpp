/*
 * Puts a session's calls through to the port's hardware interface object and records, within the
 * process, which sessions started it. Start commits an idle interface, starts it, claims the run
 * and then checks the port record once more. Stop and StopInterface give the claim up and reach
 * the hardware only when no other session here holds one. The same claims decide which error a
 * setting refused by a running interface gets. Derived classes add the bus-specific parts through
 * virtual methods, which the shared code here calls back.
 */
#include "plugin/interfaces/cIco.h"

#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "plugin/hwaccess/DevicePortAccess.h"
#include "plugin/hwaccess/PortProperties.h"
#include "plugin/interfaces/IcoGuard.h"

namespace kelvrnpi {
namespace {
constexpr uint32_t kTerminalTextSize = 128;

// The interface objects of this process whose sessions started the port's
// interface, per hardware interface object.
struct tRunClaims {
    std::mutex mutex;
    // The key is a plain address. It stays valid because a claiming session holds its hardware
    // object through a shared pointer and gives its claim up in its destructor, before that
    // pointer goes.
    std::map<const iDobEnsIF*, std::set<const cIco*>> byHardware;
};

tRunClaims& RunClaims() {
    static tRunClaims* claims = new tRunClaims;  // outlives every session
    return *claims;
}

}  // namespace

// With either object missing the interface handle stays 0, and with a null status the failure goes
// unreported. The object still exists then, so methods have to test m_hardware again before they
// use it.
cIco::cIco(std::shared_ptr<iDevPortEnsIF> devicePort, std::shared_ptr<iDobEnsIF> hardware, cEnsStatus* status)
    : m_devicePort(std::move(devicePort)), m_hardware(std::move(hardware)) {
    if (!m_devicePort || !m_hardware) {
        if (status) status->SetInternalError(kIcoComponent, kIcoBaseFileId, __LINE__);
        return;
    }
    m_interfaceHandle = m_hardware->GetObjectHandle();
}

// Gives up the claim only. The hardware is not stopped here, so a session that wants to end its
// run calls Stop first.
cIco::~cIco() { ClaimRun(false); }

void cIco::ClaimRun(bool running) {
    tRunClaims& claims = RunClaims();
    const std::lock_guard<std::mutex> lock(claims.mutex);
    auto it = claims.byHardware.find(m_hardware.get());
    if (running) {
        claims.byHardware[m_hardware.get()].insert(this);
    } else if (it != claims.byHardware.end()) {
        it->second.erase(this);
        // Emptied sets are removed, so the map lists only hardware that a session of this process
        // has claimed.
        if (it->second.empty()) claims.byHardware.erase(it);
    }
}

bool cIco::OthersRun() const {
    tRunClaims& claims = RunClaims();
    const std::lock_guard<std::mutex> lock(claims.mutex);
    const auto it = claims.byHardware.find(m_hardware.get());
    if (it == claims.byHardware.end()) return false;
    // True when the set holds more than this session. With {A, B}, A gets 2 > 1, true; with {A}, 1
    // > 1, false; with {B}, A gets 1 > 0, true.
    return it->second.size() > it->second.count(this);
}

bool cIco::Runs() const {
    tRunClaims& claims = RunClaims();
    const std::lock_guard<std::mutex> lock(claims.mutex);
    const auto it = claims.byHardware.find(m_hardware.get());
    return it != claims.byHardware.end() && it->second.count(this) != 0;
}

int32_t cIco::RefusedWhileRunningStatus() const {
    return Runs() ? kErrInterfaceRecordRefused : kelvornErrInterfaceConfigConflict;
}

bool cIco::IsMaster(cEnsStatus*) { return true; }

// Answers 0 when the hardware could not be asked. Callers that read a record compare the answer
// with the record's size to tell a full record from a short or absent one.
uint32_t cIco::ReadHardware(uint32_t id, uint32_t size, void* buffer, cEnsStatus* status) {
    uint32_t returned = 0;
    if (status->IsFatal()) return 0;
    if (!m_hardware) {
        status->SetInternalError(kIcoComponent, kIcoBaseFileId, __LINE__);
        return 0;
    }
    m_hardware->GetProperty(id, size, buffer, &returned, *status);
    return returned;
}

void cIco::WriteHardware(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!m_hardware) {
        status->SetInternalError(kIcoComponent, kIcoBaseFileId, __LINE__);
        return;
    }
    m_hardware->SetProperty(id, size, value, *status, kHwFlag);
}

void cIco::ReadStateRecord(uint32_t size, void* buffer, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!m_hardware) {
        status->SetInternalError(kIcoComponent, kIcoBaseFileId, __LINE__);
        return;
    }
    m_hardware->GetState(0, size, buffer, *status);
}

void cIco::ReadPortTime(uint32_t size, void* value, cEnsStatus* status) {
    RunGuarded(status, kIcoBaseFileId, __LINE__, [&] {
        if (size < sizeof(uint64_t)) RaiseIco(kIcoBaseFileId, __LINE__, kelvornErrBufferTooSmall);
        GetPortProperty(m_hardware.get(), kHwPortCurrentTime, size, value);
    });
}

void cIco::AnswerOwnSize(uint32_t value, uint32_t* size, cEnsStatus* status, uint32_t fileId, uint32_t line) {
    if (status->IsFatal()) return;
    if (!size) {
        status->SetError(kIcoComponent, fileId, line, kelvornErrNullPointer);
        return;
    }
    *size = value;
}

// Size is tested before the pointer, so a null buffer of size 0 is reported as too small, not as
// null.
bool cIco::CheckBuffer(uint32_t size, uint32_t needed, const void* value, cEnsStatus* status, uint32_t fileId,
                       uint32_t line) {
    if (size < needed) {
        status->SetError(kIcoComponent, fileId, line, kelvornErrBufferTooSmall);
        return false;
    }
    if (!value) {
        status->SetError(kIcoComponent, fileId, line, kelvornErrNullPointer);
        return false;
    }
    return true;
}

// A larger buffer is accepted, but only its first 4 or 8 bytes count. They are copied with memcpy
// because the buffer need not be aligned. Narrow bytes of 0xFFFFFFFF come out as 4294967295, so a
// caller that expects a signed value must extend the sign itself.
bool cIco::TakeSizedValue(bool wide, uint32_t size, const void* value, uint64_t* out, cEnsStatus* status,
                          uint32_t fileId, uint32_t line) {
    if (!CheckBuffer(size, wide ? sizeof(uint64_t) : sizeof(uint32_t), value, status, fileId, line)) return false;
    if (wide) {
        std::memcpy(out, value, sizeof(uint64_t));
    } else {
        uint32_t word = 0;
        std::memcpy(&word, value, sizeof word);
        *out = word;
    }
    return true;
}

void cIco::GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) {
    RunGuarded(status, kIcoBaseFileId, __LINE__, [&] {
        if (!size) RaiseIco(kIcoBaseFileId, __LINE__, kelvornErrNullPointer);
        if (id == kPropSessionIntfSrcTermStartTrigger) {
            if (!m_hardware) RaiseIcoInternal(kIcoBaseFileId, __LINE__);
            cEnsStatus own;
            uint32_t returned = 0;
            // A read without a buffer asks only for the length of the terminal's text. The
            // caller's size is set after the status check, so a failed query leaves it as it was.
            m_hardware->GetProperty(kHwStartTriggerTerminal, 0, nullptr, &returned, own);
            ThrowIfEnsError(own);
            *size = returned;
            return;
        }
        *size = GetPropertyValueSize(id);
    });
}

void cIco::GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) {
    RunGuarded(status, kIcoBaseFileId, __LINE__, [&] {
        if (!m_hardware) RaiseIcoInternal(kIcoBaseFileId, __LINE__);
        if (id == kPropSessionIntfSrcTermStartTrigger) {
            GetPortProperty(m_hardware.get(), kHwStartTriggerTerminal, size, value);
            cEnsStatus own;
            // Reading this property also makes a connect call for the start trigger, so the read
            // acts on the hardware and a failed connect fails the read.
            m_hardware->Connect(kTerminalStartTrigger, 0, own);
            ThrowIfEnsError(own);
            return;
        }
        // An id the size query does not serve the read does not either, and a
        // buffer smaller than that size takes nothing.
        uint32_t needed = 0;
        cEnsStatus sized;
        // This is a virtual call: sizes that a derived class answers in its own GetPropertySize
        // apply to the test below as well.
        GetPropertySize(id, &needed, &sized);
        ThrowIfEnsError(sized);
        if (size < needed) RaiseIco(kIcoBaseFileId, __LINE__, kelvornErrBufferTooSmall);
        GetPortProperty(m_hardware.get(), id, size, value);
    });
}

// The write reports into its own status, because the device's refusal code has to be recognised
// and replaced before it reaches the caller. Other results are merged unchanged.
void cIco::SetProperty(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) {
    if (status->IsFatal()) return;
    cEnsStatus own;
    SetHardwareProperty(id, size, value, &own);
    if (IsRefusedWhileRunning(own))
        status->SetError(kIcoComponent, kIcoBaseFileId, __LINE__, RefusedWhileRunningStatus());
    else
        status->Merge(own);
}

void cIco::SetHardwareProperty(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) {
    RunGuarded(status, kIcoBaseFileId, __LINE__, [&] {
        if (!m_hardware) RaiseIcoInternal(kIcoBaseFileId, __LINE__);
        if (id == kPropSessionClusterSetting) {
            SetPortProperty(m_hardware.get(), kHwClusterSetting, size, value);
            return;
        }
        if (id == kPropSessionIntfSrcTermStartTrigger) {
            if (!value) RaiseIco(kIcoBaseFileId, __LINE__, kelvornErrNullPointer);
            const char* text = static_cast<const char*>(value);
            // The terminator must lie within the given size: "ab" passes with size 3 and is
            // refused with size 2. Without this test the connect by name could read past the
            // caller's buffer.
            if (size == 0 || std::memchr(text, '\0', size) == nullptr)
                RaiseIco(kIcoBaseFileId, __LINE__, kelvornErrBadArgument);
            // One byte more than the hardware fills keeps the text terminated.
            char current[kTerminalTextSize + 1] = {};
            GetPortProperty(m_hardware.get(), kHwStartTriggerTerminal, kTerminalTextSize, current);
            cEnsStatus own;
            // The name the hardware reported above is the destination of the second connect, so it
            // has to be read first. Both connects share one status, looked at once after the
            // second.
            m_hardware->Connect(0, kTerminalStartTrigger, own);
            m_hardware->Connect(text, current, own);
            ThrowIfEnsError(own);
            return;
        }
        SetPortProperty(m_hardware.get(), id, size, value);
    });
}

// A failed read also answers 0, the value of an uncommitted interface, so look at the status
// before using the 0.
uint32_t cIco::GetInterfaceState(cEnsStatus* status) {
    uint32_t state = 0;
    RunGuarded(status, kIcoBaseFileId, __LINE__, [&] {
        if (!m_hardware) RaiseIcoInternal(kIcoBaseFileId, __LINE__);
        state = ReadPortState(m_hardware.get(), kPortStateOffset);
    });
    return state;
}

// The base class has no settings to compare. CommitIfIdle and Start reach a derived class's check
// through this virtual.
void cIco::CheckPortRecord(cEnsStatus*) {}

// The record is checked even when the interface is already committed, and a mismatch prevents the
// commit. The status test also covers missing hardware, which GetInterfaceState has reported by
// then.
void cIco::CommitIfIdle(cEnsStatus* status) {
    const uint32_t state = GetInterfaceState(status);
    CheckPortRecord(status);
    if (status->IsFatal() || state != 0) return;
    m_hardware->Commit(*status);
}

void cIco::Start(cEnsStatus* status) {
    CommitIfIdle(status);
    if (status->IsFatal()) return;
    m_hardware->Start(*status, kHwFlag);
    if (status->IsFatal()) return;
    // Claimed only after the hardware start succeeded. A claim left by a failed start would make
    // the Stop of other sessions return without stopping the hardware.
    ClaimRun(true);
    // The record may change until the interface runs: only now is the look
    // final. A session whose settings lost runs nothing.
    cEnsStatus checked;
    CheckPortRecord(&checked);
    if (checked.IsNonFatal()) return;
    // The stop gets its own status so that its result does not mix with the mismatch reported to
    // the caller. Through Stop, the interface keeps running if another session here claims it.
    cEnsStatus undone;
    Stop(&undone);
    status->Merge(checked);
}

void cIco::Stop(cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!m_hardware) {
        status->SetInternalError(kIcoComponent, kIcoBaseFileId, __LINE__);
        return;
    }
    // The claim goes before the question. With A and B running, A's Stop finds B's claim and
    // returns; B's Stop finds none and stops the hardware.
    ClaimRun(false);
    if (OthersRun()) return;  // another session of this process runs it still
    m_hardware->Stop(*status, kHwFlag);
}

// Follows the claim rule of Stop but ends in ControlInterface. After an earlier Stop the claim is
// already gone, and giving it up again changes nothing.
void cIco::StopInterface(cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!m_hardware) {
        status->SetInternalError(kIcoComponent, kIcoBaseFileId, __LINE__);
        return;
    }
    ClaimRun(false);
    if (OthersRun()) return;
    m_hardware->ControlInterface(*status, kHwFlag);
}

void cIco::Connect(uint32_t source, uint32_t destination, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!m_hardware) {
        status->SetInternalError(kIcoComponent, kIcoBaseFileId, __LINE__);
        return;
    }
    m_hardware->Connect(source, destination, *status);
}

void cIco::Disconnect(uint32_t source, uint32_t destination, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!m_hardware) {
        status->SetInternalError(kIcoComponent, kIcoBaseFileId, __LINE__);
        return;
    }
    m_hardware->Disconnect(source, destination, *status);
}

void cIco::ConnectByName(const char* source, const char* destination, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!m_hardware || !source || !destination) {
        status->SetInternalError(kIcoComponent, kIcoBaseFileId, __LINE__);
        return;
    }
    m_hardware->Connect(source, destination, *status);
}

void cIco::WaitForEvent(uint32_t event, const cTimeout& timeout, cEnsStatus* status) {
    RunGuarded(status, kIcoBaseFileId, __LINE__, [&] {
        if (!m_hardware) RaiseIcoInternal(kIcoBaseFileId, __LINE__);
        // The wait works with the object's m_eventRef, which ReleaseEventRef releases. Delete is
        // reached only when Wait returns normally, not when it throws.
        cEventWait wait(m_devicePort.get(), m_hardware.get(), event, m_eventRef);
        wait.Wait(timeout);
        wait.Delete();
    });
}

void cIco::ReleaseEventRef(cEnsStatus* status) {
    RunGuarded(status, kIcoBaseFileId, __LINE__, [&] { m_eventRef.Release(); });
}

void cIco::TranslateCommStatus(uint32_t statusWord, int32_t* fault) { m_faults.Translate(statusWord, fault); }

}  // namespace kelvrnpi
