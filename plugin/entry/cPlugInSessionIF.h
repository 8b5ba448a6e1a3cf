/*
 * Collects the plug-in's session operations in one concrete class whose calls return void and
 * report through a cEnsStatus. Creation hands back a numeric handle, and the other session
 * operations take that handle by value as their first argument. Creating and closing belong to the
 * cSessionRegistry held here, which couples the session factory with the handle table. For the
 * calls in between, a tSessionLock built on the same registry looks the session up and releases it
 * when the scope ends, so a session pointer must not be kept after its lock is gone.
 */
#pragma once
// The session facade: one operation per public session operation, each
// forwarding by plug-in handle to the session object through the driver
// manager's handle table. The slot order is fixed (the API library calls
// the operations by position).
#include <cstdint>
#include <memory>

#include "kelEnsIF.h"
#include "plugin/entry/cSessionRegistry.h"

namespace kelvrnpi {

using iEnsIF = ::iEnsIF;

// This level and the next declare no operations of their own; they only add distinct types to the
// inheritance chain, so the session operations start in the final class.
class iSessionEnsIF : public iEnsIF {};
class iPlugInSessionIF : public iSessionEnsIF {};

class cPlugInSessionIF final : public iPlugInSessionIF {
public:
    // Initialises m_version, which is what GetVersion returns, so changing this constant changes
    // the version reported to callers.
    static constexpr uint32_t kVersion = 2;

    // A null services pointer is not fatal for the registry at construction: its create, lookup
    // and close paths each test for it later and report an internal error instead.
    cPlugInSessionIF(iDm2PlugInIF* services, std::shared_ptr<keldynlibgen::VornDbInterface> db, cEnsStatus* status);
    ~cPlugInSessionIF() override = default;
    // Copying could not work in any case, since the registry member holds its session maker in a
    // unique_ptr; a second facade needs a registry of its own.
    cPlugInSessionIF(const cPlugInSessionIF&) = delete;
    cPlugInSessionIF& operator=(const cPlugInSessionIF&) = delete;

    uint32_t GetVersion() const override { return m_version; }
    uint32_t GetConstant() const override;
    // Slot 4.
    virtual void CreateSession(uint32_t* handle, cEnsStatus* status, tSessionCreateRequest request);
    // Slot 5.
    virtual void CloseSession(uint32_t handle, cEnsStatus* status);
    // Slots run on from here in declaration order: CloseSession is slot 5, so this is slot 6 and
    // GetProperty is slot 7. Inserting, removing or reordering a virtual function shifts
    // everything after it, and a caller that goes by position would then reach the wrong operation
    // with the wrong arguments. New operations therefore belong after the last one.
    virtual void GetPropertySize(uint32_t handle, uint32_t id, uint32_t* size, cEnsStatus* status);
    virtual void GetProperty(uint32_t handle, uint32_t id, uint32_t size, void* value, cEnsStatus* status);
    virtual void SetProperty(uint32_t handle, uint32_t id, uint32_t size, const void* value, cEnsStatus* status);
    virtual void GetSubPropertySize(uint32_t handle, uint32_t index, uint32_t id, uint32_t* size, cEnsStatus* status);
    virtual void GetSubProperty(uint32_t handle, uint32_t index, uint32_t id, uint32_t size, void* value, cEnsStatus* status);
    virtual void SetSubProperty(uint32_t handle, uint32_t index, uint32_t id, uint32_t size, const void* value, cEnsStatus* status);
    virtual void ReadFrame(uint32_t handle, void* buffer, uint32_t size, uint32_t* bytes, cEnsStatus* status, double timeout);
    virtual void hdnReadFrame(uint32_t handle, void* buffer, uint32_t size, uint32_t frames, uint32_t* bytes, cEnsStatus* status, double timeout);
    virtual void WriteFrame(uint32_t handle, const void* buffer, uint32_t size, cEnsStatus* status, double timeout);
    virtual void ReadSignalSinglePoint(uint32_t handle, double* values, uint32_t valuesSize, uint64_t* stamps, uint32_t stampsSize, cEnsStatus* status);
    virtual void WriteSignalSinglePoint(uint32_t handle, const double* values, uint32_t size, cEnsStatus* status);
    // Argument order is not uniform: the timeout precedes the status here, while
    // WriteSignalWaveform takes the status first and the timeout last. Any separate declaration
    // used for calls by position has to copy the order of each operation exactly.
    virtual void ReadSignalWaveform(uint32_t handle, uint64_t* start, double* delta, double* values, uint32_t valuesSize, uint32_t* count, double timeout, cEnsStatus* status);
    virtual void WriteSignalWaveform(uint32_t handle, const double* values, uint32_t size, cEnsStatus* status, double timeout);
    virtual void ReadSignalXY(uint32_t handle, uint64_t* limit, double* values, uint32_t valuesSize, uint64_t* stamps, uint32_t stampsSize, uint32_t* pairs, uint32_t pairsSize, cEnsStatus* status);
    virtual void WriteSignalXY(uint32_t handle, const uint32_t* pairs, uint32_t pairsSize, const double* values, uint32_t valuesSize, const uint64_t* stamps, uint32_t stampsSize, double timeout, cEnsStatus* status);
    virtual void ReadFrameSpare(uint32_t handle, void* buffer, uint32_t size, uint32_t count, uint32_t* bytes, cEnsStatus* status, double timeout);
    virtual void WriteFrameSpare(uint32_t handle, const void* buffer, uint32_t size, cEnsStatus* status, double timeout);
    // Values arrive as an array of pointers here, where ReadSignalWaveform takes a single flat
    // buffer. The hdn XY pair does the same for values and stamps but keeps its pairs array flat,
    // so the two families cannot share buffers unchanged.
    virtual void hdnReadSignalWaveform(uint32_t handle, uint64_t* start, double* delta, double** values, uint32_t valuesSize, uint32_t* count, double timeout, cEnsStatus* status);
    virtual void hdnWriteSignalWaveform(uint32_t handle, const double* const* values, uint32_t size, cEnsStatus* status, double timeout);
    virtual void hdnReadSignalXY(uint32_t handle, uint64_t* limit, double** values, uint32_t valuesSize, uint64_t** stamps, uint32_t stampsSize, uint32_t* pairs, uint32_t pairsSize, cEnsStatus* status);
    virtual void hdnWriteSignalXY(uint32_t handle, const uint32_t* pairs, uint32_t pairsSize, const double* const* values, uint32_t valuesSize, const uint64_t* const* stamps, uint32_t stampsSize, double timeout, cEnsStatus* status);
    virtual void ConvertFramesToSignalsSinglePoint(uint32_t handle, const void* frames, uint32_t framesSize, double* values, uint32_t valuesSize, uint64_t* stamps, uint32_t stampsSize, cEnsStatus* status);
    virtual void ConvertSignalsToFramesSinglePoint(uint32_t handle, const double* values, uint32_t valuesSize, void* frames, uint32_t framesSize, uint32_t* bytes, cEnsStatus* status);
    virtual void ConvertFramesToByteArraySinglePoint(uint32_t handle, const void* frames, uint32_t framesSize, void* bytes, uint32_t bytesSize, cEnsStatus* status);
    virtual void ConvertByteArrayToFramesSinglePoint(uint32_t handle, const void* bytes, uint32_t bytesSize, void* frames, uint32_t framesSize, uint32_t* out, cEnsStatus* status);
    virtual void Start(uint32_t handle, uint32_t scope, cEnsStatus* status);
    virtual void Stop(uint32_t handle, uint32_t scope, cEnsStatus* status);
    virtual void ReadState(uint32_t handle, uint32_t id, uint32_t size, void* value, int32_t* fault, cEnsStatus* status);
    virtual void WriteState(uint32_t handle, uint32_t id, uint32_t size, const void* value, cEnsStatus* status);
    virtual void Flush(uint32_t handle, cEnsStatus* status);
    virtual void Wait(uint32_t handle, uint32_t condition, uint32_t parameter, uint32_t* parameterOut, cEnsStatus* status, double timeout);
    virtual void hdnCreateVzTiming_FlexRayMacrotick(uint32_t handle, const char* name, int32_t offset, cEnsStatus* status);
    virtual void ConnectTerminals(uint32_t handle, const char* source, const char* destination, cEnsStatus* status);
    virtual void DisconnectTerminals(uint32_t handle, const char* source, const char* destination, cEnsStatus* status);
    virtual void hdnReadFrameEthernet(uint32_t handle, void* headers, uint32_t count, uint32_t* frames, cEnsStatus* status, double timeout);
    virtual void hdnWriteFrameEthernet2(uint32_t handle, const void* packets, uint32_t count, cEnsStatus* status, double timeout);
    virtual void ReadStateTimeTrigger(uint32_t handle, uint32_t size, void* value, cEnsStatus* status, double timeout);
    // Last slot, number 43 when counted on from CreateSession at 4; further operations go below
    // this one.
    virtual void FutureTimeTrigger(uint32_t handle, uint64_t when, uint32_t timescale, cEnsStatus* status);

    // Returns the facade's own registry by reference, so the result, and any tSessionLock built on
    // it, must not outlive the facade.
    cSessionRegistry& GetRegistry() { return m_registry; }

private:
    // The looked-up session as an automotive-Ethernet session; an internal
    // error when it is not one.
    static iSessionAe* EthernetSession(const tSessionLock& lock, cEnsStatus* status);

    uint32_t m_version = kVersion;
    // Members are initialised in declaration order, so this is built before m_services. Its
    // initialiser has to use the constructor's services parameter, because m_services holds no
    // value yet at that point.
    cSessionRegistry m_registry;
    // Not owned: the defaulted destructor leaves the object alone, so it has to stay alive for as
    // long as the facade and its registry use it.
    iDm2PlugInIF* m_services;
};

}  // namespace kelvrnpi
