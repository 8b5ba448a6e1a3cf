/*
 * Answers hardware-system calls from plain in-memory containers that a test fills first and
 * inspects afterwards. The set-up methods store devices, numbers, texts and error codes under a
 * reference and an id, and the reading calls look them up again. Writes go to a list of their own
 * and do not feed back into the values that can be read. Lookups that fail report through one
 * helper, which keeps a fatal status that is already there. Nothing is locked, so threads that
 * share an object must synchronize themselves.
 */
#pragma once
// An in-process hardware-system object with a small system: property values
// by (reference, hardware id), device and interface lists, and a record of
// every property write.
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvrndm.h"

namespace apitest {

class cFakeHwSystem final : public nVORNDM120::iHwSystemEnsIF3 {
public:
    static constexpr uint32_t kSystem = 0x1000000;

    uint32_t GetVersion() const override { return nVORNDM120::kHwSystemVersion; }
    uint32_t GetConstant() const override { return 1; }

    // ---- set-up ----
    void AddDevice(uint32_t deviceRef, std::vector<uint32_t> interfaces) {
        devices.push_back(deviceRef);
        interfacesOf[deviceRef] = std::move(interfaces);
        // Keeps this system property equal to the length of the device list. A device added twice
        // is listed and counted twice, while its interface list is replaced.
        values[{kSystem, 0x00E1000C}] = uint32_t(devices.size());
    }
    void Value(uint32_t ref, uint32_t id, uint32_t value) { values[{ref, id}] = value; }
    void Text(uint32_t ref, uint32_t id, const std::string& text) { texts[{ref, id}] = text; }
    void Fails(uint32_t ref, uint32_t id, int32_t code) { failures[{ref, id}] = code; }

    // ---- interface ----
    void CreateHwSysSession(uint32_t* ref, cEnsStatus*) override { *ref = kSystem; }
    void CloseHwSysSession(uint32_t) override {}
    // On entry *count is the room in refs, on return the number of references delivered: with
    // three devices and *count 2 the answer is 2. A null refs still yields the count, but capped
    // by the *count passed in.
    void GetDeviceRef(uint32_t, uint32_t* count, uint32_t* refs, cEnsStatus*) override {
        uint32_t n = 0;
        for (; n < devices.size() && n < *count; ++n)
            if (refs) refs[n] = devices[n];
        *count = n;
    }
    void GetInterfaceRef(uint32_t deviceRef, uint32_t* count, uint32_t* refs, cEnsStatus* status) override {
        const auto found = interfacesOf.find(deviceRef);
        // An unknown device is an error and leaves *count as it was, whereas a known device with
        // an empty list succeeds with 0.
        if (found == interfacesOf.end()) return Fail(status, int32_t(0xBFF63022));
        uint32_t n = 0;
        for (; n < found->second.size() && n < *count; ++n)
            if (refs) refs[n] = found->second[n];
        *count = n;
    }
    // A reference with a non-zero low digit is an interface, and its device has that digit
    // cleared; otherwise the low 16 bits are cleared. So 0x1000012 leads to 0x1000010, and that to
    // 0x1000000, which is its own parent.
    void GetParentRef(uint32_t ref, uint32_t* parent, cEnsStatus*) override {
        *parent = (ref & 0xF) ? (ref & ~0xFu) : (ref & ~0xFFFFu);
    }
    void GetProperty(uint32_t ref, uint32_t id, uint32_t size, void* buffer, uint32_t* returned,
                     cEnsStatus* status) override {
        // Counted before any lookup, so failing reads count as well.
        ++propertyReads;
        // Device properties asked of an interface reference go to its device.
        if (((id >> 16) & 0xFF) == 0xE2) ref &= ~0xFu;
        // A failure is looked up first, so Fails() overrides a text or value stored under the same
        // key.
        if (const auto failure = failures.find({ref, id}); failure != failures.end())
            return Fail(status, failure->second);
        if (const auto text = texts.find({ref, id}); text != texts.end()) {
            *returned = uint32_t(text->second.size() + 1);
            // The size reported includes the closing null, so "abc" gives 4. A missing or too
            // small buffer is left alone without an error, which lets a caller ask for the size
            // first.
            if (buffer && size >= *returned) std::memcpy(buffer, text->second.c_str(), *returned);
            return;
        }
        const auto value = values.find({ref, id});
        if (value == values.end()) return Fail(status, int32_t(0xBFF6308D));
        *returned = 4;
        if (buffer && size >= 4) std::memcpy(buffer, &value->second, 4);
    }
    void SetProperty(uint32_t ref, uint32_t id, uint32_t size, const void* buffer, cEnsStatus*) override {
        uint32_t value = 0;
        // A null buffer or a size below 4 is recorded as value 0; from a larger buffer only the
        // first four bytes are kept. The size field tells these cases apart.
        if (buffer && size >= 4) std::memcpy(&value, buffer, 4);
        writes.push_back({ref, id, size, value});
    }
    void StartLedBlink(uint32_t, cEnsStatus*) override {}
    void StopLedBlink(uint32_t, cEnsStatus*) override {}
    bool StartSelfTestSession(uint32_t, cEnsStatus*) override { return true; }
    void ProgressSelfTest(uint32_t, uint32_t*, cEnsStatus*) override {}
    bool StopSelfTestSession(uint32_t, cEnsStatus*) override { return true; }
    void LoadFPGA(uint32_t, const char*, cEnsStatus*) override {}
    void LoadFPGAfromImage(uint32_t, const void*, uint32_t, cEnsStatus*) override {}
    void AvalonRegRead(uint32_t, uint32_t, uint32_t, uint32_t*, cEnsStatus*) override {}
    void AvalonRegWrite(uint32_t, uint32_t, uint32_t, uint32_t, cEnsStatus*) override {}
    void PacketWrite(uint32_t, uint32_t, uint32_t, uint32_t, uint8_t, uint32_t, const void*, cEnsStatus*) override {}
    void ResetDevice(uint32_t, cEnsStatus*) override {}

    struct tWrite {
        uint32_t ref;
        uint32_t id;
        uint32_t size;
        uint32_t value;
        bool operator==(const tWrite&) const = default;
    };

    std::vector<uint32_t> devices;
    std::map<uint32_t, std::vector<uint32_t>> interfacesOf;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> values;
    std::map<std::pair<uint32_t, uint32_t>, std::string> texts;
    std::map<std::pair<uint32_t, uint32_t>, int32_t> failures;
    std::vector<tWrite> writes;
    int propertyReads = 0;

private:
    static void Fail(cEnsStatus* status, int32_t code) {
        if (status->IsNonFatal()) *status = cEnsStatus(code, cEnsStatus::kErrorFlag | (1u << 14));
    }
};

}  // namespace apitest
