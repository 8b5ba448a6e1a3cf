/*
 * Defines the abstract call surface of a session; the only behaviour given here is storing the
 * handle. Calls arrive through two virtual tables: iSessionIF extends the driver manager's
 * interface with the public operations, and iSessionInternal holds the rest. iSession joins both
 * into one object, and iSessionAe appends its operations to the first table. Failures are reported
 * through the cEnsStatus argument where a method has one. Since callers reach methods by slot, the
 * order of declarations is as binding as the signatures.
 */
#pragma once
// Interfaces of a session object as the facade and the driver manager see it.
// iSessionIF derives from the driver manager's view, so slots 2 (Abort) and 3
// (GetLockKind) line up with what the handle table calls.
#include <cstdint>
#include <memory>

#include "hwmanager/core/port/iDevPortEnsIF.h"
#include "kelvrndm.h"
#include "plugin/session/tSessionCreate.h"

// Declared outside kelvrnpi because a declaration inside it would name a different class, and the
// signatures below would no longer accept the global one.
class cEnsStatus;

namespace kelvrnpi {

// The full device-port interface of the hardware managers; the driver
// manager hands out the same objects through its narrower view.
using iDevPortEnsIF = ::iDevPortEnsIF;
using iDm2PlugInIF = nVORNDM120::iDm2PlugInIF;

// Position decides the slot, so adding, dropping or moving a virtual method shifts those after it.
// One new method ahead of GetPropertySize would move Start from 13 to 14, and a caller still using
// 13 would reach SetSubProperty. Even a method added at the end moves the first slot of
// iSessionAe.
class iSessionIF : public nVORNDM120::iDmSessionIF {
public:
    // Slots 4-6.
    virtual void InitByNames(const tSessionCreateParams* params, cEnsStatus* status) = 0;
    virtual void InitByRefs(const tSessionCreateParams* params, cEnsStatus* status) = 0;
    virtual void Shutdown(cEnsStatus* status) = 0;
    // Slots 7-12: properties and sub-properties.
    virtual void GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) = 0;
    virtual void GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) = 0;
    virtual void SetProperty(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) = 0;
    // index selects the frame or PDU object and id its property. Both are uint32_t, so a call with
    // the two swapped still compiles.
    virtual void GetSubPropertySize(uint32_t index, uint32_t id, uint32_t* size, cEnsStatus* status) = 0;
    virtual void GetSubProperty(uint32_t index, uint32_t id, uint32_t size, void* value, cEnsStatus* status) = 0;
    virtual void SetSubProperty(uint32_t index, uint32_t id, uint32_t size, const void* value,
                                cEnsStatus* status) = 0;
    // Slots 13-20.
    virtual void Start(uint32_t scope, cEnsStatus* status) = 0;
    virtual void Stop(uint32_t scope, cEnsStatus* status) = 0;
    // fault is an output of its own beside status, so a caller has two results to look at. The
    // parameters match iSessionIco::ReadState one for one, which lets a session pass the call on
    // unchanged.
    virtual void ReadState(uint32_t id, uint32_t size, void* value, int32_t* fault, cEnsStatus* status) = 0;
    virtual void WriteState(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) = 0;
    virtual void Flush(cEnsStatus* status) = 0;
    // The frame and interface objects wait on a cTimeout, so this plain double has to be converted
    // before it is handed to them.
    virtual void Wait(uint32_t condition, uint32_t parameter, uint32_t* parameterOut, cEnsStatus* status,
                      double timeout) = 0;
    // Terminals are given as strings here but as numbers in iSessionIco::Connect, so an
    // implementation has to translate between the two.
    virtual void ConnectTerminals(const char* source, const char* destination, cEnsStatus* status) = 0;
    virtual void DisconnectTerminals(const char* source, const char* destination, cEnsStatus* status) = 0;
    // Slots 21-28: frames and signals.
    virtual void ReadFrame(void* buffer, uint32_t size, uint32_t* bytes, cEnsStatus* status, double timeout) = 0;
    virtual void WriteFrame(const void* buffer, uint32_t size, cEnsStatus* status, double timeout) = 0;
    virtual void ReadSignalSinglePoint(double* values, uint32_t valuesSize, uint64_t* stamps, uint32_t stampsSize,
                                       cEnsStatus* status) = 0;
    virtual void WriteSignalSinglePoint(const double* values, uint32_t size, cEnsStatus* status) = 0;
    // One start time and one step describe the whole block: sample k lies k steps after the start.
    // ReadSignalXY carries time stamps in an array instead.
    virtual void ReadSignalWaveform(uint64_t* startTime, double* deltaTime, double* values, uint32_t valuesSize,
                                    uint32_t* count, double timeout, cEnsStatus* status) = 0;
    virtual void WriteSignalWaveform(const double* values, uint32_t size, cEnsStatus* status, double timeout) = 0;
    // pairs is writable here and const in WriteSignalXY: a read reports how many pairs it stored,
    // a write is told how many to take.
    virtual void ReadSignalXY(uint64_t* timeLimit, double* values, uint32_t valuesSize, uint64_t* stamps,
                              uint32_t stampsSize, uint32_t* pairs, uint32_t pairsSize, cEnsStatus* status) = 0;
    virtual void WriteSignalXY(const uint32_t* pairs, uint32_t pairsSize, const double* values,
                               uint32_t valuesSize, const uint64_t* stamps, uint32_t stampsSize, double timeout,
                               cEnsStatus* status) = 0;
    // Slots 29, 30: spare slots; 0xBFF6323B unless replaced.
    virtual void ReadFrameSpare(void* buffer, uint32_t size, uint32_t count, uint32_t* bytes, cEnsStatus* status,
                                double timeout);
    // The spares are not pure, so their slots stay filled in a session that doesn't replace them.
    // Removing either would pull the conversions down from slot 31.
    virtual void WriteFrameSpare(const void* buffer, uint32_t size, cEnsStatus* status, double timeout);
    // Slots 31-34: conversions.
    virtual void ConvertFramesToSignalsSinglePoint(const void* frames, uint32_t framesSize, double* values,
                                                   uint32_t valuesSize, uint64_t* stamps, uint32_t stampsSize,
                                                   cEnsStatus* status) = 0;
    virtual void ConvertSignalsToFramesSinglePoint(const double* values, uint32_t valuesSize, void* frames,
                                                   uint32_t framesSize, uint32_t* bytes, cEnsStatus* status) = 0;
    // bytes is the output data here, whereas in ConvertSignalsToFramesSinglePoint it is a count.
    // This call hands back no length.
    virtual void ConvertFramesToByteArraySinglePoint(const void* frames, uint32_t framesSize, uint8_t* bytes,
                                                     uint32_t bytesSize, cEnsStatus* status) = 0;
    virtual void ConvertByteArrayToFramesSinglePoint(const uint8_t* bytes, uint32_t bytesSize, void* frames,
                                                     uint32_t framesSize, uint32_t* bytesOut,
                                                     cEnsStatus* status) = 0;
    // Slot 35: the lock object handed to the handle table (device port or null).
    virtual iDevPortEnsIF* GetLockObject() = 0;
};

// Operations the facade reaches besides the public ones.
class iSessionInternal {
public:
    // A virtual destructor fills two table entries under the Itanium C++ ABI, which is why the
    // numbering below begins at 2.
    virtual ~iSessionInternal() = default;
    virtual void SetErrorCode(int32_t code, cEnsStatus* status) = 0;                       // 2
    virtual void hdnReadFrame(void* buffer, uint32_t size, uint32_t frames, uint32_t* bytes, cEnsStatus* status,
                              double timeout) = 0;                                          // 3
    virtual void ReadSignalWaveformMulti(uint64_t* startTime, double* deltaTime, double** values,
                                         uint32_t valuesSize, uint32_t* count, double timeout,
                                         cEnsStatus* status) = 0;                           // 4
    virtual void WriteSignalWaveformMulti(const double* const* values, uint32_t size, cEnsStatus* status,
                                          double timeout) = 0;                              // 5
    virtual void ReadSignalXYMulti(uint64_t* timeLimit, double** values, uint32_t valuesSize,
                                   uint64_t** stamps, uint32_t stampsSize, uint32_t* pairs, uint32_t pairsSize,
                                   cEnsStatus* status) = 0;                                 // 6
    virtual void WriteSignalXYMulti(const uint32_t* pairs, uint32_t pairsSize, const double* const* values,
                                    uint32_t valuesSize, const uint64_t* const* stamps, uint32_t stampsSize,
                                    double timeout, cEnsStatus* status) = 0;                // 7
    virtual void CreateTimingSource(const char* name, int32_t offset, cEnsStatus* status) = 0;  // 8
    virtual void UnregisterTimingSource(cEnsStatus* status) = 0;                            // 9
    virtual void ReleaseTimingSource(cEnsStatus* status) = 0;                               // 10
    virtual uint32_t UpdateTimingSource(uint64_t value, cEnsStatus* status) = 0;            // 11
    virtual bool IsIdle() = 0;                                                              // 12
    virtual void ActivateTimingSource(cEnsStatus* status) = 0;                              // 13
    virtual void DeactivateTimingSource(cEnsStatus* status) = 0;                            // 14
    virtual void StartScope(uint32_t scope, cEnsStatus* status);                            // 15
    virtual void StopScope(uint32_t scope, cEnsStatus* status);                             // 16
};

// The two bases lie at different addresses within the object, so convert between them with C++
// casts; a pointer that goes through void* and comes back as the other base would use the wrong
// table. No virtual method is added here, which keeps iSessionAe starting at slot 36.
class iSession : public iSessionIF, public iSessionInternal {
public:
    // The plug-in handle (0 until the session is initialised).
    uint32_t GetHandle() const { return m_handle; }
    void SetHandle(uint32_t handle) { m_handle = handle; }

private:
    uint32_t m_handle = 0;
};

// A session with the automotive-Ethernet operations (primary slots 36-39),
// reached by facade slots 40-43.
class iSessionAe : public iSession {
public:
    virtual void ReadFrameEthernet(void* headers, uint32_t length, uint32_t* framesReturned, cEnsStatus* status,
                                   double timeout) = 0;
    virtual void WriteFrameEthernet(const void* packets, uint32_t count, cEnsStatus* status, double timeout) = 0;
    virtual void ReadStateTimeTrigger(uint32_t size, void* value, cEnsStatus* status, double timeout) = 0;
    virtual void FutureTimeTrigger(uint64_t when, uint32_t timescale, cEnsStatus* status) = 0;
};

}  // namespace kelvrnpi
