/*
 * Simulates a device port and its data objects in memory, so that hardware access code can be
 * tested without a device. FakeDob answers property and state reads from byte buffers the test
 * fills, and FakePort creates, hands out and deletes such objects and counts its locks. Failures
 * are chosen beforehand through maps or code fields and reach the caller through the cEnsStatus
 * argument; StatusThrownBy and CodeThrownBy then recover them from the exception the tested code
 * raises. Setting FakeDob::port links the two, so that a wait can record whether the port was
 * locked at that moment.
 */
#pragma once
// Test doubles of a port's data object and of a device port: properties
// are kept per id, every write and call is logged, and chosen operations
// can be made to fail.
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/ensStatus/cEnsStatus.h"
#include "hwmanager/core/dob/iDobEnsIF.h"
#include "tests/plugin/support/NullDob.h"
#include "hwmanager/core/port/iDevPortEnsIF.h"

namespace keltest {

// The status an operation throws (empty when it throws nothing).
inline cEnsStatus StatusThrownBy(const std::function<void()>& operation) {
    // Only cExceptionBase and its subclasses are caught; an exception of another type passes
    // through to the test framework. The status is returned by value, so it outlives the
    // exception.
    try {
        operation();
    } catch (const nZOVURA000::cExceptionBase& e) {
        return e.GetStatus();
    }
    return cEnsStatus();
}
inline int32_t CodeThrownBy(const std::function<void()>& operation) { return StatusThrownBy(operation).GetCode(); }
// Internal errors carry code 1 and their own kind.
inline bool IsInternalError(const cEnsStatus& status) {
    return status.IsFatal() && status.GetKind() == cEnsStatus::kKindInternal;
}

// One SetProperty call as it arrived, with its own copy of the value, so it can be examined after
// the caller's buffer is gone.
struct tPropertyWrite {
    uint32_t id;
    std::vector<uint8_t> bytes;
    uint32_t flag;

    // Reads the value as 32-bit words in host byte order, with index counting words and not bytes.
    // A word that is not wholly present reads as 0: with 6 bytes, Word(0) is real and Word(1)
    // would need 8 bytes, so it gives 0. Check bytes.size() where a stored 0 must be told from an
    // absent one.
    uint32_t Word(size_t index = 0) const {
        uint32_t word = 0;
        if ((index + 1) * 4 <= bytes.size()) std::memcpy(&word, bytes.data() + index * 4, 4);
        return word;
    }
};

// Properties written with SetProperty can be read back with GetProperty, and Store fills the same
// map without adding to the write log. Most operations do nothing, and log nothing, when the
// status they receive is already fatal.
class FakeDob : public pitest::NullDob {
public:
    static constexpr uint32_t kComponent = 2;

    // ---- set-up
    template <typename T>
    void Store(uint32_t id, const T& value) {
        // The value is stored as its raw bytes, so T must be trivially copyable and its size
        // decides the property's size: Store<uint32_t> keeps 4 bytes even for a Boolean.
        std::vector<uint8_t> bytes(sizeof value);
        std::memcpy(bytes.data(), &value, sizeof value);
        properties[id] = bytes;
    }
    void StoreBytes(uint32_t id, std::vector<uint8_t> bytes) { properties[id] = std::move(bytes); }
    // The failure lasts for every later write of this id until its entry is removed from
    // writeFailures; the entry's presence triggers it, not its code.
    void FailWrite(uint32_t id, int32_t code) { writeFailures[id] = code; }
    void FailRead(uint32_t id, int32_t code) { readFailures[id] = code; }
    void SetInterfaceState(uint32_t state) { SetStateWord(16, state); }
    void SetStateWord(uint32_t offset, uint32_t word) {
        // The offset counts bytes. The buffer only grows here, and bytes added in between are
        // zero.
        if (stateBytes.size() < offset + 4) stateBytes.resize(offset + 4);
        std::memcpy(stateBytes.data() + offset, &word, 4);
    }
    template <typename T>
    void SetStateValue(uint32_t offset, const T& value) {
        if (stateBytes.size() < offset + sizeof value) stateBytes.resize(offset + sizeof value);
        std::memcpy(stateBytes.data() + offset, &value, sizeof value);
    }

    // ---- what happened
    std::vector<tPropertyWrite> writes;
    std::vector<std::string> calls;
    std::vector<uint32_t> WrittenIds() const {
        std::vector<uint32_t> ids;
        for (const auto& w : writes) ids.push_back(w.id);
        return ids;
    }
    // Searches from the newest write backwards and returns null when the id was not written. The
    // pointer refers into writes, so a later SetProperty may invalidate it.
    const tPropertyWrite* LastWrite(uint32_t id) const {
        for (auto it = writes.rbegin(); it != writes.rend(); ++it)
            if (it->id == id) return &*it;
        return nullptr;
    }
    size_t CountWrites(uint32_t id) const {
        size_t n = 0;
        // The comparison is evaluated first and adds 1 for a match and 0 otherwise; refused writes
        // count too.
        for (const auto& w : writes) n += w.id == id;
        return n;
    }

    // ---- behaviour
    std::map<uint32_t, std::vector<uint8_t>> properties;
    std::map<uint32_t, int32_t> writeFailures;
    std::map<uint32_t, int32_t> readFailures;
    std::vector<uint8_t> stateBytes = std::vector<uint8_t>(64, 0);
    int32_t handle = 77;
    // For this and the three failure codes below, 0 means that the operation succeeds.
    int32_t createEventFailure = 0;
    int32_t waitFailure = 0;
    int32_t deleteFailure = 0;
    int32_t abortFailure = 0;
    // Numbers are handed out in rising order from 5, so the first two successful creations give 5
    // and 6.
    int32_t nextWaitRef = 5;
    std::vector<uint32_t> waitTimeouts;
    std::vector<uint32_t> deletedRefs;
    std::vector<uint32_t> abortedRefs;
    std::vector<uint32_t> eventTypes;
    // Port the wait checks for being unlocked.
    class FakePort* port = nullptr;
    bool waitSawPortLocked = false;

    uint32_t GetVersion() const override { return 1; }
    void Commit(cEnsStatus& status) override { Log("Commit", status); }
    void DeCommit(cEnsStatus& status) override { Log("DeCommit", status); }
    void Read(uint32_t, uint32_t*, void*, cEnsStatus& status, uint32_t, uint32_t*) override { Log("Read", status); }
    bool HasNewData(cEnsStatus&) override { return false; }
    void Write(uint32_t, const void*, cEnsStatus& status) override { Log("Write", status); }
    void GetProperty(uint32_t id, uint32_t size, void* buffer, uint32_t* returnedSize, cEnsStatus& status) override {
        if (status.IsFatal()) return;
        // A chosen failure comes before the lookup, so it also hides a stored value.
        if (auto f = readFailures.find(id); f != readFailures.end()) {
            status.SetError(kComponent, 1, __LINE__, f->second);
            return;
        }
        auto it = properties.find(id);
        if (it == properties.end()) {
            // An unknown id is not an error: the size is reported as 0 and the caller's buffer
            // stays as it was.
            if (returnedSize) *returnedSize = 0;
            return;
        }
        // Copies at most what the buffer holds. With 6 stored bytes and a size of 4, 4 bytes are
        // copied and 4 is returned; with a null buffer nothing is copied and the full 6 is
        // returned.
        const auto n = std::min<size_t>(size, it->second.size());
        if (buffer && n) std::memcpy(buffer, it->second.data(), n);
        if (returnedSize) *returnedSize = static_cast<uint32_t>(buffer ? n : it->second.size());
    }
    void SetProperty(uint32_t id, uint32_t size, const void* value, cEnsStatus& status, uint32_t flag) override {
        if (status.IsFatal()) return;
        std::vector<uint8_t> bytes(size);
        if (value && size) std::memcpy(bytes.data(), value, size);
        // The write is logged before the failure check, so a refused write is visible in writes
        // while properties keeps the earlier value.
        writes.push_back({id, bytes, flag});
        if (auto f = writeFailures.find(id); f != writeFailures.end()) {
            status.SetError(kComponent, 1, __LINE__, f->second);
            return;
        }
        properties[id] = bytes;
    }
    void Start(cEnsStatus& status, uint32_t flag) override { Log("Start " + std::to_string(flag), status); }
    void ControlInterface(cEnsStatus& status, uint32_t value) override {
        Log("ControlInterface " + std::to_string(value), status);
    }
    void Stop(cEnsStatus& status, uint32_t flag) override { Log("Stop " + std::to_string(flag), status); }
    void Flush(cEnsStatus& status) override { Log("Flush", status); }
    void Connect(uint32_t s, uint32_t d, cEnsStatus& status) override {
        Log("Connect " + std::to_string(s) + " " + std::to_string(d), status);
    }
    void Disconnect(uint32_t s, uint32_t d, cEnsStatus& status) override {
        Log("Disconnect " + std::to_string(s) + " " + std::to_string(d), status);
    }
    void Connect(const char* s, const char* d, cEnsStatus& status) override {
        Log(std::string("ConnectByName ") + s + " " + d, status);
    }
    // Unlike the connecting call, this entry leaves out both names, so a test can check only that
    // it happened.
    void Disconnect(const char*, const char*, cEnsStatus& status) override { Log("DisconnectByName", status); }
    void CreateEventRef(uint32_t eventType, uint32_t eventFlags, const void*, uint32_t, int32_t* waitRef,
                        cEnsStatus& status) override {
        if (status.IsFatal()) return;
        calls.push_back("CreateEventRef " + std::to_string(eventType) + " " + std::to_string(eventFlags));
        eventTypes.push_back(eventType);
        // The attempt has been logged by now, but a failure leaves waitRef unwritten and uses up
        // no reference number.
        if (createEventFailure) {
            status.SetError(kComponent, 1, __LINE__, createEventFailure);
            return;
        }
        *waitRef = nextWaitRef++;
    }
    void Wait(uint32_t waitRef, uint32_t timeout, void*, uint32_t* value, cEnsStatus& status) override;
    void StopVzTimedLoop(uint32_t loop, cEnsStatus& status) override {
        Log("StopVzTimedLoop " + std::to_string(loop), status);
    }
    void AbortWaitRef(uint32_t waitRef, cEnsStatus& status) override {
        // Recorded without looking at the incoming status, so an abort made after an earlier error
        // is still seen. DeleteWaitRef does the same.
        abortedRefs.push_back(waitRef);
        if (abortFailure) status.SetError(kComponent, 1, __LINE__, abortFailure);
    }
    void DeleteWaitRef(uint32_t waitRef, cEnsStatus& status) override {
        deletedRefs.push_back(waitRef);
        if (deleteFailure) status.SetError(kComponent, 1, __LINE__, deleteFailure);
    }
    void GetState(uint32_t offset, uint32_t size, void* data, cEnsStatus& status) override {
        if (status.IsFatal()) return;
        // The whole range must lie inside stateBytes. Reading 4 bytes at offset 16 needs 20 bytes,
        // so shrinking the buffer to 8 makes the read fail with code -1.
        if (offset + size > stateBytes.size()) {
            status.SetError(kComponent, 1, __LINE__, -1);
            return;
        }
        std::memcpy(data, stateBytes.data() + offset, size);
    }
    int32_t GetObjectHandle() const override { return handle; }

private:
    void Log(const std::string& call, cEnsStatus& status) {
        if (status.IsFatal()) return;
        calls.push_back(call);
    }
};

// The port owns the objects made by CreateDob and frees them in DeleteDob or in its destructor.
// The object in ico belongs to the test and is only lent out.
class FakePort : public iDevPortEnsIF {
public:
    FakeDob* ico = nullptr;
    // Counts only the GetIco calls that returned an object, while icoReleases counts each release,
    // even when ico is null.
    int icoUses = 0;
    int icoReleases = 0;
    // Locks nest: each LockPort adds 1 and each UnlockPort takes 1 away, so an unmatched unlock
    // shows up as a negative depth.
    int lockDepth = 0;
    std::vector<uint32_t> lockArguments;
    std::vector<std::string> calls;
    std::vector<FakeDob*> created;
    int32_t createFailure = 0;
    bool createReturnsNull = false;

    uint32_t GetVersion() const override { return kInterfaceType; }
    uint32_t GetConstant() const override { return 0; }
    void CreateDob(const kelvrnpi::tMessageAddress* objectId, uint32_t objectType, uint32_t dataStreamType,
                   uint8_t protocolType, uint8_t protocolByte, int32_t parentHandle, iDobEnsIF** object,
                   cEnsStatus* status) override {
        // Logged before the outcome is chosen, so failed creations appear as well; a null objectId
        // is logged as a word count of 0.
        calls.push_back("CreateDob " + std::to_string(objectId ? objectId->wordCount : 0) + " " +
                        std::to_string(objectType) + " " + std::to_string(dataStreamType) + " " +
                        std::to_string(protocolType) + " " + std::to_string(protocolByte) + " " +
                        std::to_string(parentHandle));
        if (createFailure) {
            status->SetError(2, 1, __LINE__, createFailure);
            return;
        }
        // Returns neither an object nor an error, and leaves the caller's pointer unwritten.
        if (createReturnsNull) return;
        auto* dob = new FakeDob;
        created.push_back(dob);
        *object = dob;
    }
    void DeleteDob(iDobEnsIF* object, cEnsStatus*) override {
        // The lock depth is part of the entry, so a test can tell whether the object was deleted
        // inside a port transaction.
        calls.push_back("DeleteDob locked=" + std::to_string(lockDepth));
        for (auto it = created.begin(); it != created.end(); ++it) {
            if (*it == object) {
                delete *it;
                created.erase(it);
                // Erasing invalidates the iterator, so the loop must end here. An object this port
                // did not create is left alone.
                break;
            }
        }
    }
    void GetIco(iDobEnsIF** object, cEnsStatus*) override {
        *object = ico;
        if (ico) ++icoUses;
    }
    void ReleaseIco(cEnsStatus*) override { ++icoReleases; }
    bool LockPort(uint32_t argument, cEnsStatus*) override {
        lockArguments.push_back(argument);
        ++lockDepth;
        return true;
    }
    void UnlockPort(cEnsStatus*) override { --lockDepth; }
    int32_t GetPortIndex() const override { return 0; }
    int32_t GetDeviceIndex() const override { return 0; }
    void UpdateFirmwareFromFile(uint32_t, const char*, cEnsStatus*) override {}
    const char* GetDeviceInterfaceName() override { return "vornDeviceInterface_ens"; }
    ~FakePort() override {
        // DeleteDob has removed the objects it freed from created, so none is deleted twice.
        for (auto* dob : created) delete dob;
    }
};

// Defined after FakePort because it reads lockDepth, which needs the complete type. It returns at
// once whatever the time-out is, and it does not check that waitRef was handed out.
inline void FakeDob::Wait(uint32_t waitRef, uint32_t timeout, void*, uint32_t* value, cEnsStatus& status) {
    if (status.IsFatal()) return;
    calls.push_back("Wait " + std::to_string(waitRef));
    waitTimeouts.push_back(timeout);
    // Without a port the flag keeps the value the test gave it.
    if (port) waitSawPortLocked = port->lockDepth > 0;
    if (value) *value = 0;
    if (waitFailure) status.SetError(kComponent, 1, __LINE__, waitFailure);
}

}  // namespace keltest
