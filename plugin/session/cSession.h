/*
 * Declares the state and the virtual call set that a bus session shares with its mode-specific
 * subclasses. A session is filled through InitByNames or InitByRefs, which take the same parameter
 * block, and the AddItemByName and AddItemByRef hooks mirror those two forms. The resulting
 * message objects are held in m_frames, m_pdus and m_items. Failures mostly travel through the
 * cEnsStatus pointer that a call receives, not through its return value. Abort may come from
 * another thread while a call is in progress and signals it through m_closing; the other fields
 * have no synchronisation of their own.
 */
#pragma once
// Base class of every session of the plug-in except the error session: its
// database access, frame, PDU and item lists, device port, interface object,
// J1939 binding, initialisation and the start/stop/state operations.
// Derived session classes replace the virtual operations their mode offers.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ensStatus/cEnsStatus.h"
#include "plugin/dbhelper/VornDbInterface.h"
#include "plugin/j1939/iJ1939Session.h"
#include "plugin/session/iSession.h"
#include "plugin/session/iSessionParts.h"

namespace qvJ1939 {
// A forward declaration is enough because this header only names cECU inside shared_ptr. Code that
// calls into the ECU object needs its full definition.
class cECU;
}

namespace kelvrnpi {

class c1939task;

// Status component and file id of the session base.
inline constexpr uint32_t kSessionComponent = 9;
inline constexpr uint32_t kSessionFileId = 22;

// Start and stop scopes.
enum tStartScope : uint32_t { kScopeAll = 0, kScopeSession = 1, kScopeInterface = 2 };

// State ids and wait conditions the base answers itself.
inline constexpr uint32_t kStateFramesRunning = 0x00130004;
inline constexpr uint32_t kStateJ1939 = 0x00130040;
// The wait conditions are plain numbers, not bit flags, so they must be compared for equality and
// not combined: 0x8001 | 0x8002 gives 0x8003, which is kWaitIntfRemoteWakeup and not "either of
// the two".
inline constexpr uint32_t kWaitTransmitComplete = 0x8001;
inline constexpr uint32_t kWaitIntfCommunicating = 0x8002;
inline constexpr uint32_t kWaitIntfRemoteWakeup = 0x8003;
inline constexpr uint32_t kWaitIntfAny = 0x80FF;
// Form-factor property of the device, and the value that has no terminals.
inline constexpr uint32_t kPropDeviceFormFactor = 0x00E20001;
inline constexpr uint32_t kFormFactorWithoutTerminals = 4;
// Port transaction arguments.
inline constexpr uint32_t kPortTransactionOwn = 10240;

// What a frame object receives when it creates its data objects.
struct tDataObjectContext {
    // Raw and non-owning, while the task, port and status beside it are shared. A kept copy of the
    // context therefore keeps those three alive but not the interface object, which the session
    // owns through m_ico.
    iSessionIco* ico = nullptr;
    std::shared_ptr<c1939task> j1939Task;
    std::shared_ptr<iDevPortEnsIF> devicePort;
    std::shared_ptr<cEnsStatus> sharedStatus;
    uint32_t mode = 0;
    bool output = false;
    bool subordinate = false;
    bool j1939 = false;
};

// Terminal number of a terminal name (case-insensitive, at most 31
// characters compared), or -1.
int32_t FindTerminal(const char* name);

// True for the output modes (signal and frame output, conversion).
bool IsOutputMode(uint32_t mode);

// With two base classes, the iJ1939Session part may sit at a different address from the iSession
// part. Convert between them with ordinary C++ casts; going through void* from one base to the
// other would yield a wrong pointer.
class cSession : public iSession, public iJ1939Session {
public:
    // Protocol comes before interface number and both are uint32_t, so swapped arguments compile
    // without a message. The fields are declared the other way round, and C++ initialises them in
    // declaration order, whatever order an initialiser list uses.
    cSession(uint32_t protocol, uint32_t interfaceNumber, std::shared_ptr<iDevPortEnsIF> devicePort,
             std::shared_ptr<keldynlibgen::VornDbInterface> db, cEnsStatus* status);
    // By the time this runs the derived part is already gone, so a virtual call made from here
    // reaches the cSession version. Clean-up that depends on a derived DetachHardware or StopImpl
    // has to happen earlier, while the object is still whole.
    ~cSession() override;
    // Deleting the copy operations also suppresses the implicit moves, so a session stays at one
    // address for its whole life. Its unique_ptr and atomic members could not be copied in any
    // case.
    cSession(const cSession&) = delete;
    cSession& operator=(const cSession&) = delete;

    // ---- iSessionIF
    void Abort(cEnsStatus* status) override;                                        // 2
    uint32_t GetLockKind() override;                                                // 3
    void InitByNames(const tSessionCreateParams* params, cEnsStatus* status) override;  // 4
    void InitByRefs(const tSessionCreateParams* params, cEnsStatus* status) override;   // 5
    void Shutdown(cEnsStatus* status) override;                                     // 6
    // Answers the size through a pointer, while GetProperty takes the size by value. A caller can
    // thus ask first, allocate a buffer, and then read a property of variable length.
    void GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) override;
    void GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) override;
    void SetProperty(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) override;
    void GetSubPropertySize(uint32_t index, uint32_t id, uint32_t* size, cEnsStatus* status) override;
    void GetSubProperty(uint32_t index, uint32_t id, uint32_t size, void* value, cEnsStatus* status) override;
    void SetSubProperty(uint32_t index, uint32_t id, uint32_t size, const void* value, cEnsStatus* status) override;
    void Start(uint32_t scope, cEnsStatus* status) override;
    void Stop(uint32_t scope, cEnsStatus* status) override;
    // The fault goes out through its own pointer, apart from status, so a fault found in the state
    // being read can be told from a failure of the read itself.
    void ReadState(uint32_t id, uint32_t size, void* value, int32_t* fault, cEnsStatus* status) override;
    void WriteState(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) override;
    void Flush(cEnsStatus* status) override;
    void Wait(uint32_t condition, uint32_t parameter, uint32_t* parameterOut, cEnsStatus* status,
              double timeout) override;
    void ConnectTerminals(const char* source, const char* destination, cEnsStatus* status) override;
    void DisconnectTerminals(const char* source, const char* destination, cEnsStatus* status) override;
    void ReadFrame(void* buffer, uint32_t size, uint32_t* bytes, cEnsStatus* status, double timeout) override;
    void WriteFrame(const void* buffer, uint32_t size, cEnsStatus* status, double timeout) override;
    void ReadSignalSinglePoint(double* values, uint32_t valuesSize, uint64_t* stamps, uint32_t stampsSize,
                               cEnsStatus* status) override;
    void WriteSignalSinglePoint(const double* values, uint32_t size, cEnsStatus* status) override;
    void ReadSignalWaveform(uint64_t* startTime, double* deltaTime, double* values, uint32_t valuesSize,
                            uint32_t* count, double timeout, cEnsStatus* status) override;
    // The position of timeout varies across these calls: here it follows status, while in
    // ReadSignalWaveform and WriteSignalXY it comes before. Check the declaration when adding an
    // override, since a different order declares another function and the override keyword then
    // rejects it.
    void WriteSignalWaveform(const double* values, uint32_t size, cEnsStatus* status, double timeout) override;
    // Unlike in WriteSignalXY, pairs is not const here, so the call can change the caller's counts
    // as well as the values and stamps. Do not assume the array still holds its input afterwards.
    void ReadSignalXY(uint64_t* timeLimit, double* values, uint32_t valuesSize, uint64_t* stamps,
                      uint32_t stampsSize, uint32_t* pairs, uint32_t pairsSize, cEnsStatus* status) override;
    void WriteSignalXY(const uint32_t* pairs, uint32_t pairsSize, const double* values, uint32_t valuesSize,
                       const uint64_t* stamps, uint32_t stampsSize, double timeout, cEnsStatus* status) override;
    void ConvertFramesToSignalsSinglePoint(const void* frames, uint32_t framesSize, double* values,
                                           uint32_t valuesSize, uint64_t* stamps, uint32_t stampsSize,
                                           cEnsStatus* status) override;
    void ConvertSignalsToFramesSinglePoint(const double* values, uint32_t valuesSize, void* frames,
                                           uint32_t framesSize, uint32_t* bytes, cEnsStatus* status) override;
    void ConvertFramesToByteArraySinglePoint(const void* frames, uint32_t framesSize, uint8_t* bytes,
                                             uint32_t bytesSize, cEnsStatus* status) override;
    void ConvertByteArrayToFramesSinglePoint(const uint8_t* bytes, uint32_t bytesSize, void* frames,
                                             uint32_t framesSize, uint32_t* bytesOut, cEnsStatus* status) override;
    // Returns a raw pointer, so the caller gains no ownership of the port. Holding the port beyond
    // the session takes a copy of the shared_ptr from GetDevicePort.
    iDevPortEnsIF* GetLockObject() override;                                        // 35

    // ---- iSessionInternal
    void SetErrorCode(int32_t code, cEnsStatus* status) override;                   // 36
    void hdnReadFrame(void* buffer, uint32_t size, uint32_t frames, uint32_t* bytes, cEnsStatus* status,
                      double timeout) override;
    void ReadSignalWaveformMulti(uint64_t* startTime, double* deltaTime, double** values, uint32_t valuesSize,
                                 uint32_t* count, double timeout, cEnsStatus* status) override;
    // The inner const lets a caller pass a plain double** without a cast; C++ allows that
    // conversion to const double* const*, but not to const double**.
    void WriteSignalWaveformMulti(const double* const* values, uint32_t size, cEnsStatus* status, double timeout) override;
    void ReadSignalXYMulti(uint64_t* timeLimit, double** values, uint32_t valuesSize, uint64_t** stamps,
                           uint32_t stampsSize, uint32_t* pairs, uint32_t pairsSize, cEnsStatus* status) override;
    void WriteSignalXYMulti(const uint32_t* pairs, uint32_t pairsSize, const double* const* values, uint32_t valuesSize,
                            const uint64_t* const* stamps, uint32_t stampsSize, double timeout,
                            cEnsStatus* status) override;
    void CreateTimingSource(const char* name, int32_t offset, cEnsStatus* status) override;
    void UnregisterTimingSource(cEnsStatus* status) override;
    void ReleaseTimingSource(cEnsStatus* status) override;
    uint32_t UpdateTimingSource(uint64_t value, cEnsStatus* status) override;
    bool IsIdle() override;
    void ActivateTimingSource(cEnsStatus* status) override;
    void DeactivateTimingSource(cEnsStatus* status) override;
    // Start, StartScope and StartImpl share one signature but sit at different levels: the first
    // two override interface calls, while StartImpl is the hook for derived sessions. Keep the
    // three apart when changing one, as a call to the wrong level compiles just as well. The stop
    // calls follow the same pattern.
    void StartScope(uint32_t scope, cEnsStatus* status) override;                   // 67
    void StopScope(uint32_t scope, cEnsStatus* status) override;                    // 68

    // ---- operations the derived sessions replace or call
    virtual uint32_t FinishList(uint32_t cluster, cEnsStatus* status);              // 37
    virtual void AttachHardware(uint32_t cluster, cEnsStatus* status);              // 38
    virtual void DetachHardware(cEnsStatus* status);                                // 39
    virtual void Commit(cEnsStatus* status);                                        // 40
    virtual void SetJ1939Parameter(uint32_t id, uint32_t size, const void* value, cEnsStatus* status);  // 41
    virtual void GetJ1939Parameter(uint32_t id, uint32_t size, void* value, cEnsStatus* status);        // 42
    virtual void ReadJ1939State(uint32_t size, void* value, int32_t* fault, cEnsStatus* status);        // 48
    // The bool alone is ambiguous after a failure, so look at status before treating false as
    // "stopped". The same holds for IsInterfaceRunning.
    virtual bool AreFramesRunning(cEnsStatus* status);                              // 56
    virtual bool IsInterfaceRunning(cEnsStatus* status);                            // 57
    virtual uint32_t GetNumInList();                                                // 58
    virtual void AddToItemList(const std::shared_ptr<iSessionMessage>& item);       // 59
    void OnJ1939AddressClaimed(const char* ecuName, uint8_t address, const std::shared_ptr<qvJ1939::cECU>& ecu,
                               cEnsStatus* status) override;                        // 60
    virtual void AddItemByName(uint32_t database, uint32_t cluster, const std::string& name, uint32_t position,
                               cEnsStatus* status);                                 // 61
    virtual void AddItemByRef(uint32_t ref, uint32_t position, cEnsStatus* status); // 62
    // finishResult has the same type as the return value of FinishList, which lets a derived class
    // carry an outcome from list completion into this later step without a field for it.
    virtual void AfterListBuilt(uint32_t finishResult, cEnsStatus* status);         // 63
    virtual uint32_t GetPayloadLengthMax(cEnsStatus* status);                       // 64
    virtual uint32_t GetQueueSize(cEnsStatus* status);                              // 65
    virtual void SetQueueSize(uint32_t bytes, cEnsStatus* status);                  // 66
    virtual void StartImpl(uint32_t scope, cEnsStatus* status);                     // 69
    virtual void StopImpl(uint32_t scope, cEnsStatus* status);                      // 70

    // Data-path helpers of the derived sessions.
    // 0 when the port can carry every frame of a write, else the status
    // refusing the write (see CheckFrameCarried).
    int32_t CheckFramesForPort(const void* buffer, uint32_t size) const;
    // Unlike CheckFramesForPort, which returns its code and leaves recording it to the caller,
    // this helper and the next two report through status.
    void CommitIfStopped(cEnsStatus* status);
    void StartOnDemand(cEnsStatus* status);
    void SleepUnlocked(uint32_t milliseconds, cEnsStatus* status);

    // ---- state shared with the derived sessions
    uint32_t GetMode() const { return m_mode; }
    uint32_t GetProtocol() const { return m_protocol; }
    uint32_t GetInterfaceNumber() const { return m_interfaceNumber; }
    // The acquire load pairs with the store to m_closing: a thread that sees true also sees what
    // the storing thread wrote before it, provided that store has release or stronger ordering.
    // Plain assignment to an atomic does.
    bool IsClosing() const { return m_closing.load(std::memory_order_acquire); }
    bool IsSubordinate() const { return m_subordinate; }
    bool IsJ1939() const { return m_j1939; }
    bool GetAutoStart() const { return m_autoStart; }
    uint32_t GetCanIoMode() const { return m_canIoMode; }
    // The interface object answers the I/O mode a subordinate session adopts.
    void SetCanIoMode(uint32_t mode) { m_canIoMode = mode; }
    // This getter and the three below return references to members, not copies. Take a copy of the
    // string or shared_ptr if it must outlive the session or a later change of the field.
    const std::string& GetDatabaseName() const { return m_databaseName; }
    const std::shared_ptr<keldynlibgen::VornDbInterface>& GetDb() const { return m_db; }
    const std::shared_ptr<iDevPortEnsIF>& GetDevicePort() const { return m_devicePort; }
    const std::shared_ptr<cEnsStatus>& GetSharedStatus() const { return m_sharedStatus; }

protected:
    // Records an error of the session base.
    static void SetSessionError(cEnsStatus* status, uint32_t line, int32_t code);
    static void SetSessionInternalError(cEnsStatus* status, uint32_t line);
    // Splits a list text at commas; empty items are dropped, nothing trimmed.
    static std::vector<std::string> SplitList(const char* list);
    // Applies a special database name; answers the name to open.
    std::string ApplySpecialDatabaseName(const std::string& name, cEnsStatus* status);
    // Cluster selection, list completion checks and hardware binding.
    void SetCluster(uint32_t cluster, cEnsStatus* status);
    void FinishAndBind(uint32_t cluster, cEnsStatus* status);
    void BindHardware(uint32_t cluster, cEnsStatus* status);
    // Property helpers.
    const char* GetInterfaceName();
    const std::string* FindTextProperty(uint32_t id);
    // The return value and the number are separate, so a property whose value is 0 can still be
    // told from an id that is not handled here.
    bool FindU32Property(uint32_t id, uint32_t* value, cEnsStatus* status);
    bool ToIco(uint32_t id, cEnsStatus* status);
    // The result is a raw pointer, while the session's lists hold shared_ptr. Use it for the
    // current call only, or keep a shared_ptr, since it does not keep the object alive.
    iSessionMessage* SubObject(uint32_t index, cEnsStatus* status);
    // J1939 address, ECU and NAME properties.
    void GetJ1939Address(uint32_t* address);
    void SetJ1939Address(uint32_t address, cEnsStatus* status);
    void SetJ1939Ecu(uint32_t ecuRef, cEnsStatus* status);
    void SetJ1939Name(uint64_t name);
    uint64_t GetJ1939Name() const;
    // The port task of a J1939 session: attached at binding, told of an
    // abort, detached at shut-down.
    void AttachJ1939Task(cEnsStatus* status);
    void AbortJ1939Task(cEnsStatus* status);
    void DetachJ1939Task(cEnsStatus* status);
    // Builds the context handed to every frame object.
    tDataObjectContext MakeDataObjectContext() const;

    // Members are destroyed in reverse order of declaration. Unless they are reset earlier, m_ico
    // goes first, then the message lists and the J1939 task, and the database, port and shared
    // status last. Moving these fields changes that order.
    std::shared_ptr<cEnsStatus> m_sharedStatus;
    std::shared_ptr<iDevPortEnsIF> m_devicePort;
    std::shared_ptr<keldynlibgen::VornDbInterface> m_db;
    bool m_databaseNameFlag = false;
    // This list, m_pdus and m_items share one element type, so an object can be in several of them
    // at once. Removing it from one list does not destroy it while another still holds it.
    std::vector<std::shared_ptr<iSessionMessage>> m_frames;
    uint32_t m_listInsertions = 0;
    std::vector<std::shared_ptr<iSessionMessage>> m_pdus;
    std::vector<std::shared_ptr<iSessionMessage>> m_items;
    double m_resampleRate = 1000.0;
    bool m_j1939 = false;
    std::shared_ptr<c1939task> m_j1939Task;
    std::shared_ptr<qvJ1939::cECU> m_j1939Ecu;
    // A J1939 NAME is 64 bits wide, and in address claiming the numerically lower NAME wins a
    // contested address.
    uint64_t m_j1939Name = 0;
    std::string m_ecuName;
    // 254 is the J1939 null address, meaning that no address is held; 255 is the global address.
    // SetJ1939Address takes 32 bits but this field has 8, so a range test must precede the
    // narrowing: 300 would be stored as 44.
    uint8_t m_j1939Address = 254;
    // Kept apart from m_j1939Address, so the address asked for and the one in use can differ.
    uint8_t m_j1939PreferredAddress = 254;
    // Items stopped for an address change, started again once it is claimed.
    std::vector<std::shared_ptr<iSessionMessage>> m_j1939Restart;
    uint32_t m_mode = 0;
    // Sole owner of the interface object; contexts handed to frame objects carry only a raw
    // pointer to it. Replacing or resetting it leaves earlier copies of that pointer dangling.
    std::unique_ptr<iSessionIco> m_ico;
    // Set by Abort from the closing thread while another call may run.
    std::atomic<bool> m_closing{false};
    uint32_t m_interfaceNumber = 0;
    uint32_t m_protocol = 0;
    std::string m_databaseName;
    std::string m_clusterName;
    // SplitList on a text such as "a,,b , c" yields three items, "a", "b " and " c": the empty one
    // is dropped but the blanks stay, so they would count in a name lookup.
    std::string m_listText;
    std::string m_customCodePath;
    // Holds at most 19 characters plus the terminating zero. It starts zero-filled, so it reads as
    // an empty string until a name is written.
    char m_interfaceName[20] = {};
    bool m_flexRay = false;
    bool m_autoStart = true;
    uint32_t m_payloadLengthMax = 0;
    // Signed so that the initial -1 stays distinct from mode 0 and every other non-negative mode.
    // Test for it before converting to an unsigned type, where it becomes 4294967295.
    int32_t m_canFdIsoMode = -1;
    bool m_subordinate = false;
    bool m_timingSourceActive = false;
    uint32_t m_canIoMode = 0;
    uint32_t m_cluster = 0;
    // A plain bool, unlike m_closing, so it must not be read on one thread while another writes it
    // without a common lock.
    bool m_shutDown = false;
};

}  // namespace kelvrnpi
