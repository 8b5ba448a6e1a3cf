#pragma once
// What the API library expects of a session plug-in (module 4 or 7): the
// layout of its interface object, the 44-slot session facade the API calls
// for every session operation, and the creation request passed to it.
//
// The facade is a table of virtual operations in a fixed order; the plug-ins
// are built apart and rely on it, so the declarations must not be reordered.
// Every operation except CreateSession takes the plug-in handle first, and
// each takes the caller's status word among its last arguments.
#include <cstddef>
#include <cstdint>

#include "kelEnsIF.h"

class cEnsStatus;

// Parameters of a new session (64 bytes); valid only during the call.
struct tSessionCreateParams {
    uint32_t parameterKind = 0;  // 0 by names, 1 by database references, 2 error session
    uint32_t monitor = 0;        // 1 when an ENET name ended in "/MONITOR"
    uint32_t mode = 0;           // the session mode 0-12
    const char* databaseName = nullptr;
    const char* clusterName = nullptr;
    const char* list = nullptr;
    uint32_t numberOfRefs = 0;
    const uint32_t* refs = nullptr;
    int32_t errorCode = 0;  // the status an error session reports
};
static_assert(sizeof(tSessionCreateParams) == 64);
static_assert(offsetof(tSessionCreateParams, databaseName) == 16);
static_assert(offsetof(tSessionCreateParams, refs) == 48);
static_assert(offsetof(tSessionCreateParams, errorCode) == 56);

// The creation request, passed by value to CreateSession.
struct tSessionCreateRequest {
    uint32_t requestKind = 0;  // 0 named interface, 1 error session, 2 no interface (mode 12)
    uint32_t protocol = 0;     // 1 CAN, 2 FlexRay, 3 LIN, 6 automotive Ethernet; 0 none
    uint32_t interfaceNumber = 0;
    uint32_t parameterSize = 0;  // sizeof(tSessionCreateParams)
    const tSessionCreateParams* parameters = nullptr;
};
static_assert(sizeof(tSessionCreateRequest) == 24);

namespace nVORNAPI120 {

inline constexpr uint32_t kCreateRequestNamed = 0;
inline constexpr uint32_t kCreateRequestError = 1;
inline constexpr uint32_t kCreateRequestNoInterface = 2;
inline constexpr uint32_t kCreateParamsByNames = 0;
inline constexpr uint32_t kCreateParamsByRefs = 1;
inline constexpr uint32_t kCreateParamsError = 2;

// The session facade of a plug-in.
class iPlugInSessionIF : public ::iEnsIF {
public:
    // Slot 4: a new session; its plug-in handle goes to *handle.
    virtual void CreateSession(uint32_t* handle, ::cEnsStatus* status, tSessionCreateRequest request) = 0;
    // Slot 5.
    virtual void CloseSession(uint32_t handle, ::cEnsStatus* status) = 0;
    // Slots 6-11: properties and sub-properties.
    virtual void GetPropertySize(uint32_t handle, uint32_t propertyId, uint32_t* size, ::cEnsStatus* status) = 0;
    virtual void GetProperty(uint32_t handle, uint32_t propertyId, uint32_t size, void* value,
                             ::cEnsStatus* status) = 0;
    virtual void SetProperty(uint32_t handle, uint32_t propertyId, uint32_t size, const void* value,
                             ::cEnsStatus* status) = 0;
    virtual void GetSubPropertySize(uint32_t handle, uint32_t index, uint32_t propertyId, uint32_t* size,
                                    ::cEnsStatus* status) = 0;
    virtual void GetSubProperty(uint32_t handle, uint32_t index, uint32_t propertyId, uint32_t size, void* value,
                                ::cEnsStatus* status) = 0;
    virtual void SetSubProperty(uint32_t handle, uint32_t index, uint32_t propertyId, uint32_t size,
                                const void* value, ::cEnsStatus* status) = 0;
    // Slots 12-14: frames.
    virtual void ReadFrame(uint32_t handle, void* buffer, uint32_t size, uint32_t* bytesReturned,
                           ::cEnsStatus* status, double timeout) = 0;
    virtual void hdnReadFrame(uint32_t handle, void* buffer, uint32_t size, uint32_t framesToRead,
                              uint32_t* bytesReturned, ::cEnsStatus* status, double timeout) = 0;
    virtual void WriteFrame(uint32_t handle, const void* buffer, uint32_t size, ::cEnsStatus* status,
                            double timeout) = 0;
    // Slots 15-20: signals.
    virtual void ReadSignalSinglePoint(uint32_t handle, double* values, uint32_t valuesSize, uint64_t* timestamps,
                                       uint32_t timestampsSize, ::cEnsStatus* status) = 0;
    virtual void WriteSignalSinglePoint(uint32_t handle, const double* values, uint32_t valuesSize,
                                        ::cEnsStatus* status) = 0;
    virtual void ReadSignalWaveform(uint32_t handle, uint64_t* startTime, double* deltaTime, double* values,
                                    uint32_t valuesSize, uint32_t* valuesReturned, double timeout,
                                    ::cEnsStatus* status) = 0;
    virtual void WriteSignalWaveform(uint32_t handle, const double* values, uint32_t valuesSize,
                                     ::cEnsStatus* status, double timeout) = 0;
    virtual void ReadSignalXY(uint32_t handle, uint64_t* timeLimit, double* values, uint32_t valuesSize,
                              uint64_t* timestamps, uint32_t timestampsSize, uint32_t* numPairs,
                              uint32_t numPairsSize, ::cEnsStatus* status) = 0;
    virtual void WriteSignalXY(uint32_t handle, const uint32_t* numPairs, uint32_t numPairsSize,
                               const double* values, uint32_t valuesSize, const uint64_t* timestamps,
                               uint32_t timestampsSize, double timeout, ::cEnsStatus* status) = 0;
    // Slots 21-22: reached by no export.
    virtual void ReadFrameSpare(uint32_t handle, void* buffer, uint32_t size, uint32_t count,
                                uint32_t* bytesReturned, ::cEnsStatus* status, double timeout) = 0;
    virtual void WriteFrameSpare(uint32_t handle, const void* buffer, uint32_t size, ::cEnsStatus* status,
                                 double timeout) = 0;
    // Slots 23-26: one buffer per signal.
    virtual void hdnReadSignalWaveform(uint32_t handle, uint64_t* startTime, double* deltaTime, double** values,
                                       uint32_t valuesSize, uint32_t* valuesReturned, double timeout,
                                       ::cEnsStatus* status) = 0;
    virtual void hdnWriteSignalWaveform(uint32_t handle, const double* const* values, uint32_t valuesSize,
                                        ::cEnsStatus* status, double timeout) = 0;
    virtual void hdnReadSignalXY(uint32_t handle, uint64_t* timeLimit, double** values, uint32_t valuesSize,
                                 uint64_t** timestamps, uint32_t timestampsSize, uint32_t* numPairs,
                                 uint32_t numPairsSize, ::cEnsStatus* status) = 0;
    virtual void hdnWriteSignalXY(uint32_t handle, const uint32_t* numPairs, uint32_t numPairsSize,
                                  const double* const* values, uint32_t valuesSize,
                                  const uint64_t* const* timestamps, uint32_t timestampsSize, double timeout,
                                  ::cEnsStatus* status) = 0;
    // Slots 27-30: conversion.
    virtual void ConvertFramesToSignalsSinglePoint(uint32_t handle, const void* frames, uint32_t framesSize,
                                                   double* values, uint32_t valuesSize, uint64_t* timestamps,
                                                   uint32_t timestampsSize, ::cEnsStatus* status) = 0;
    virtual void ConvertSignalsToFramesSinglePoint(uint32_t handle, const double* values, uint32_t valuesSize,
                                                   void* frames, uint32_t framesSize, uint32_t* bytesReturned,
                                                   ::cEnsStatus* status) = 0;
    virtual void ConvertFramesToByteArraySinglePoint(uint32_t handle, const void* frames, uint32_t framesSize,
                                                     void* bytes, uint32_t bytesSize, ::cEnsStatus* status) = 0;
    virtual void ConvertByteArrayToFramesSinglePoint(uint32_t handle, const void* bytes, uint32_t bytesSize,
                                                     void* frames, uint32_t framesSize, uint32_t* bytesReturned,
                                                     ::cEnsStatus* status) = 0;
    // Slots 31-36: control and state.
    virtual void Start(uint32_t handle, uint32_t scope, ::cEnsStatus* status) = 0;
    virtual void Stop(uint32_t handle, uint32_t scope, ::cEnsStatus* status) = 0;
    virtual void ReadState(uint32_t handle, uint32_t stateId, uint32_t size, void* value, int32_t* fault,
                           ::cEnsStatus* status) = 0;
    virtual void WriteState(uint32_t handle, uint32_t stateId, uint32_t size, const void* value,
                            ::cEnsStatus* status) = 0;
    virtual void Flush(uint32_t handle, ::cEnsStatus* status) = 0;
    virtual void Wait(uint32_t handle, uint32_t condition, uint32_t parameter, uint32_t* parameterOut,
                      ::cEnsStatus* status, double timeout) = 0;
    // Slots 37-39: timing and terminals.
    virtual void hdnCreateVzTiming_FlexRayMacrotick(uint32_t handle, const char* name, int32_t offset,
                                                    ::cEnsStatus* status) = 0;
    virtual void ConnectTerminals(uint32_t handle, const char* source, const char* destination,
                                  ::cEnsStatus* status) = 0;
    virtual void DisconnectTerminals(uint32_t handle, const char* source, const char* destination,
                                     ::cEnsStatus* status) = 0;
    // Slots 40-43: automotive-Ethernet sessions only.
    virtual void hdnReadFrameEthernet(uint32_t handle, void* headers, uint32_t count, uint32_t* framesReturned,
                                      ::cEnsStatus* status, double timeout) = 0;
    virtual void hdnWriteFrameEthernet2(uint32_t handle, const void* packets, uint32_t count, ::cEnsStatus* status,
                                        double timeout) = 0;
    virtual void ReadStateTimeTrigger(uint32_t handle, uint32_t size, void* value, ::cEnsStatus* status,
                                      double timeout) = 0;
    virtual void FutureTimeTrigger(uint32_t handle, uint64_t when, uint32_t timescale, ::cEnsStatus* status) = 0;
};

// The first members of a plug-in's interface object (version 1), as the
// driver manager hands it out: the version word at byte 8, the session
// facade at byte 16, the driver manager's configuration index at byte 24.
class iPlugInIF : public ::iEnsIF {
public:
    uint32_t version = 1;
    iPlugInSessionIF* sessionInterface = nullptr;
    uint32_t configIndex = 0;
};

inline constexpr uint32_t kPlugInVersion = 1;

}  // namespace nVORNAPI120
