// A CAN/LIN hardware manager for the API tests. It knows no device ports;
// its system-information interface describes a small system:
//   device 0: a modular-chassis module, CAN port (interface 1), LIN port (2)
//   device 1: a board with cable ports: CAN (interface 3, cable id 4), a
//             port whose device is away, a port without protocol
// and records what is set or started on it.
#include <cstring>
#include <string>
#include <vector>

#include "api/properties/CanCapabilities.h"
#include "kelvornStatus.h"
#include "kelvrndm.h"
#include "tests/api/modules/ModuleControl.h"
#include "tests/api/modules/Recorder.h"

namespace {

using namespace nVORNDM120;

// One recorder serves the whole module. The methods of cSystemInfo that set or start something
// write a line to it and then let it fill their status, and the exported apitest functions read
// it, clear it and arm a failure on it. The property queries never touch it.
apitest::cRecorder g_recorder;

struct tPort {
    uint32_t protocol;  // 0 none
    uint32_t number;
    uint32_t cable;
    // A value other than 0 makes query 0x00E30003 fail with this code instead of giving the
    // protocol; the other port queries still answer.
    int32_t protocolFailure;
};

struct tDevice {
    uint32_t serial;
    uint32_t model;
    uint32_t formFactor;
    const char* name;
    // The position in this vector is the port argument of the interface, not the port's number:
    // port 0 of device 1 has number 3.
    std::vector<tPort> ports;
};

// Built on the first call and constant afterwards, so set calls leave what the queries report
// unchanged. The position in the vector is the device argument.
const std::vector<tDevice>& Devices() {
    static const std::vector<tDevice> devices = {
        {0x00ABCDEF, nVORNAPI120::kModelNumbers[2], 4, "KEL 9862 CAN/HS", {{1, 1, 0, 0}, {3, 2, 0, 0}}},
        {0x00000042,
         nVORNAPI120::kModelNumbers[12],
         1,
         "KEL-VORN Integrated Device",
         {{1, 3, 4, 0}, {1, 4, 4, kelvornErrHwDeviceNotOpen}, {0, 0, 14, 0}}},
    };
    return devices;
}

// Replaces the status only while it is non-fatal, so an earlier fatal failure survives later ones.
void Fail(cEnsStatus* status, int32_t code) {
    if (status->IsNonFatal())
        *status = cEnsStatus(code, cEnsStatus::kErrorFlag | (cEnsStatus::kKindUser << cEnsStatus::kKindShift) |
                                       (2u << cEnsStatus::kComponentShift) | 7u);
}

// Reports 4 bytes in returned even when the buffer is null or too small, and leaves the status
// alone. With size 2 nothing is copied, yet returned is 4.
void Answer(uint32_t value, uint32_t size, void* buffer, uint32_t* returned) {
    if (buffer && size >= 4) std::memcpy(buffer, &value, 4);
    if (returned) *returned = 4;
}

// Writes the indexes 0 to n - 1 and reports only what fits: count 3 and size 10 give n = 2, the
// values 0 and 1, and 8 returned bytes. A size of 0 reports 0, so the full count has to come from
// the separate count property.
void AnswerList(uint32_t count, uint32_t size, void* buffer, uint32_t* returned) {
    const uint32_t n = size / 4 < count ? size / 4 : count;
    for (uint32_t i = 0; buffer && i < n; ++i) std::memcpy(static_cast<char*>(buffer) + 4 * i, &i, 4);
    if (returned) *returned = 4 * n;
}

class cSystemInfo final : public iHwSysInfoEnsIF {
public:
    uint32_t GetVersion() const override { return kSystemInfoType; }
    uint32_t GetConstant() const override { return 0; }

    void GetSystemProperty(uint32_t id, uint32_t size, void* buffer, uint32_t* returned, cEnsStatus* status) override {
        if (id == 0x06E10002) return AnswerList(uint32_t(Devices().size()), size, buffer, returned);
        if (id == 0x00E1000C) return Answer(uint32_t(Devices().size()), size, buffer, returned);
        Fail(status, kelvornErrPropertyNotServed);
    }
    void GetDeviceProperty(uint32_t device, uint32_t id, uint32_t size, void* buffer, uint32_t* returned,
                           cEnsStatus* status) override {
        // Checked before the index below; the argument is unsigned, so one comparison covers the
        // range.
        if (device >= Devices().size()) return Fail(status, kelvornErrInvalidReference);
        const tDevice& d = Devices()[device];
        switch (id) {
        case 0x06E20002: return AnswerList(uint32_t(d.ports.size()), size, buffer, returned);
        case 0x00E20001: return Answer(d.formFactor, size, buffer, returned);
        case 0x00E20003: return Answer(uint32_t(d.ports.size()), size, buffer, returned);
        case 0x00E20004: return Answer(d.serial, size, buffer, returned);
        case 0x80E28008: return Answer(d.model, size, buffer, returned);
        case 0x83E28003: {
            // The size includes the terminating zero: "KEL 9862 CAN/HS" has 15 characters and
            // needs 16 bytes. The name is copied whole or not at all, and returned tells the
            // needed size in both cases.
            const uint32_t needed = uint32_t(std::strlen(d.name) + 1);
            if (buffer && size >= needed) std::memcpy(buffer, d.name, needed);
            if (returned) *returned = needed;
            return;
        }
        default: Fail(status, kelvornErrPropertyNotServed);
        }
    }
    void SetDeviceProperty(uint32_t device, uint32_t id, uint32_t size, const void* buffer,
                           cEnsStatus* status) override {
        // Stays 0 when the buffer is null or shorter than 4 bytes, so a one-byte value is recorded
        // as 0 beside its true size.
        uint32_t value = 0;
        if (buffer && size >= 4) std::memcpy(&value, buffer, 4);
        g_recorder.Record("SetDeviceProperty %u %#x %u %u", device, id, size, value);
        g_recorder.Answer(status);
    }
    void GetPortProperty(uint32_t device, uint32_t port, uint32_t id, uint32_t size, void* buffer,
                         uint32_t* returned, cEnsStatus* status) override {
        // The device test has to come first, since the port test indexes Devices() with it.
        if (device >= Devices().size() || port >= Devices()[device].ports.size())
            return Fail(status, kelvornErrInvalidReference);
        const tPort& p = Devices()[device].ports[port];
        switch (id) {
        case 0x00E30003:
            if (p.protocolFailure != 0) return Fail(status, p.protocolFailure);
            return Answer(p.protocol, size, buffer, returned);
        case 0x00E30001:
        case 0x00E30008: return Answer(p.number, size, buffer, returned);
        case 0x00E3000A: return Answer(p.cable, size, buffer, returned);
        default: Fail(status, kelvornErrPropertyNotServed);
        }
    }
    void StartLedBlink(uint32_t device, uint32_t port, cEnsStatus* status) override {
        g_recorder.Record("StartLedBlink %u %u", device, port);
        g_recorder.Answer(status);
    }
    void StopLedBlink(uint32_t device, uint32_t port, cEnsStatus* status) override {
        g_recorder.Record("StopLedBlink %u %u", device, port);
        g_recorder.Answer(status);
    }
    bool BeginTest(uint32_t device, cEnsStatus* status) override {
        g_recorder.Record("BeginTest %u", device);
        g_recorder.Answer(status);
        return true;
    }
    void TestDevice(uint32_t device, uint32_t* percent, cEnsStatus* status) override {
        g_recorder.Record("TestDevice %u", device);
        if (percent) *percent = apitest::kWrittenU32;
        g_recorder.Answer(status);
    }
    bool EndTest(uint32_t device, cEnsStatus* status) override {
        g_recorder.Record("EndTest %u", device);
        g_recorder.Answer(status);
        return true;
    }
    void LoadFpga(uint32_t device, const char* path, cEnsStatus* status) override {
        // A null path gets its own text, because passing null for %s is undefined in printf-style
        // formatting.
        g_recorder.Record("LoadFpga %u %s", device, path ? path : "(null)");
        g_recorder.Answer(status);
    }
    const char* GetDeviceInterfaceName() override { return "vornDeviceInterface_ens"; }
    bool ReservedSlot15() override { return true; }
    void LoadFpgaFromImage(uint32_t device, const void* image, uint32_t size, cEnsStatus* status) override {
        g_recorder.Record("LoadFpgaFromImage %u %p %u", device, image, size);
        g_recorder.Answer(status);
    }
    void ReadRegister(uint32_t device, uint32_t a, uint32_t b, uint32_t* value, cEnsStatus* status) override {
        g_recorder.Record("ReadRegister %u %u %u", device, a, b);
        *value = apitest::kWrittenU32;
        g_recorder.Answer(status);
    }
    void WriteRegister(uint32_t device, uint32_t a, uint32_t b, uint32_t value, cEnsStatus* status) override {
        g_recorder.Record("WriteRegister %u %u %u %u", device, a, b, value);
        g_recorder.Answer(status);
    }
    void WritePacket(uint32_t device, uint32_t a, uint32_t b, uint32_t c, uint8_t d, uint32_t length,
                     const void* data, cEnsStatus* status) override {
        g_recorder.Record("WritePacket %u %u %u %u %u %u %p", device, a, b, c, d, length, data);
        g_recorder.Answer(status);
    }
    void SetPortProperty(uint32_t device, uint32_t port, uint32_t id, uint32_t size, const void* buffer,
                         cEnsStatus* status) override {
        uint32_t value = 0;
        if (buffer && size >= 4) std::memcpy(&value, buffer, 4);
        g_recorder.Record("SetPortProperty %u %u %#x %u %u", device, port, id, size, value);
        g_recorder.Answer(status);
    }
    void ResetDevice(uint32_t device, cEnsStatus* status) override {
        g_recorder.Record("ResetDevice %u", device);
        g_recorder.Answer(status);
    }
};

}  // namespace

APITEST_EXPORT const char* apitestCalls() { return g_recorder.Calls(); }
APITEST_EXPORT void apitestClear() { g_recorder.Clear(); }
APITEST_EXPORT void apitestFailNext(int32_t code, uint32_t kind) { g_recorder.FailNext(code, kind); }

APITEST_EXPORT void KELVORN_EnsAcquireHwmInterface(uint32_t type, uint32_t, const void*, void** out,
                                                   cEnsStatus* status) {
    // On a fatal status the caller's pointer stays as it was; otherwise it is cleared first, so an
    // unknown type yields null and a failure.
    if (status->IsFatal()) return;
    *out = nullptr;
    // Each request creates a new object, which the caller owns until it hands it to
    // KELVORN_EnsReleaseHwmInterface. The pointer is converted to the interface type before it
    // becomes void*, and the release relies on that.
    if (type == kSystemInfoType)
        *out = static_cast<iHwSysInfoEnsIF*>(new cSystemInfo);
    else
        Fail(status, kelvornErrInterfaceNotFound);
}

APITEST_EXPORT void KELVORN_EnsReleaseHwmInterface(void* object, cEnsStatus*) {
    // Undoes the casts of the acquiring function in reverse order: the void* must become the
    // interface pointer it was made from before it can become cSystemInfo*. Null is allowed, since
    // delete ignores it.
    delete static_cast<cSystemInfo*>(static_cast<iHwSysInfoEnsIF*>(object));
}
