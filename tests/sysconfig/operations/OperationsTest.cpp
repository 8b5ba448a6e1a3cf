// The expert's operations on devices over the scripted double of the bus
// API: port settings, renaming, self test, reset and firmware update.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/vbx/core/vbxWideBuffer.h"
#include "support/TestSupport.h"
#include "sysconfig/binding/BusApiBinding.h"
#include "sysconfig/device/cVornDevice.h"
#include "sysconfig/expert/CwzSysVorn.h"
#include "sysconfig/firmware/cFirmwareUpgradeThread.h"
#include "tests/sysconfig/doubles/ScriptedDevice.h"

namespace {

using namespace std::chrono_literals;
using kelvornsae::CwzSysVorn;

constexpr HRESULT kNoSuchItem = static_cast<HRESULT>(0x80040375u);
constexpr HRESULT kNameRefused = static_cast<HRESULT>(0x8004037Au);
constexpr HRESULT kNameInUse = static_cast<HRESULT>(0x8004037Bu);
constexpr HRESULT kFirmwareState = static_cast<HRESULT>(0x80040385u);
// The same number as the status 0xBFF630C0 that tests below script for stop-fails, load-fails and
// reset-fails. Where a scripted failure is compared with it, the check also shows that the status
// came through unchanged.
constexpr HRESULT kBadValue = static_cast<HRESULT>(0xBFF630C0u);
constexpr HRESULT kNotUnsigned = static_cast<HRESULT>(0x80040370u);

// Device A: reference 0x100, serial 7 (alias "bench7"), ports CAN1 and CAN2.
// Device B: reference 0x200, serial 0xFA11 (its alias cannot be set),
// ports CAN10 to CAN12.
constexpr uint32_t kDeviceA = 0x100;
// The firmware cases write this reference in decimal, as 512, in their extra script lines, so a
// change here has to be made there too.
constexpr uint32_t kDeviceB = 0x200;

// Every fixed path of the program lies below a temporary root.
keltest::TempDir& Root() {
    // Built on the first call, which comes from the initialiser of g_rooted, so the folder exists
    // before the environment names it. It lives until the process ends, and all tests of this
    // program share it.
    static keltest::TempDir root;
    return root;
}
// Set during static initialisation, so the paths are in the environment before SetUp loads the
// double. The chain stops at the first setenv that fails, and SetUp asserts the result.
const bool g_rooted = [] {
    return setenv("KELVORN_SYSROOT", Root().path().c_str(), 1) == 0 &&
           setenv("KELVORN_DOUBLE_PROPERTIES", Root().file("properties").c_str(), 1) == 0 &&
           setenv("KELVORN_DOUBLE_BEHAVIOUR", Root().file("behaviour").c_str(), 1) == 0 &&
           setenv("KELVORN_DOUBLE_RECORD", Root().file("calls").c_str(), 1) == 0;
}();

// Replaces a file at once: threads of the expert read it meanwhile.
void Replace(const std::string& path, const std::string& text) {
    keltest::writeFile(path + ".new", text);
    // Both names lie in the same folder, so the rename swaps the file in one step. A reader gets
    // the whole old text or the whole new one.
    std::filesystem::rename(path + ".new", path);
}

// Takes over a string that an interface handed out: copies it, then frees the buffer, so the
// pointer passed in must not be used again. Null gives an empty string, which means a caller that
// cares about null has to test for it first.
std::wstring Take(wchar_t* text) {
    std::wstring out = text ? text : L"";
    kel::vbx::WideBufferFree(text);
    return out;
}

// Gives each test a new expert over two scripted devices. The scripts are written before the
// expert is created, and the recorded calls are dropped at the end of SetUp, so a test sees just
// the bus calls it caused.
class Operations : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(g_rooted);
        ASSERT_NE(dlopen(SYSCONFIG_DOUBLES "/busapi/libkelvorn.so.1", RTLD_NOW | RTLD_GLOBAL), nullptr) << dlerror();
        cEnsStatus status;
        ASSERT_TRUE(kelvornsae::LoadBusApi(status));
        // The temporary root outlives a single test, so what an earlier test left below this
        // folder is removed before the new expert starts.
        std::filesystem::remove_all(Root().file("var"));
        // An empty behaviour file undoes the failures and delays scripted by the test before.
        Behave("");
        Script(2, 5);
        void* created = nullptr;
        ASSERT_EQ(CwzSysVorn::Create(&created), S_OK);
        expert_ = static_cast<IwzSysExpert2*>(created);
        ASSERT_EQ(expert_->QueryInterface(IID_IwzSysExpertDiagnostic, reinterpret_cast<void**>(&diagnostic_)), S_OK);
        ASSERT_EQ(expert_->QueryInterface(IID_IwzSysExpertFirmware, reinterpret_cast<void**>(&firmware_)), S_OK);
        ASSERT_EQ(expert_->Initialize(), S_OK);
        IwzSysEnumStringList* names = nullptr;
        ASSERT_EQ(expert_->SearchForItemNames(&names), S_OK);
        // Each string from the enumerator belongs to the caller, and Take in the loop below frees
        // it after copying.
        wchar_t* name = nullptr;
        while (names->Next(1, &name, nullptr) == S_OK) items_.push_back(Take(name));
        names->Release();
        // Seven is device A, its two ports, device B and its three ports. The accessors below rely
        // on that order: A at 0, its ports at 1 and 2, B at 3, its ports at 4 to 6.
        ASSERT_EQ(items_.size(), 7u);
        Calls();  // from here on, only the calls of the test
    }
    // Runs also when an assertion in SetUp stopped half-way, hence the null checks. The two extra
    // interfaces are released before the expert is finalized and its own reference given up.
    void TearDown() override {
        if (diagnostic_) diagnostic_->Release();
        if (firmware_) firmware_->Release();
        if (expert_) {
            expert_->Finalize();
            expert_->Release();
        }
        // Both timeouts are static, so a short value set by one test would otherwise stay in force
        // for the tests after it.
        kelvornsae::cFirmwareUpgradeThread::SetRestartTimeout(kelvornsae::kFirmwareRestartTimeoutMs);
        kelvornsae::cVornSystem::SetSelfTestTimeout(kelvornsae::kSelfTestTimeoutMs);
    }

    // The two devices, with the form factors given.
    static void Script(uint32_t formFactorA, uint32_t formFactorB, const std::string& extra = "") {
        sysconfigtest::tScript s;
        // Lists the references of the devices in decimal, here "u32 256 512".
        s.Set(0x1000001, 0x06110002, "u32 " + std::to_string(kDeviceA) + " " + std::to_string(kDeviceB));
        // The port count and the last argument give the names: 2 ports from number 1 are CAN1 and
        // CAN2, and 3 ports from number 10 are CAN10 to CAN12.
        sysconfigtest::AddDevice(s, kDeviceA, 7, 2, 0x1205, formFactorA, 1);
        sysconfigtest::AddDevice(s, kDeviceB, 0xFA11, 3, 0x1205, formFactorB, 10);
        // The extra lines go in front of the defaults, so that a test can put its own answer ahead
        // of the usual one for the same device and property.
        Replace(Root().file("properties"), extra + s.Text());
    }
    // The whole file is replaced, so lines from an earlier call do not add up with the new ones.
    static void Behave(const std::string& lines) { Replace(Root().file("behaviour"), lines); }
    // The calls recorded since the last look, then forgotten.
    static std::string Calls() {
        const std::string path = Root().file("calls");
        // A missing file means that nothing was recorded since the last look, and gives an empty
        // text.
        std::string calls = std::filesystem::exists(path) ? keltest::readFile(path) : "";
        // Reading uses the record up. A test that checks several lines of one operation has to
        // keep the returned text instead of calling this again.
        std::filesystem::remove(path);
        return calls;
    }
    static bool Has(const std::string& calls, const std::string& line) {
        // The line end is part of the search, so "qvReassignMapping 7 1 5" is not found in a line
        // that ends in 50. The start of the line is not tied down.
        return calls.find(line + "\n") != std::string::npos;
    }

    // The cast down is valid because the object was made by CwzSysVorn::Create. It gives the tests
    // access to the system model behind the interface.
    CwzSysVorn& Expert() { return *static_cast<CwzSysVorn*>(expert_); }
    const wchar_t* DeviceA() const { return items_[0].c_str(); }
    // Ports count from 1 here, and since the device itself is at index 0, n is also the index.
    const wchar_t* PortA(int n) const { return items_[size_t(n)].c_str(); }
    const wchar_t* DeviceB() const { return items_[3].c_str(); }
    // Also counts from 1: PortB(2) is items_[5], the second port of device B.
    const wchar_t* PortB(int n) const { return items_[3 + size_t(n)].c_str(); }

    // A copy of the item's bag whose changed tags are those set here.
    IwzSysPropertyBag4* Changed(const wchar_t* item, const std::vector<std::pair<uint32_t, uint32_t>>& values) {
        IwzSysPropertyBag4* bag = nullptr;
        EXPECT_EQ(expert_->GetPropertiesOfItem(item, &bag), S_OK);
        // The new values go on a clone and the original bag is released at once. The caller owns
        // the clone and has to release it.
        IwzSysPropertyBag4* copy = nullptr;
        EXPECT_EQ(bag->Clone(&copy), S_OK);
        bag->Release();
        for (const auto& [tag, value] : values) EXPECT_EQ(copy->SetUInt(tag, value), S_OK);
        return copy;
    }

    std::wstring PortName(const wchar_t* device, uint32_t port) {
        // The device pointer is used just while this lock is held, and the name is copied before
        // the lock goes, because a refresh on another thread can change the records. The port
        // index counts from 0, unlike in PortA and PortB.
        std::lock_guard<std::recursive_mutex> lock(Expert().System().DeviceListMutex());
        return Expert().System().FindDeviceByItemName(device)->Port(port).interfaceName;
    }

    int32_t State(const wchar_t* item) {
        int32_t state = 0;
        int32_t second = 0;
        EXPECT_EQ(firmware_->CheckFirmwareStatus(item, &state, &second), S_OK);
        // The second result is expected to be -1 in whatever state the item is, so each poll
        // checks it as well.
        EXPECT_EQ(second, -1);
        return state;
    }
    // Waits (up to `limit`) until the state leaves the busy states.
    int32_t Settled(const wchar_t* item, std::chrono::milliseconds limit = 5s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        int32_t state = State(item);
        // The codes waited on are -1 after a begin, and -2 and -4 while an update runs. When the
        // time is up the last busy code is returned, so the caller's comparison fails with that
        // code instead of hanging.
        while ((state == -1 || state == -2 || state == -4) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(20ms);
            state = State(item);
        }
        return state;
    }
    HRESULT Update(const wchar_t* item) {
        wchar_t* begun = nullptr;
        const HRESULT begin = firmware_->BeginFirmwareChange(item, nullptr, nullptr, &begun);
        // A refused begin is returned as it is, and no update is started then.
        if (begin != S_OK) return begin;
        EXPECT_EQ(Take(begun), item);
        // The item is passed twice because the call refuses two names that differ.
        return firmware_->UpdateFirmwareVersionAsync(item, item);
    }

    IwzSysExpert2* expert_ = nullptr;
    IwzSysExpertDiagnostic* diagnostic_ = nullptr;
    IwzSysExpertFirmware* firmware_ = nullptr;
    std::vector<std::wstring> items_;
};

// ---- port settings

TEST_F(Operations, ValidationAcceptsRefusesAndIgnores) {
    // A failing result can still come with accepted tags. In the third case 0xA017000 at 2 passes
    // and 0xA00F000 at 3 does not, so the result is kBadValue while the list holds 0xA017000.
    const struct {
        const char* what;
        bool device;
        std::vector<std::pair<uint32_t, uint32_t>> values;
        HRESULT result;
        // Compared as a sequence, so the tags must also come back in the order written here.
        std::vector<uint32_t> accepted;
    } cases[] = {
        {"only unknown tags", false, {{0x1234000, 1}}, S_FALSE, {}},
        {"link speed 0", false, {{0xA017000, 0}}, kBadValue, {}},
        {"link speed 2, port mode 3", false, {{0xA017000, 2}, {0xA00F000, 3}}, kBadValue, {0xA017000}},
        {"every setting at an edge", false,
         {{0xA00B000, 7}, {0xA00F000, 1}, {0xA010000, 2}, {0xA017000, 1}, {0xA01A000, 3}, {0xA020000, 1},
          {0xA021000, 1}},
         S_OK, {0xA00B000, 0xA00F000, 0xA010000, 0xA017000, 0xA01A000, 0xA020000, 0xA021000}},
        {"each one past its edge", false,
         {{0xA010000, 3}, {0xA017000, 3}, {0xA01A000, 4}, {0xA020000, 2}, {0xA021000, 2}}, kBadValue, {}},
        {"a device item", true, {{0xA00B000, 1}}, E_NOTIMPL, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IwzSysPropertyBag4* bag = Changed(c.device ? DeviceA() : PortA(1), c.values);
        IwzSysEnumPropertyTag* accepted = nullptr;
        EXPECT_EQ(expert_->ValidatePropertyChanges(c.device ? DeviceA() : PortA(1), bag, &accepted), c.result);
        // An enumerator is expected for each result, failures included, and it has to be released
        // each time. With nothing accepted it is simply empty.
        ASSERT_NE(accepted, nullptr);
        std::vector<uint32_t> tags;
        uint32_t tag = 0;
        while (accepted->Next(1, &tag, nullptr) == S_OK) tags.push_back(tag);
        accepted->Release();
        bag->Release();
        EXPECT_EQ(tags, c.accepted);
    }
    EXPECT_EQ(Calls().find("qvSetProperty"), std::string::npos);  // validation writes nothing
}

TEST_F(Operations, ValidationOfATextValueAndOfAnUnknownItem) {
    IwzSysPropertyBag4* bag = Changed(PortA(1), {});
    // Tag 0xA00F000 takes a number, so a text under it must be reported as a wrong type and not as
    // a value out of range.
    ASSERT_EQ(bag->SetString(0xA00F000, L"one"), S_OK);
    IwzSysEnumPropertyTag* accepted = nullptr;
    EXPECT_EQ(expert_->ValidatePropertyChanges(PortA(1), bag, &accepted), kNotUnsigned);
    ASSERT_NE(accepted, nullptr);
    accepted->Release();
    bag->Release();
    bag = Changed(PortA(1), {{0xA00F000, 1}});
    // The pointer still holds the enumerator released above, so this failing call must store a new
    // one for the release that follows to be valid.
    EXPECT_EQ(expert_->ValidatePropertyChanges(L"no such item", bag, &accepted), kNoSuchItem);
    accepted->Release();
    EXPECT_EQ(expert_->ValidatePropertyChanges(PortA(1), bag, nullptr), E_POINTER);
    bag->Release();
}

TEST_F(Operations, PersistenceWritesEachSettingToItsInterfaceThenRefreshes) {
    // The last tag, 0x1234000, is one that validation does not know. The write must still end in
    // S_OK with it in the bag.
    IwzSysPropertyBag4* bag = Changed(PortB(2), {{0xA00B000, 1}, {0xA00F000, 1}, {0xA010000, 2}, {0xA017000, 2},
                                                 {0xA01A000, 3}, {0xA020000, 1}, {0xA021000, 1}, {0x1234000, 9}});
    int context = 0;
    EXPECT_EQ(expert_->PersistPropertyChanges(PortB(2), bag, nullptr), E_POINTER);
    // Read before the write, so that a refresh finishing before the wait below begins is counted
    // too.
    const uint32_t refreshes = Expert().System().RefreshCount();
    EXPECT_EQ(expert_->PersistPropertyChanges(PortB(2), bag, &context), S_OK);
    const std::string calls = Calls();
    // The second port of device B is interface 0x202; link speed setting 2
    // goes to the board as 1000 Mbit/s (0x3e8).
    for (const char* line : {"qvBlink 202 1", "qvSetProperty 202 13fffe 1", "qvSetProperty 202 13fffd 2",
                             "qvSetProperty 202 13fff7 3e8", "qvSetProperty 202 13fff3 3",
                             "qvSetProperty 202 13fff5 1", "qvSetProperty 202 13ffef 1"})
        EXPECT_TRUE(Has(calls, line)) << line << "\n" << calls;
    // The refresh runs on another thread, so its count is polled, for at most 300 times 10 ms,
    // about 3 seconds.
    for (int i = 0; i < 300 && Expert().System().RefreshCount() == refreshes; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_GT(Expert().System().RefreshCount(), refreshes);
    EXPECT_EQ(expert_->PersistPropertyChanges(DeviceB(), bag, &context), E_NOTIMPL);
    bag->Release();
}

// ---- renaming

TEST_F(Operations, PortRenamesCheckTheNameAndSwapOnlyWhenForced) {
    // The names fail in different ways: text after the number, a number out of range, another
    // prefix, no number, a minus sign, a blank at the front or the end. CAN00201 shows that
    // leading zeros do not get 201 past the limit.
    const struct {
        const wchar_t* name;
        HRESULT result;
    } refused[] = {{L"CAN5x", kNameRefused}, {L"CAN0", kNameRefused},   {L"CAN201", kNameRefused},
                   {L"LIN5", kNameRefused},  {L"CAN", kNameRefused},    {L"CAN-5", kNameRefused},
                   {L" CAN5", kNameRefused}, {L"CAN 5 ", kNameRefused}, {L"CAN00201", kNameRefused}};
    for (const auto& c : refused) {
        // Starts at 7 so that the check for 0 proves the call wrote the value, even though it
        // refused the name.
        int32_t conflict = 7;
        wchar_t* other = nullptr;
        EXPECT_EQ(expert_->RenameAlias(PortA(1), c.name, 0, &conflict, &other), c.result);
        EXPECT_EQ(conflict, 0);
        EXPECT_EQ(other, nullptr);
    }
    EXPECT_EQ(Calls().find("qvReassignMapping"), std::string::npos);

    int32_t conflict = 0;
    wchar_t* other = nullptr;
    // The prefix is accepted in lower case. The recorded call carries the serial number 7, the
    // port counted from 1, and the new number 5.
    EXPECT_EQ(expert_->RenameAlias(PortA(1), L"can5", 0, &conflict, &other), S_OK);
    EXPECT_EQ(conflict, 0);
    EXPECT_TRUE(Has(Calls(), "qvReassignMapping 7 1 5"));

    // Blanks, a sign and leading zeros before the number are read as the
    // number; the port then carries the name the system gives that number.
    const struct {
        const wchar_t* name;
        const char* call;
        const wchar_t* shown;
    } written[] = {{L"CAN 6", "qvReassignMapping 7 1 6", L"CAN6"},
                   {L"can+7", "qvReassignMapping 7 1 7", L"CAN7"},
                   {L"CAN0008", "qvReassignMapping 7 1 8", L"CAN8"}};
    for (const auto& c : written) {
        std::wstring shown;
        {
            // The mutex is recursive, so the rename can take it again on this thread while the
            // test holds it until the new name is read.
            std::lock_guard<std::recursive_mutex> lock(Expert().System().DeviceListMutex());
            EXPECT_EQ(expert_->RenameAlias(PortA(1), c.name, 0, &conflict, &other), S_OK);
            shown = Expert().System().FindDeviceByItemName(DeviceA())->Port(0).interfaceName;
        }
        EXPECT_EQ(conflict, 0);
        EXPECT_TRUE(Has(Calls(), c.call)) << c.call;
        EXPECT_EQ(shown, c.shown);
    }

    // Another port's name: refused without force, swapped with it; also
    // when written otherwise.
    for (const wchar_t* name : {L"CAN10", L"CAN 10", L"CAN010"}) {
        // All three spellings are read as number 10, which the first port of device B holds. The
        // refusal names that port's item in the last result and leaves the mapping alone.
        EXPECT_EQ(expert_->RenameAlias(PortA(2), name, 0, &conflict, &other), kNameInUse);
        EXPECT_EQ(conflict, 1);
        EXPECT_EQ(Take(other), PortB(1));
        EXPECT_EQ(Calls().find("qvReassignMapping"), std::string::npos);
        EXPECT_EQ(PortName(DeviceA(), 1), L"CAN2");
    }

    // Set back to 0 so that the 1 checked below comes from the forced rename and not from the loop
    // above.
    conflict = 0;
    std::wstring aName, bName;
    {
        // Read under the lock the rename takes, before a refresh re-reads the double.
        std::lock_guard<std::recursive_mutex> lock(Expert().System().DeviceListMutex());
        // With force the call succeeds but still reports the conflict and the other port. The
        // names change places: the second port of A becomes CAN10 and the first port of B gets
        // CAN2.
        EXPECT_EQ(expert_->RenameAlias(PortA(2), L"CAN10", 1, &conflict, &other), S_OK);
        aName = Expert().System().FindDeviceByItemName(DeviceA())->Port(1).interfaceName;
        bName = Expert().System().FindDeviceByItemName(DeviceB())->Port(0).interfaceName;
    }
    EXPECT_EQ(conflict, 1);
    EXPECT_EQ(Take(other), PortB(1));
    EXPECT_EQ(aName, L"CAN10");
    EXPECT_EQ(bName, L"CAN2");
    EXPECT_TRUE(Has(Calls(), "qvReassignMapping 7 2 10"));
}

TEST_F(Operations, AliasRenames) {
    // The cases build on each other: after the second one device A is called "rig,7", and the
    // third starts from there. In the third the recorded call shows that the refusal comes after
    // the name was passed to the bus API.
    const struct {
        const char* what;
        bool deviceA;
        const wchar_t* name;
        HRESULT result;
        // The serial number stands in decimal in these lines, so 0xFA11 of device B appears as
        // 64017.
        const char* call;  // recorded set, or none
    } cases[] = {
        {"its current alias", true, L"bench7", S_OK, nullptr},
        {"a new alias", true, L"rig,7", S_OK, "qvDeviceSetAlias 7 2 rig,7"},
        {"a character outside the set", true, L"rig 7", kNameRefused, "qvDeviceSetAlias 7 2 rig 7"},
        {"the store fails otherwise", false, L"rig8", E_FAIL, "qvDeviceSetAlias 64017 3 rig8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t conflict = 7;
        wchar_t* other = nullptr;
        EXPECT_EQ(expert_->RenameAlias(c.deviceA ? DeviceA() : DeviceB(), c.name, 0, &conflict, &other), c.result);
        EXPECT_EQ(conflict, 0);
        EXPECT_EQ(other, nullptr);
        const std::string calls = Calls();
        if (c.call)
            EXPECT_TRUE(Has(calls, c.call)) << calls;
        else
            EXPECT_EQ(calls.find("qvDeviceSetAlias"), std::string::npos) << calls;
    }
    int32_t conflict = 0;
    wchar_t* other = nullptr;
    EXPECT_EQ(expert_->RenameAlias(L"nothing", L"x", 0, &conflict, &other), kNoSuchItem);
    // Both result pointers are required, each tested with the other one valid.
    EXPECT_EQ(expert_->RenameAlias(DeviceA(), L"x", 0, nullptr, &other), E_POINTER);
    EXPECT_EQ(expert_->RenameAlias(DeviceA(), L"x", 0, &conflict, nullptr), E_POINTER);
}

// ---- self test and reset

TEST_F(Operations, SelfTestOutcomes) {
    // A pass leaves the message null, while a failure returns a text with the status in it. The
    // stuck case has the same result and text as a test that ran and did not pass.
    const struct {
        const char* what;
        std::string behaviour;
        HRESULT result;
        const wchar_t* message;
    } cases[] = {
        {"passes at once", "", S_OK, nullptr},
        {"passes in four steps", "selftest-step 30\n", S_OK, nullptr},
        {"stop reports a failed test", "not-passed 1\n", E_FAIL, L"status 0xBFF63001"},
        {"stop fails", "stop-fails 0xBFF630C0\n", kBadValue, L"status 0xBFF630C0"},
        {"progress fails", "progress-fails 0xBFF63020\n", static_cast<HRESULT>(0xBFF63020u),
         L"status 0xBFF63020"},
        {"progress never reaches 100", "selftest-stuck 1\n", E_FAIL, L"status 0xBFF63001"},
    };
    // Short, so that the case whose progress stays below 100 ends after 300 ms. TearDown puts the
    // normal value back.
    kelvornsae::cVornSystem::SetSelfTestTimeout(300);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Takes effect for the next call on the same expert, so the cases need no new one.
        Behave(c.behaviour);
        wchar_t* message = nullptr;
        EXPECT_EQ(diagnostic_->DiagnosticSelfTest(DeviceB(), 0, &message), c.result);
        if (c.message)
            EXPECT_EQ(Take(message), c.message);
        else
            EXPECT_EQ(message, nullptr);
        const std::string calls = Calls();
        // The stop call is made whatever the progress did.
        const size_t start = calls.find("qvStartSelfTest 200\n");
        const size_t stop = calls.find("qvStopSelfTest 200\n");
        ASSERT_NE(start, std::string::npos) << calls;
        ASSERT_NE(stop, std::string::npos) << calls;
        // The search begins at the start call, so this proves the order start, progress, stop.
        // Without a progress call find returns npos, which is not less than the stop position, and
        // the check fails as well.
        EXPECT_LT(calls.find("qvProgressSelfTest\n", start), stop);
    }
}

TEST_F(Operations, SelfTestAndResetRefuseWhatTheyCannotDo) {
    wchar_t* message = nullptr;
    // The two operations differ on options: for a valid device with options 1 the self test is not
    // implemented, while the reset calls the argument invalid.
    const struct {
        const char* what;
        HRESULT selfTest;
        HRESULT reset;
        const wchar_t* item;
        uint32_t options;
    } cases[] = {
        {"options 1", E_NOTIMPL, E_INVALIDARG, DeviceA(), 1},
        {"a port item", E_NOTIMPL, E_NOTIMPL, PortA(1), 0},
        {"an unknown item", kNoSuchItem, kNoSuchItem, L"none", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(diagnostic_->DiagnosticSelfTest(c.item, c.options, &message), c.selfTest);
        if (c.options) {
            EXPECT_EQ(message, nullptr);
        }
        // Frees a message if the refusal gave one. The pointer is then cleared so that the next
        // round does not see a freed buffer.
        Take(message);
        message = nullptr;
        EXPECT_EQ(diagnostic_->PerformDeviceReset(c.item, c.options), c.reset);
    }
    // The blank after the name matters: it matches the start and stop lines, which carry a device
    // reference, and would miss the progress line, which has none.
    EXPECT_EQ(Calls().find("SelfTest "), std::string::npos);
}

TEST_F(Operations, SelfTestOfADeviceWithAnFpgaMismatchDoesNotStart) {
    Script(2, 5, std::to_string(kDeviceA) + " " + std::to_string(0x0012FFFE) + " fail 0xBFF63188\n");
    // The model learns of the scripted failure when it reads the device again, so the test asks
    // for a refresh and waits for the status to change.
    Expert().System().RequestRefresh();
    const auto mismatch = [&] {
        std::lock_guard<std::recursive_mutex> lock(Expert().System().DeviceListMutex());
        // The device must stay in the list although one of its properties fails, since the result
        // of the lookup is used directly.
        return Expert().System().FindDeviceByItemName(DeviceA())->DeviceStatus().GetCode() ==
               static_cast<int32_t>(0xBFF63188u);
    };
    for (int i = 0; i < 300 && !mismatch(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(mismatch());
    // Drops the calls recorded up to here, so that the last check looks at the self test alone.
    Calls();
    wchar_t* message = nullptr;
    // The status kept for the device is handed back as the result, in place of starting a test.
    EXPECT_EQ(diagnostic_->DiagnosticSelfTest(DeviceA(), 0, &message), static_cast<HRESULT>(0xBFF63188u));
    Take(message);
    EXPECT_EQ(Calls().find("qvStartSelfTest"), std::string::npos);
}

TEST_F(Operations, ResetReachesTheDeviceAndPassesItsFailureOn) {
    EXPECT_EQ(diagnostic_->PerformDeviceReset(DeviceB(), 0), S_OK);
    EXPECT_TRUE(Has(Calls(), "qvResetDevice 200"));
    Behave("reset-fails 0xBFF630C0\n");
    EXPECT_EQ(diagnostic_->PerformDeviceReset(DeviceA(), 0), kBadValue);
    // The call is recorded even though it failed, which shows that the error came from the bus API
    // and not from a check before it.
    EXPECT_TRUE(Has(Calls(), "qvResetDevice 100"));
}

// ---- firmware

TEST_F(Operations, FirmwareSlotTransitions) {
    int32_t state = 0;
    int32_t second = 0;
    EXPECT_EQ(firmware_->CheckFirmwareStatus(DeviceA(), nullptr, &second), E_POINTER);
    EXPECT_EQ(firmware_->CheckFirmwareStatus(DeviceA(), &state, nullptr), E_POINTER);
    // 2 is the state at rest here. The steps below return to it when a begun change is dropped.
    EXPECT_EQ(State(DeviceA()), 2);

    // Without a begun change nothing starts.
    EXPECT_EQ(firmware_->UpdateFirmwareVersionAsync(DeviceA(), DeviceA()), kFirmwareState);
    EXPECT_EQ(State(DeviceA()), 2);
    // An image update is refused once begun, then the state is wrong for it.
    wchar_t* begun = nullptr;
    EXPECT_EQ(firmware_->BeginFirmwareChange(DeviceA(), nullptr, nullptr, &begun), S_OK);
    EXPECT_EQ(Take(begun), DeviceA());
    EXPECT_EQ(State(DeviceA()), -1);
    // The refusal also ends the begun change: the state goes from -1 back to 2, so the same call
    // right after it finds nothing begun and returns kFirmwareState.
    EXPECT_EQ(firmware_->UpdateFirmwareImageAsync(DeviceA(), DeviceA()), E_NOTIMPL);
    EXPECT_EQ(State(DeviceA()), 2);
    EXPECT_EQ(firmware_->UpdateFirmwareImageAsync(DeviceA(), DeviceA()), kFirmwareState);
    // The two names must be equal, letter case included.
    std::wstring lower = DeviceA();
    for (wchar_t& c : lower) c = wchar_t(std::towlower(c));
    // No change is begun at this point, yet the result is E_INVALIDARG and not kFirmwareState, so
    // the names are compared before the state is looked at.
    EXPECT_EQ(firmware_->UpdateFirmwareVersionAsync(DeviceA(), lower.c_str()), E_INVALIDARG);
    // Port items and form factors without firmware update.
    EXPECT_EQ(firmware_->BeginFirmwareChange(PortA(1), nullptr, nullptr, &begun), E_NOTIMPL);
    EXPECT_EQ(firmware_->BeginFirmwareChange(L"none", nullptr, nullptr, &begun), kNoSuchItem);
    EXPECT_EQ(firmware_->BeginFirmwareChange(DeviceA(), nullptr, nullptr, nullptr), E_POINTER);
}

TEST_F(Operations, FirmwareUpdateOfEachProcedure) {
    // The form factor picks the procedure: 2 takes the restart path, 3 and 5 the check path. The
    // end states are 2 or 0 for an update that went through and 5 for a failed one; on the check
    // path a version of zero gives 0 and a nonzero one gives 2.
    const struct {
        const char* what;
        uint32_t formFactor;
        // Reference and property are decimal: 512 is 0x200, 1245177 is 0x12FFF9 and 1245176 is
        // 0x12FFF8.
        std::string extra;      // script lines of device B before the defaults
        std::string behaviour;
        int32_t state;
    } cases[] = {
        {"restart: away and back", 2, "", "load-away-ms 300\n", 2},
        {"restart: load fails", 2, "", "load-fails 0xBFF630C0\n", 5},
        {"check: version zero", 5, "", "", 0},
        {"check: version nonzero", 3, "512 1245177 u32 5\n", "", 2},
        {"check: alternate signature", 5, "512 1245176 u32 0xF00D0001\n", "", 0},
        {"check: bad signature", 5, "512 1245176 u32 0xDEADBEEF\n", "", 5},
        {"check: load fails", 3, "", "load-fails 0xBFF630C0\n", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Script(2, c.formFactor, c.extra);
        Behave(c.behaviour);
        Expert().System().RequestRefresh();
        // The form factor is part of the item name.
        const auto device = [&] {
            std::lock_guard<std::recursive_mutex> lock(Expert().System().DeviceListMutex());
            // Looked up by serial number, because the item name changes with the form factor and a
            // name from before the refresh would no longer fit.
            const kelvornsae::cVornDevice* found = Expert().System().FindDeviceBySerial(0xFA11);
            return std::make_pair(found->FormFactor(), found->ItemName());
        };
        for (int i = 0; i < 300 && device().first != c.formFactor; ++i) std::this_thread::sleep_for(10ms);
        ASSERT_EQ(device().first, c.formFactor);
        // Read after the wait, so that the name belongs to the form factor of this case.
        const std::wstring item = device().second;
        Calls();
        ASSERT_EQ(Update(item.c_str()), S_OK);
        const int32_t running = State(item.c_str());
        // The update runs on its own thread and may be finished by the time of this look, so the
        // end state is allowed beside the two busy ones.
        EXPECT_TRUE(running == -2 || running == -4 || running == c.state) << running;
        EXPECT_EQ(Settled(item.c_str()), c.state);
        // Read once the state has settled, when the load has been tried. The line is expected for
        // the failing loads too.
        EXPECT_TRUE(Has(Calls(), "qvLoadFPGA 200"));
    }
}

TEST_F(Operations, ABusyUpdateRefusesABeginAndKeepsItsRecordWhileAway) {
    // The absence has to be long enough to cover the three refreshes below, which must end before
    // the device is back.
    Behave("load-away-ms 1500\n");
    ASSERT_EQ(Update(DeviceA()), S_OK);
    wchar_t* begun = nullptr;
    // Refused because an update is running, and the refusal must not disturb that update, which is
    // followed to its end below.
    EXPECT_EQ(firmware_->BeginFirmwareChange(DeviceA(), nullptr, nullptr, &begun), kFirmwareState);
    for (int i = 0; i < 100 && State(DeviceA()) != -4; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(State(DeviceA()), -4);
    // Away: refreshes leave the device alone and keep its busy record.
    for (int i = 0; i < 3; ++i) {
        const uint32_t before = Expert().System().RefreshCount();
        Expert().System().RequestRefresh();
        for (int j = 0; j < 300 && Expert().System().RefreshCount() == before; ++j)
            std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(State(DeviceA()), -4);
    EXPECT_EQ(Settled(DeviceA()), 2);
}

TEST_F(Operations, RestartWhoseDeviceNeverGoesAwayFailsAtTheDeadline) {
    // SetUp emptied the behaviour file, so no absence is scripted and the device stays present.
    // The update can then end just by this deadline of 600 ms.
    kelvornsae::cFirmwareUpgradeThread::SetRestartTimeout(600);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Update(DeviceA()), S_OK);
    // The limit of 10 seconds lies far above the deadline, so state 5 comes from the update giving
    // up and not from the end of this wait.
    EXPECT_EQ(Settled(DeviceA(), 10s), 5);
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the update waited the full time before failing, and the upper one
    // that it used the shortened deadline.
    EXPECT_GE(took, 600ms);
    EXPECT_LT(took, 5s);
}

}  // namespace
