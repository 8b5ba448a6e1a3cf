// Hardware-system sessions over fake managers: system, device and interface
// references in their bit fields, and each operation reaching the manager
// and device/port index the reference names.
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "drivermanager/cHwSystemIF.h"
#include "kelvornStatus.h"

namespace {

using namespace nVORNDM120;

// Records the slot number, device index and port index of the latest operation, so a test can tell
// which method was reached and with what. Indexes count from 0 while references carry numbers from
// 1: device 1, port 2 in a reference arrives here as device 0, port 1.
class cFakeManager final : public iHwSysInfoEnsIF {
public:
    cFakeManager(uint32_t devices, uint32_t ports) : deviceCount(devices), portCount(ports) {}

    uint32_t GetVersion() const override { return version; }
    uint32_t GetConstant() const override { return 0; }
    void GetSystemProperty(uint32_t id, uint32_t size, void* buffer, uint32_t* returned, cEnsStatus* status) override {
        Note(4, 0, 0);
        lastId = id;
        // Leaves before *returned is written, so a caller has to look at the status before using
        // the size.
        if (failSystemProperty) return status->SetError(2, 33, __LINE__, kelvornErrInternal);
        uint32_t bytes = 0;
        if (id == kPropSystemDeviceList) {
            // Writes no indexes into the buffer and only reports a size, so the device references
            // expected by the tests follow from the byte count. With two devices and room for one
            // it reports 4 bytes, or 8 with overAnswer.
            bytes = 4 * (overAnswer ? deviceCount : std::min(deviceCount, size / 4));
            (void)buffer;
        } else if (id == kPropSystemDeviceCount) {
            if (buffer != nullptr && size >= 4) std::memcpy(buffer, &deviceCount, 4);
            bytes = 4;
        } else if (buffer != nullptr && size >= 4) {
            // Other properties answer with their own id as the value.
            std::memcpy(buffer, &id, 4);
            bytes = 4;
        }
        *returned = bytes;
    }
    void GetDeviceProperty(uint32_t device, uint32_t id, uint32_t size, void* buffer, uint32_t* returned,
                           cEnsStatus*) override {
        Note(5, device, 0);
        lastId = id;
        uint32_t bytes = 0;
        if (id == kPropDevicePortList) {
            // n is what the manager claims, while the copy below stays within size whatever n is.
            // With four port indexes and a size of 12, overAnswer reports 16 bytes but copies 12.
            const uint32_t n = overAnswer ? static_cast<uint32_t>(portIndexes.size())
                                          : std::min<uint32_t>(static_cast<uint32_t>(portIndexes.size()), size / 4);
            if (buffer != nullptr) std::memcpy(buffer, portIndexes.data(), 4 * std::min(n, size / 4));
            bytes = 4 * n;
        } else if (buffer != nullptr && size >= 4) {
            std::memcpy(buffer, &id, 4);
            bytes = 4;
        }
        *returned = bytes;
    }
    void SetDeviceProperty(uint32_t device, uint32_t id, uint32_t, const void*, cEnsStatus*) override {
        Note(6, device, 0);
        lastId = id;
    }
    void GetPortProperty(uint32_t device, uint32_t port, uint32_t id, uint32_t, void*, uint32_t* returned,
                         cEnsStatus*) override {
        Note(7, device, port);
        lastId = id;
        *returned = 4;
    }
    void StartLedBlink(uint32_t device, uint32_t port, cEnsStatus*) override { Note(8, device, port); }
    void StopLedBlink(uint32_t device, uint32_t port, cEnsStatus*) override { Note(9, device, port); }
    bool BeginTest(uint32_t device, cEnsStatus*) override { return Note(10, device, 0), true; }
    void TestDevice(uint32_t device, uint32_t* percent, cEnsStatus*) override {
        Note(11, device, 0);
        *percent = 42;
    }
    bool EndTest(uint32_t device, cEnsStatus* status) override {
        Note(12, device, 0);
        // Sets the error and still returns true, so a test can check that both reach the caller.
        if (failEndTest) status->SetError(2, 33, __LINE__, kelvornErrInternal);
        return true;
    }
    void LoadFpga(uint32_t device, const char*, cEnsStatus*) override { Note(13, device, 0); }
    const char* GetDeviceInterfaceName() override { return "vornDeviceInterface_ens"; }
    bool ReservedSlot15() override { return true; }
    void LoadFpgaFromImage(uint32_t device, const void*, uint32_t, cEnsStatus*) override { Note(16, device, 0); }
    void ReadRegister(uint32_t device, uint32_t, uint32_t, uint32_t* value, cEnsStatus*) override {
        Note(17, device, 0);
        *value = 7;
    }
    void WriteRegister(uint32_t device, uint32_t, uint32_t, uint32_t, cEnsStatus*) override { Note(18, device, 0); }
    void WritePacket(uint32_t device, uint32_t, uint32_t, uint32_t, uint8_t, uint32_t, const void*,
                     cEnsStatus*) override {
        Note(19, device, 0);
    }
    void SetPortProperty(uint32_t device, uint32_t port, uint32_t id, uint32_t, const void*, cEnsStatus*) override {
        Note(20, device, port);
        lastId = id;
    }
    void ResetDevice(uint32_t device, cEnsStatus*) override { Note(21, device, 0); }

    uint32_t deviceCount;
    uint32_t portCount;
    std::vector<uint32_t> portIndexes;
    uint32_t version = kSystemInfoType;
    bool failSystemProperty = false;
    bool failEndTest = false;
    bool overAnswer = false;  // answers more than it was given room for
    // Counts the operations that go through Note. GetVersion does not, so 0 means that no
    // operation was forwarded even if the version was read.
    uint32_t calls = 0;
    uint32_t lastSlot = 0;
    uint32_t lastDevice = 0;
    uint32_t lastPort = 0;
    uint32_t lastId = 0;

private:
    // Leaves lastId alone: the property methods set it after this call, and it keeps its value
    // across other operations.
    void Note(uint32_t slot, uint32_t device, uint32_t port) {
        ++calls;
        lastSlot = slot;
        lastDevice = device;
        lastPort = port;
    }
};

class cFakeSource final : public iSystemInfoSource {
public:
    void AcquireSystemInfoInterfaces(tSystemInfoList& list, cEnsStatus* status) override {
        // The list is filled before the failure is reported, so a failed acquire leaves entries
        // that the caller has to give back.
        for (cFakeManager* manager : managers) list.push_back(manager);
        if (fail) status->SetError(3, 8, __LINE__, kelvornErrModuleNotLoadable);
    }
    void ReleaseSystemInfoInterfaces(tSystemInfoList& list, cEnsStatus*) override {
        // Adds up list entries, not calls, and must do so before the list is cleared. Releasing
        // one session with two managers adds 2.
        released += list.size();
        list.clear();
    }

    std::vector<cFakeManager*> managers;
    bool fail = false;
    size_t released = 0;
};

class HwSystem : public testing::Test {
protected:
    HwSystem() {
        canLin.portIndexes = {0, 1};
        // List order decides the manager index in references: canLin is 0 and flexRay is 1.
        source.managers = {&canLin, &flexRay};
    }
    uint32_t OpenSession() {
        uint32_t ref = 0;
        cEnsStatus status;
        system.CreateHwSysSession(&ref, &status);
        EXPECT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
        return ref;
    }

    // Members are built in this order and destroyed in reverse, so the managers and the source
    // exist before system receives the source and are still there when system is destroyed.
    cFakeManager canLin{2, 2};
    cFakeManager flexRay{1, 2};
    cFakeSource source;
    cHwSystemIF system{source};
};

TEST_F(HwSystem, SystemSessionsTakeTheLowestFreeSlot) {
    EXPECT_EQ(system.GetVersion(), 9u);
    // A system reference is bit 24 plus the session slot from bit 16 up, so slot 0 gives 0x1000000
    // and slot 1 gives 0x1010000.
    EXPECT_EQ(OpenSession(), 0x1000000u);
    EXPECT_EQ(OpenSession(), 0x1010000u);
    system.CloseHwSysSession(0x1000000);
    EXPECT_EQ(source.released, 2u);
    EXPECT_EQ(OpenSession(), 0x1000000u);
}

TEST_F(HwSystem, TheThirtyThirdSessionIsRefused) {
    // Slots 0 to 31 fill bits 16 to 20, the last reference being 0x11F0000. Slot 32 would set bit
    // 21, where the manager index begins.
    for (uint32_t i = 0; i < 32; ++i) ASSERT_EQ(OpenSession(), 0x1000000u | (i << 16));
    uint32_t ref = 0;
    cEnsStatus status;
    system.CreateHwSysSession(&ref, &status);
    EXPECT_EQ(status.GetCode(), kelvornErrOutOfMemory);
    // A refused creation overwrites ref with all ones, so the 0 it started with does not remain.
    EXPECT_EQ(ref, 0xFFFFFFFFu);
}

TEST_F(HwSystem, AFailedAcquireGivesThePartialListBack) {
    source.fail = true;
    uint32_t ref = 0;
    cEnsStatus status;
    system.CreateHwSysSession(&ref, &status);
    EXPECT_EQ(status.GetCode(), kelvornErrModuleNotLoadable);
    EXPECT_EQ(ref, 0xFFFFFFFFu);
    // The source listed both managers before it failed, so both have to come back. The session
    // opened next gets slot 0, which shows that the failed attempt kept no slot.
    EXPECT_EQ(source.released, 2u);
    source.fail = false;
    EXPECT_EQ(OpenSession(), 0x1000000u);
}

struct tDeviceRefCase {
    uint32_t capacity;
    bool withArray;
    std::vector<uint32_t> expected;  // with the array; else only its size counts
};

// A device reference adds the manager index from bit 21 and the device number from bit 4, so
// device 1 of manager 1 is 0x1200010. With a capacity of 2, canLin's devices use up the room and
// flexRay adds none. A null array still gets the count.
TEST_F(HwSystem, DeviceReferencesRunOverTheManagersInListOrder) {
    const uint32_t sys = OpenSession();
    const tDeviceRefCase cases[] = {
        {8, true, {0x1000010, 0x1000020, 0x1200010}},
        {2, true, {0x1000010, 0x1000020}},
        {8, false, {0, 0, 0}},
        {0, true, {}},
    };
    for (const tDeviceRefCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << " array " << c.withArray);
        // One element more than the capacity, filled with a marker that reveals a write past the
        // end. It also keeps data() non-null for capacity 0, so that case tests a lack of room and
        // not a missing array.
        std::vector<uint32_t> refs(c.capacity + 1, 0xDEADBEEF);
        uint32_t count = c.capacity;
        cEnsStatus status;
        system.GetDeviceRef(sys, &count, c.withArray ? refs.data() : nullptr, &status);
        EXPECT_TRUE(status.IsEmpty());
        // Stops here on a wrong count, since the loop below would otherwise index past the
        // vectors.
        ASSERT_EQ(count, c.expected.size());
        if (c.withArray) {
            for (size_t i = 0; i < count; ++i) EXPECT_EQ(refs[i], c.expected[i]) << i;
            EXPECT_EQ(refs[count], 0xDEADBEEFu);  // nothing beyond the capacity
        }
    }
}

TEST_F(HwSystem, DeviceReferencesAreCheckedAgainstWhatManagersAnswer) {
    const uint32_t sys = OpenSession();
    canLin.overAnswer = true;  // claims two devices when given room for one
    std::vector<uint32_t> refs(2, 0xDEADBEEF);
    // canLin will report 8 bytes where 4 fit. The count must stay at 1 and the marker in refs[1]
    // must survive.
    uint32_t count = 1;
    cEnsStatus status;
    system.GetDeviceRef(sys, &count, refs.data(), &status);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(refs[1], 0xDEADBEEFu);

    // A failing manager leaves its error; the others are still asked.
    canLin.overAnswer = false;
    canLin.failSystemProperty = true;
    count = 8;
    refs.assign(8, 0);
    cEnsStatus failing;
    system.GetDeviceRef(sys, &count, refs.data(), &failing);
    EXPECT_TRUE(failing.IsFatal());
    ASSERT_EQ(count, 1u);
    // flexRay's device keeps manager index 1 although canLin contributed nothing, so a failing
    // manager does not shift the numbering of those after it.
    EXPECT_EQ(refs[0], 0x1200010u);

    // A free session slot: no error, count as given.
    count = 5;
    cEnsStatus free;
    system.GetDeviceRef(0x1050000, &count, refs.data(), &free);
    EXPECT_TRUE(free.IsEmpty());
    EXPECT_EQ(count, 5u);
}

TEST_F(HwSystem, InterfaceReferencesCarryPortNumbersFromOne) {
    const uint32_t sys = OpenSession();
    uint32_t refs[8] = {};
    uint32_t count = 8;
    cEnsStatus status;
    system.GetInterfaceRef(sys | 0x10, &count, refs, &status);
    EXPECT_TRUE(status.IsEmpty());
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(refs[0], 0x1000011u);
    EXPECT_EQ(refs[1], 0x1000012u);
    // Slot 5 is GetDeviceProperty: ports are asked of the device, and device number 1 becomes
    // index 0.
    EXPECT_EQ(canLin.lastSlot, 5u);
    EXPECT_EQ(canLin.lastDevice, 0u);
    EXPECT_EQ(canLin.lastId, kPropDevicePortList);

    // Port indexes whose number does not fit four bits are left out, and a
    // manager that answers more than the capacity is cut to it.
    canLin.portIndexes = {0, 15, 3, 4};
    canLin.overAnswer = true;
    // Room for three cuts the answer to indexes 0, 15 and 3. Index 15 would need port number 16,
    // which does not fit, so numbers 1 and 4 remain. Index 4 is not considered, even though one
    // place in refs stays unused.
    count = 3;
    system.GetInterfaceRef(sys | 0x20, &count, refs, &status);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(refs[0], 0x1000021u);
    EXPECT_EQ(refs[1], 0x1000024u);
    EXPECT_EQ(canLin.lastDevice, 1u);
}

struct tErrorCase {
    const char* what;
    uint32_t ref;
    int32_t code;  // 1: internal error
};

// One session is open, in slot 0 with managers 0 and 1. 0x1030010 names slot 3, which is free, and
// 0x1400010 names manager index 2, one past the list. The final call count shows that each error
// is found before a manager is asked.
TEST_F(HwSystem, InterfaceReferenceErrors) {
    OpenSession();
    const tErrorCase cases[] = {
        {"no bit 24", 0x0000010, kelvornErrPropertyNotServed},
        {"system reference", 0x1000000, kelvornErrNotDeviceReference},
        {"free session", 0x1030010, 1},
        {"manager index beyond the list", 0x1400010, kelvornErrInvalidReference},
    };
    for (const tErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t refs[4];
        uint32_t count = 4;
        cEnsStatus status;
        system.GetInterfaceRef(c.ref, &count, refs, &status);
        EXPECT_EQ(status.GetCode(), c.code);
    }
    EXPECT_EQ(canLin.calls + flexRay.calls, 0u);
}

// No session is opened, yet references into slots 0 and 5 are answered, so the parent comes from
// the bits of the reference alone. An interface loses its port bits; a device loses its device and
// manager bits.
TEST_F(HwSystem, ParentReferences) {
    const struct {
        uint32_t ref;
        uint32_t parent;
    } cases[] = {
        {0x1000013, 0x1000010},  // interface -> device
        {0x1200010, 0x1000000},  // device of manager 1 -> system, manager bits cleared
        {0x1050020, 0x1050000},
        {0x1050000, 0x1050000},  // system -> itself
    };
    for (const auto& c : cases) {
        uint32_t parent = 0;
        cEnsStatus status;
        system.GetParentRef(c.ref, &parent, &status);
        EXPECT_TRUE(status.IsEmpty());
        EXPECT_EQ(parent, c.parent) << std::hex << c.ref;
    }
    uint32_t parent = 0;
    cEnsStatus status;
    // Names a device and a port but lacks bit 24, so it is refused as no hardware reference.
    system.GetParentRef(0x0000013, &parent, &status);
    EXPECT_EQ(status.GetCode(), kelvornErrPropertyNotServed);
}

TEST_F(HwSystem, PortNumberIsAnsweredWithoutAnyManager) {
    uint32_t value = 0;
    uint32_t returned = 0;
    cEnsStatus status;
    // The port number is the low four bits of the reference, here 3. It needs no open session
    // either.
    system.GetProperty(0x1000013, kPropPortNumber, 4, &value, &returned, &status);
    EXPECT_TRUE(status.IsEmpty());
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(returned, 4u);
    EXPECT_EQ(canLin.calls + flexRay.calls, 0u);
}

TEST_F(HwSystem, DeviceCountAndListsThroughGetProperty) {
    const uint32_t sys = OpenSession();
    uint32_t value = 0;
    uint32_t returned = 0;
    cEnsStatus status;
    system.GetProperty(sys, kPropSystemDeviceCount, 4, &value, &returned, &status);
    // Sum over the managers: two devices of canLin and one of flexRay.
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(returned, 4u);

    // An unaligned buffer of room for two references.
    unsigned char bytes[1 + 8] = {};
    // bytes + 1 is not aligned for a uint32_t, so references have to be copied in bytewise. Sizes
    // are in bytes: 8 leaves room for two of the three devices, and the second reference starts at
    // offset 1 + 4 = 5.
    system.GetProperty(sys, kPropSystemDeviceList, 8, bytes + 1, &returned, &status);
    EXPECT_EQ(returned, 8u);
    uint32_t second = 0;
    std::memcpy(&second, bytes + 5, 4);
    EXPECT_EQ(second, 0x1000020u);

    uint32_t ports[2] = {};
    system.GetProperty(sys | 0x10, kPropDevicePortList, sizeof ports, ports, &returned, &status);
    EXPECT_EQ(returned, 8u);
    // The list holds full interface references, not the port indexes that the manager answered:
    // index 1 became 0x1000012.
    EXPECT_EQ(ports[1], 0x1000012u);
    EXPECT_TRUE(status.IsEmpty());
}

TEST_F(HwSystem, PropertiesGoToTheManagerByClass) {
    const uint32_t sys = OpenSession();
    // The upper half of the id selects the method: 0x00E1 reaches GetSystemProperty (slot 4),
    // 0x00E2 GetDeviceProperty (5) and 0x00E3 GetPortProperty (7). The device row names device 2
    // of flexRay, which reports one device, so the device index is passed on without a check
    // against the manager's count.
    const struct {
        const char* what;
        uint32_t ref;
        uint32_t id;
        cFakeManager* manager;
        uint32_t slot, device, port;
    } cases[] = {
        {"system", sys, 0x00E10001, &canLin, 4, 0, 0},
        {"device", sys | 0x200020, 0x00E20005, &flexRay, 5, 1, 0},
        {"port", sys | 0x000012, 0x00E30004, &canLin, 7, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t value = 0;
        uint32_t returned = 0;
        cEnsStatus status;
        system.GetProperty(c.ref, c.id, 4, &value, &returned, &status);
        EXPECT_TRUE(status.IsEmpty());
        EXPECT_EQ(c.manager->lastSlot, c.slot);
        EXPECT_EQ(c.manager->lastDevice, c.device);
        EXPECT_EQ(c.manager->lastPort, c.port);
        EXPECT_EQ(c.manager->lastId, c.id);
        EXPECT_EQ(returned, 4u);
    }
}

TEST_F(HwSystem, PropertyErrors) {
    const uint32_t sys = OpenSession();
    // The reference must be at least as specific as the property's class: a system reference
    // cannot serve a device property, nor a device reference a port property. GetProperty has its
    // own code for a manager index past the list, where GetInterfaceRef and ResetDevice answer
    // kelvornErrInvalidReference.
    const struct {
        const char* what;
        uint32_t ref;
        uint32_t id;
        int32_t code;
    } cases[] = {
        {"not a hardware reference", 0x400001, 0x00E10001, kelvornErrPropertyNotServed},
        {"device property of a system", sys, 0x00E20005, kelvornErrNotDeviceReference},
        {"port property of a device", sys | 0x10, 0x00E30004, kelvornErrNotInterfaceReference},
        {"manager index beyond the list", sys | 0x400000, 0x00E10001, kelvornErrInvalidManagerIndex},
        {"free session", 0x1070000, 0x00E10001, kelvornErrInvalidReference},
        {"class not handled", sys | 0x11, 0x00130004, kelvornPropertyClassNotHandled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t value = 0;
        uint32_t returned = 99;
        cEnsStatus status;
        system.GetProperty(c.ref, c.id, 4, &value, &returned, &status);
        EXPECT_EQ(status.GetCode(), c.code);
        EXPECT_TRUE(status.IsFatal());
    }
    EXPECT_EQ(canLin.calls + flexRay.calls, 0u);

    cEnsStatus setStatus;
    // GetProperty serves this system id, but SetProperty does not handle the system class.
    system.SetProperty(sys | 0x11, 0x00E10001, 4, &sys, &setStatus);
    EXPECT_EQ(setStatus.GetCode(), kelvornPropertyClassNotHandled);
}

TEST_F(HwSystem, SetPropertyByClass) {
    const uint32_t sys = OpenSession();
    const uint32_t value = 5;
    cEnsStatus status;
    // Device properties are written through slot 6 and port properties through slot 20. 0x200012
    // is manager 1, device 1, port 2, which arrives as device 0, port 1.
    system.SetProperty(sys | 0x20, 0x00E20013, 4, &value, &status);
    EXPECT_EQ(canLin.lastSlot, 6u);
    EXPECT_EQ(canLin.lastDevice, 1u);
    system.SetProperty(sys | 0x200012, 0x00E30007, 4, &value, &status);
    EXPECT_EQ(flexRay.lastSlot, 20u);
    EXPECT_EQ(flexRay.lastDevice, 0u);
    EXPECT_EQ(flexRay.lastPort, 1u);
    EXPECT_TRUE(status.IsEmpty());
}

TEST_F(HwSystem, DeviceOperationsReachTheNamedDevice) {
    const uint32_t sys = OpenSession();
    const uint32_t device2 = sys | 0x20;     // manager 0, device 2
    const uint32_t port2 = sys | 0x200012;   // manager 1, device 1, port 2
    uint32_t word = 0;
    // Each row pairs a call with the manager, slot and zero-based indexes it must reach. The
    // lambdas take the status from the loop, so every call starts with an empty one.
    const struct {
        const char* what;
        std::function<void(cEnsStatus*)> call;
        cFakeManager* manager;
        uint32_t slot, device, port;
    } cases[] = {
        {"StartLedBlink", [&](cEnsStatus* s) { system.StartLedBlink(port2, s); }, &flexRay, 8, 0, 1},
        {"StopLedBlink", [&](cEnsStatus* s) { system.StopLedBlink(port2, s); }, &flexRay, 9, 0, 1},
        {"StartSelfTestSession", [&](cEnsStatus* s) { EXPECT_TRUE(system.StartSelfTestSession(device2, s)); },
         &canLin, 10, 1, 0},
        {"ProgressSelfTest", [&](cEnsStatus* s) { system.ProgressSelfTest(device2, &word, s); }, &canLin, 11, 1, 0},
        {"StopSelfTestSession", [&](cEnsStatus* s) { EXPECT_TRUE(system.StopSelfTestSession(device2, s)); },
         &canLin, 12, 1, 0},
        {"LoadFPGA", [&](cEnsStatus* s) { system.LoadFPGA(device2, "", s); }, &canLin, 13, 1, 0},
        {"LoadFPGAfromImage", [&](cEnsStatus* s) { system.LoadFPGAfromImage(device2, &word, 4, s); }, &canLin, 16,
         1, 0},
        {"AvalonRegRead", [&](cEnsStatus* s) { system.AvalonRegRead(device2, 1, 2, &word, s); }, &canLin, 17, 1, 0},
        {"AvalonRegWrite", [&](cEnsStatus* s) { system.AvalonRegWrite(device2, 1, 2, 3, s); }, &canLin, 18, 1, 0},
        {"PacketWrite", [&](cEnsStatus* s) { system.PacketWrite(device2, 1, 2, 3, 4, 4, &word, s); }, &canLin, 19, 1,
         0},
        {"ResetDevice", [&](cEnsStatus* s) { system.ResetDevice(device2, s); }, &canLin, 21, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared so that a call that never arrives cannot pass on a slot number left by an
        // earlier row.
        c.manager->lastSlot = 0;
        cEnsStatus status;
        c.call(&status);
        EXPECT_TRUE(status.IsEmpty());
        EXPECT_EQ(c.manager->lastSlot, c.slot);
        EXPECT_EQ(c.manager->lastDevice, c.device);
        // The fake notes port 0 for device operations itself, so this check tells something about
        // the reference in the two LED rows.
        EXPECT_EQ(c.manager->lastPort, c.port);
    }
}

TEST_F(HwSystem, DeviceOperationErrors) {
    const uint32_t sys = OpenSession();
    cEnsStatus led;
    system.StartLedBlink(sys | 0x10, &led);  // a device reference: no port
    EXPECT_EQ(led.GetCode(), kelvornErrNotInterfaceReference);
    cEnsStatus reset;
    system.ResetDevice(sys, &reset);  // a system reference: no device
    EXPECT_EQ(reset.GetCode(), kelvornErrNotDeviceReference);
    cEnsStatus beyond;
    // 0x600010 is device 1 of manager index 3, and the list ends at index 1.
    system.ResetDevice(sys | 0x600010, &beyond);
    EXPECT_EQ(beyond.GetCode(), kelvornErrInvalidReference);
    EXPECT_EQ(canLin.calls + flexRay.calls, 0u);

    // The newer operations need a manager answering type 10.
    canLin.version = 11;
    cEnsStatus version;
    system.ResetDevice(sys | 0x10, &version);
    EXPECT_EQ(version.GetKind(), cEnsStatus::kKindInternal);
    // Reading the version is not counted, so 0 means that the reset was not forwarded.
    EXPECT_EQ(canLin.calls, 0u);

    // Stopping the self test reports the manager's failure with its answer.
    flexRay.failEndTest = true;
    cEnsStatus stop;
    EXPECT_TRUE(system.StopSelfTestSession(sys | 0x200010, &stop));
    EXPECT_TRUE(stop.IsFatal());

    // After the session is closed its references no longer reach a manager.
    system.CloseHwSysSession(sys);
    cEnsStatus closed;
    system.StartLedBlink(sys | 0x200011, &closed);
    EXPECT_EQ(closed.GetCode(), kelvornErrInvalidReference);
}

}  // namespace
