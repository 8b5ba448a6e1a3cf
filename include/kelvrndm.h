#pragma once
// Driver manager (libkelvrndm.so.1): the interfaces it serves to the API
// library, to the plug-ins and to hardware-system users, the interfaces it
// expects of the modules it loads, and its two entry points.
//
// Every interface is a table of virtual operations in a fixed order (slot 0
// and 1 are the destructors, slot 2 GetVersion, slot 3 a constant); modules
// built apart rely on that order, so the declarations below must not be
// reordered. Operations take the caller's status word last.
#include <cstddef>
#include <cstdint>

#include "kelEnsIF.h"

class cEnsStatus;

namespace nVORNDM120 {

using iEnsIF = ::iEnsIF;

// Module numbers of the driver manager's module table.
enum tModuleId : int32_t {
    kModuleNone = 0,
    kModuleDriverManager = 1,
    kModuleHwmCanLin = 2,
    kModuleHwConfig = 3,
    kModulePlugIn = 4,
    kModuleHwmFlexRay = 5,
    kModuleHwmAe = 6,
    kModulePlugInAe = 7,
};

// Version and type words.
inline constexpr uint32_t kDmApiVersion = 5;            // iDm2ApiIF
inline constexpr uint32_t kDmPlugInServicesVersion = 6; // iDm2PlugInIF
inline constexpr uint32_t kPlugInInterfaceVersion = 1;  // a plug-in's interface object
inline constexpr uint32_t kHwSystemVersion = 9;         // iHwSystemEnsIF3
inline constexpr uint32_t kDevicePortType = 8;          // iDevPortEnsIF
inline constexpr uint32_t kSystemInfoType = 10;         // iHwSysInfoEnsIF
// What slot 3 of every driver-manager object answers.
inline constexpr uint32_t kDmConstant = 1;

// Session handles run from 1 to kSessionHandleCount.
inline constexpr uint32_t kSessionHandleCount = 32768;
// A plug-in's interface object keeps a 32-bit word at this byte offset for
// the driver manager's configuration index.
inline constexpr size_t kPlugInConfigIndexOffset = 24;
// Lock argument the session plug-in passes to LookupSession.
inline constexpr uint32_t kSessionLockArgument = 2048;

// ---- What the driver manager expects of the modules it talks to -------------

// A session object registered in the session-handle table (the plug-in's
// session interface derives from it).
class iDmSessionIF {
public:
    virtual ~iDmSessionIF() = default;
    // Slot 2: makes the session's blocked calls return.
    virtual void Abort(cEnsStatus* status) = 0;
    // Slot 3: non-zero when the session has no lock object of its own and
    // its calls take the table's shared session lock.
    virtual uint32_t GetLockKind() = 0;
};

// The driver manager's view of a hardware manager's device-port interface
// (type 8). Only the slots it calls carry their operations; the reserved
// ones keep the slot order and must not be called through this view.
class iDevPortEnsIF : public iEnsIF {
public:
    virtual void ReservedSlot4() = 0;  // data-object creation
    virtual void ReservedSlot5() = 0;  // data-object deletion
    virtual void ReservedSlot6() = 0;  // interface-configuration object
    virtual void ReservedSlot7() = 0;  // its release
    // Slot 8: takes the port's transaction lock; answers true.
    virtual bool LockPort(uint32_t lockArgument, cEnsStatus* status) = 0;
    // Slot 9: gives the port's transaction lock back.
    virtual void UnlockPort(cEnsStatus* status) = 0;
    virtual void ReservedSlot10() = 0;  // port index
    virtual void ReservedSlot11() = 0;  // device index
    virtual void ReservedSlot12() = 0;  // custom-code file
    // Slot 13: the manager's device-interface type name.
    virtual const char* GetDeviceInterfaceName() = 0;
    virtual void ReservedSlot14() = 0;
};

// A hardware manager's system-information interface (type 10). Devices are
// named by index (from 0) in the manager's own list, ports by index (from 0).
class iHwSysInfoEnsIF : public iEnsIF {
public:
    // Slot 4.
    virtual void GetSystemProperty(uint32_t propertyId, uint32_t size, void* buffer, uint32_t* returnedSize,
                                   cEnsStatus* status) = 0;
    // Slot 5.
    virtual void GetDeviceProperty(uint32_t deviceIndex, uint32_t propertyId, uint32_t size, void* buffer,
                                   uint32_t* returnedSize, cEnsStatus* status) = 0;
    // Slot 6.
    virtual void SetDeviceProperty(uint32_t deviceIndex, uint32_t propertyId, uint32_t size, const void* buffer,
                                   cEnsStatus* status) = 0;
    // Slot 7.
    virtual void GetPortProperty(uint32_t deviceIndex, uint32_t portIndex, uint32_t propertyId, uint32_t size,
                                 void* buffer, uint32_t* returnedSize, cEnsStatus* status) = 0;
    // Slots 8 and 9.
    virtual void StartLedBlink(uint32_t deviceIndex, uint32_t portIndex, cEnsStatus* status) = 0;
    virtual void StopLedBlink(uint32_t deviceIndex, uint32_t portIndex, cEnsStatus* status) = 0;
    // Slots 10 to 12: self test begin, progress in percent, end (answers passed).
    virtual bool BeginTest(uint32_t deviceIndex, cEnsStatus* status) = 0;
    virtual void TestDevice(uint32_t deviceIndex, uint32_t* percent, cEnsStatus* status) = 0;
    virtual bool EndTest(uint32_t deviceIndex, cEnsStatus* status) = 0;
    // Slot 13.
    virtual void LoadFpga(uint32_t deviceIndex, const char* imagePath, cEnsStatus* status) = 0;
    // Slot 14: the manager's device-interface type name.
    virtual const char* GetDeviceInterfaceName() = 0;
    // Slot 15: answers true.
    virtual bool ReservedSlot15() = 0;
    // Slot 16.
    virtual void LoadFpgaFromImage(uint32_t deviceIndex, const void* image, uint32_t size, cEnsStatus* status) = 0;
    // Slots 17 to 19.
    virtual void ReadRegister(uint32_t deviceIndex, uint32_t a, uint32_t b, uint32_t* value, cEnsStatus* status) = 0;
    virtual void WriteRegister(uint32_t deviceIndex, uint32_t a, uint32_t b, uint32_t value, cEnsStatus* status) = 0;
    virtual void WritePacket(uint32_t deviceIndex, uint32_t a, uint32_t b, uint32_t c, uint8_t d, uint32_t length,
                             const void* data, cEnsStatus* status) = 0;
    // Slot 20.
    virtual void SetPortProperty(uint32_t deviceIndex, uint32_t portIndex, uint32_t propertyId, uint32_t size,
                                 const void* buffer, cEnsStatus* status) = 0;
    // Slot 21.
    virtual void ResetDevice(uint32_t deviceIndex, cEnsStatus* status) = 0;
};

// Acquire descriptor of a device-port interface (type 8, 40 bytes).
struct tHwmDevPortDescriptor {
    uint32_t protocol = 0;
    uint32_t portNumber = 0;         // logical port number
    uint32_t configurationFlag = 0;  // of the requesting plug-in
    uint32_t zero = 0;
    const char* folder = nullptr;          // folder text given to the registry
    const char* hwConfigModule = nullptr;  // file name of the configuration store
    uint8_t rescan = 0;                    // 1 on the second attempt
    uint8_t padding[7] = {};
};
static_assert(sizeof(tHwmDevPortDescriptor) == 40);
static_assert(offsetof(tHwmDevPortDescriptor, folder) == 16);
static_assert(offsetof(tHwmDevPortDescriptor, rescan) == 32);

// Acquire descriptor of a system-information interface (type 10, 16 bytes).
struct tHwmSystemInfoDescriptor {
    const char* folder = nullptr;
    const char* hwConfigModule = nullptr;
};
static_assert(sizeof(tHwmSystemInfoDescriptor) == 16);

// ---- Served to the plug-ins ---------------------------------------------------

// The plug-in services object (version 6) handed to a plug-in's acquire entry
// point: the address of a word holding this pointer is the descriptor.
class iDm2PlugInIF : public iEnsIF {
public:
    // Slot 4: looks a handle up, counts a use and, with lockFlag, takes the
    // session's lock (the port's LockPort with lockArgument, or the shared
    // session lock). True when the status holds no error afterwards.
    virtual bool LookupSession(uint32_t handle, iDmSessionIF** session, cEnsStatus* status, bool lockFlag,
                               uint32_t lockArgument) = 0;
    // Slot 5: gives a lookup back. True when this call removed the entry:
    // the caller then owns (deletes) the session object.
    virtual bool ReleaseSession(uint32_t handle, cEnsStatus* status, bool lockFlag) = 0;
    // Slot 6: enters a session and its lock object (its device port, or null
    // when GetLockKind answers non-zero) and answers its handle.
    virtual bool RegisterSession(iDevPortEnsIF* lockObject, iDmSessionIF* session, uint32_t* handle,
                                 cEnsStatus* status) = 0;
    // Slot 7: invalidates a handle and waits for its uses in flight. True
    // when this call removed the entry (the caller owns the session object).
    virtual bool UnregisterSession(uint32_t handle, iDmSessionIF** session, cEnsStatus* status) = 0;
    // Slot 8.
    virtual int32_t GetSessionUseCount(uint32_t handle, cEnsStatus* status) = 0;
    // Slot 9: slot 10 with this plug-in's configuration flag.
    virtual void GetDevicePortInterfaceForConfig(uint32_t protocol, uint32_t portNumber, iDevPortEnsIF** port,
                                                 cEnsStatus* status) = 0;
    // Slot 10: the device port behind a protocol and logical port number.
    virtual void GetDevicePortInterface(uint32_t protocol, uint32_t portNumber, uint32_t configurationFlag,
                                        iDevPortEnsIF** port, cEnsStatus* status) = 0;
    // Slot 11: gives a device port back to the manager that made it.
    virtual void ReleaseDevicePortInterface(iDevPortEnsIF* port, cEnsStatus* status) = 0;
};

// ---- Served to the API library ------------------------------------------------

// Plug-in configuration descriptor (272 bytes) passed to RegisterConfig.
class iDmConfig {
public:
    static constexpr size_t kFolderSize = 256;

    virtual ~iDmConfig() = default;

    uint32_t moduleId = 0;           // kModulePlugIn or kModulePlugInAe
    uint32_t configurationFlag = 0;  // 1 for the session plug-in, 0 for the Ethernet plug-in
    char folder[kFolderSize] = {};   // NUL-terminated; passed on to the hardware managers
};
static_assert(sizeof(iDmConfig) == 272);

// Hardware-system object (version 9): up to 32 system sessions over the
// hardware managers' system-information interfaces. References: bit 24 set;
// bits 21-23 manager index, bits 16-20 session index, bits 4-15 device
// number (from 1), bits 0-3 port number (from 1).
class iHwSystemEnsIF : public iEnsIF {
public:
    // Slot 4: a new system session; its system reference (0xFFFFFFFF on failure).
    virtual void CreateHwSysSession(uint32_t* systemRef, cEnsStatus* status) = 0;
    // Slot 5: closes a system session; reports nothing.
    virtual void CloseHwSysSession(uint32_t systemRef) = 0;
    // Slot 6: device references of a system; *count is the capacity in and
    // the number produced out. A null array only counts.
    virtual void GetDeviceRef(uint32_t systemRef, uint32_t* count, uint32_t* refs, cEnsStatus* status) = 0;
    // Slot 7: interface references of a device, as slot 6.
    virtual void GetInterfaceRef(uint32_t deviceRef, uint32_t* count, uint32_t* refs, cEnsStatus* status) = 0;
    // Slot 8.
    virtual void GetParentRef(uint32_t ref, uint32_t* parentRef, cEnsStatus* status) = 0;
    // Slot 9: sizes in bytes.
    virtual void GetProperty(uint32_t ref, uint32_t propertyId, uint32_t size, void* buffer, uint32_t* returnedSize,
                             cEnsStatus* status) = 0;
    // Slot 10.
    virtual void SetProperty(uint32_t ref, uint32_t propertyId, uint32_t size, const void* buffer,
                             cEnsStatus* status) = 0;
    // Slots 11 and 12: interface references.
    virtual void StartLedBlink(uint32_t interfaceRef, cEnsStatus* status) = 0;
    virtual void StopLedBlink(uint32_t interfaceRef, cEnsStatus* status) = 0;
    // Slots 13 to 15: device references; slot 15 answers whether the test passed.
    virtual bool StartSelfTestSession(uint32_t deviceRef, cEnsStatus* status) = 0;
    virtual void ProgressSelfTest(uint32_t deviceRef, uint32_t* percent, cEnsStatus* status) = 0;
    virtual bool StopSelfTestSession(uint32_t deviceRef, cEnsStatus* status) = 0;
};

class iHwSystemEnsIF2 : public iHwSystemEnsIF {
public:
    // Slots 16 and 17.
    virtual void LoadFPGA(uint32_t deviceRef, const char* imagePath, cEnsStatus* status) = 0;
    virtual void LoadFPGAfromImage(uint32_t deviceRef, const void* image, uint32_t size, cEnsStatus* status) = 0;
};

class iHwSystemEnsIF3 : public iHwSystemEnsIF2 {
public:
    // Slots 18 to 21.
    virtual void AvalonRegRead(uint32_t deviceRef, uint32_t a, uint32_t b, uint32_t* value, cEnsStatus* status) = 0;
    virtual void AvalonRegWrite(uint32_t deviceRef, uint32_t a, uint32_t b, uint32_t value, cEnsStatus* status) = 0;
    virtual void PacketWrite(uint32_t deviceRef, uint32_t a, uint32_t b, uint32_t c, uint8_t d, uint32_t length,
                             const void* data, cEnsStatus* status) = 0;
    virtual void ResetDevice(uint32_t deviceRef, cEnsStatus* status) = 0;
};

// The driver manager's API object (version 5), one per process.
class iDm2ApiIF : public iEnsIF {
public:
    // Slot 4: registers (or updates, for a module already registered) a
    // plug-in configuration; answers its index 0-2, -1 on failure.
    virtual void RegisterConfig(const iDmConfig* descriptor, int32_t* configIndex, cEnsStatus* status) = 0;
    // Slot 5: removes a configuration; an unknown index is ignored.
    virtual void RemoveConfig(int32_t configIndex, cEnsStatus* status) = 0;
    // Slot 6: loads the plug-in of a configuration and acquires its interface
    // object (version 1).
    virtual void GetPlugInInterface(int32_t configIndex, iEnsIF** plugIn, cEnsStatus* status) = 0;
    // Slot 7: gives a plug-in interface back and drops one load of the plug-in.
    virtual void ReleasePlugInInterface(iEnsIF* plugIn, cEnsStatus* status) = 0;
    // Slot 8: a new hardware-system object; the first argument is not read.
    virtual void OpenHwSystem(uint32_t unused, iHwSystemEnsIF3** system, cEnsStatus* status) = 0;
    // Slot 9: destroys a hardware-system object.
    virtual void CloseHwSystem(iHwSystemEnsIF3* system, cEnsStatus* status) = 0;
};

}  // namespace nVORNDM120

// Entry points. Version 5 stores the driver manager's one iDm2ApiIF into
// *out; descriptor size and descriptor are ignored. The release checks that
// the object answers version 5 and changes nothing.
extern "C" {
__attribute__((visibility("default"))) void KELVORN_EnsAcquireDmInterface(uint32_t version, uint32_t descriptorSize,
                                                                          const void* descriptor, void** out,
                                                                          cEnsStatus* status);
__attribute__((visibility("default"))) void KELVORN_EnsReleaseDmInterface(void* object, cEnsStatus* status);
}
