// The expert object through the plug-in's export, loaded as the framework
// loads it, over the real bus API and an empty model.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "foundation/vbx/core/vbxWideBuffer.h"
#include "simulation/sysconfighost/PluginHost.h"
#include "support/TestSupport.h"
#include "sysconfig/framework/wzSysInterfaces.h"

namespace {

// One simulated root for the program, set before any library resolves its
// folders, and removed when the tests end.
__attribute__((constructor(101))) void SetSimulatedRoot() {
    // mkdtemp replaces the six X characters in place, so the template has to be a writable array
    // and not a string literal.
    static char root[] = "/tmp/kelvorn-sysconfig-XXXXXX";
    // The last argument lets the fresh folder replace a value inherited from the environment, so
    // the libraries loaded later resolve their paths below this one.
    if (mkdtemp(root)) setenv("KELVORN_SYSROOT", root, 1);
}

// Runs once, after the last test of the program. It takes the folder from the environment
// variable, the only place where the constructor above left it for other code.
class RootRemoval : public ::testing::Environment {
public:
    void TearDown() override {
        if (const char* root = std::getenv("KELVORN_SYSROOT")) std::filesystem::remove_all(root);
    }
};
// The variable exists to make the registration run during static initialisation, before main.
// GoogleTest owns the registered object and deletes it.
[[maybe_unused]] ::testing::Environment* const kRootRemoval = ::testing::AddGlobalTestEnvironment(new RootRemoval);

// The cast is needed because 0x80040375 does not fit a positive HRESULT: its top bit marks a
// failure and makes the signed value negative.
constexpr HRESULT kNoSuchItem = static_cast<HRESULT>(0x80040375u);

// Gives each test its own plug-in host, already initialised, over a model without boards. Tests
// reach the primary interface through expert_ and the three secondary ones through host_.
class ExpertTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion here ends SetUp and skips the test body, but TearDown still runs, so
        // Close also has to cope with a host that got only part of the way.
        ASSERT_EQ(host_.Create(VORN_PLUGIN), S_OK) << out_.str();
        ASSERT_EQ(host_.QueryInterfaces(), S_OK);
        ASSERT_EQ(host_.Initialize(), S_OK);
        expert_ = host_.Expert();
    }
    // Close is checked after every test of this fixture, including one that has called Finalize
    // itself.
    void TearDown() override { EXPECT_TRUE(host_.Close()); }

    std::ostringstream out_;
    // The host is built from out_, so out_ has to stay declared before it: members are constructed
    // in order of declaration.
    kelsimsysconfig::cPluginHost host_{out_};
    // Borrowed from the host. Tests use it without a reference of their own and must balance every
    // AddRef they make.
    IwzSysExpert2* expert_ = nullptr;
};

// Takes over a wide buffer the expert has allocated: copies it, then frees it. A null pointer
// gives an empty string, so a missing text shows up as a failed comparison and not as a crash.
std::wstring Take(wchar_t* text) {
    std::wstring out(text ? text : L"", text ? kel::vbx::WideBufferLength(text) : 0);
    kel::vbx::WideBufferFree(text);
    return out;
}

// Uses the bare entry point without the host, so the counts seen here are those of the object
// alone.
TEST(ExpertEntry, NullOutAndCounting) {
    void* library = dlopen(VORN_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto create = reinterpret_cast<tCreateVornSysApiExpert>(dlsym(library, kCreateVornSysApiExpertName));
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create(nullptr), E_POINTER);
    void* object = nullptr;
    ASSERT_EQ(create(&object), S_OK);
    auto* expert = static_cast<IwzSysExpert2*>(object);
    // Creation hands out one reference. AddRef therefore gives 2 and the two releases give 1 and
    // 0; after the 0 the pointer must not be used again.
    EXPECT_EQ(expert->AddRef(), 2u);
    EXPECT_EQ(expert->Release(), 1u);
    EXPECT_EQ(expert->Release(), 0u);
}

TEST(ExpertLibrary, ExportsOnlyTheEntryAndNamesItsLibraries) {
    int status = 0;
    // Each line of nm has three fields here, address, kind and name, which the loop below reads by
    // white space.
    std::istringstream exported(keltest::runCommand(std::string("nm -D --defined-only ") + VORN_PLUGIN, &status));
    ASSERT_EQ(status, 0);
    std::vector<std::string> names;
    // Kind A is an absolute symbol, as the linker emits for a symbol version's name; it is no
    // function a caller could look up.
    for (std::string address, kind, name; exported >> address >> kind >> name;)
        if (kind != "A") names.push_back(name);
    // Comparing whole vectors fails on an additional export as well as on a missing one.
    EXPECT_EQ(names, std::vector<std::string>{"createVornSysApiExpert"});

    const std::string dynamic = keltest::runCommand(std::string("readelf -d ") + VORN_PLUGIN, &status);
    // readelf prints library names in square brackets, so including them matches the full name
    // with its version.
    EXPECT_NE(dynamic.find("[libkelvrnhc.so.2]"), std::string::npos);
    EXPECT_NE(dynamic.find("[libvornTrace.so.1]"), std::string::npos);
    // The API libraries are opened by name, never linked.
    EXPECT_EQ(dynamic.find("libkelvorn.so"), std::string::npos);
    // Searched without brackets or suffix, so that a dependency on whatever version of the library
    // is found.
    EXPECT_EQ(dynamic.find("libkelvrnipstack"), std::string::npos);
}

// Checks the COM identity rules: an interface id gives the same pointer whichever interface is
// asked, and a failed lookup clears the output.
TEST_F(ExpertTest, InterfaceLookup) {
    struct Case {
        const IID* iid;
        void* expected;
    };
    // The first four ids share the primary pointer; the other three each have the pointer the host
    // obtained at start.
    const Case cases[] = {
        {&IID_IUnknown, expert_},
        {&IID_IwzSysExpert2, expert_},
        {&IID_IwzSysExpert, expert_},
        {&IID_IwzSysExpertInfo, expert_},
        {&IID_IwzSysExpertPlugPlay, host_.PlugPlay()},
        {&IID_IwzSysExpertDiagnostic, host_.Diagnostic()},
        {&IID_IwzSysExpertFirmware, host_.Firmware()},
    };
    IUnknown* secondaries[] = {host_.PlugPlay(), host_.Diagnostic(), host_.Firmware()};
    // Seven ids asked from four interfaces make 28 lookups.
    for (const Case& c : cases) {
        // The same answer from every interface of the object.
        for (IUnknown* from : {static_cast<IUnknown*>(expert_), secondaries[0], secondaries[1], secondaries[2]}) {
            void* found = nullptr;
            EXPECT_EQ(from->QueryInterface(*c.iid, &found), S_OK);
            EXPECT_EQ(found, c.expected);
            // A successful lookup adds a reference. Giving it back at once keeps the count at
            // four, which the last two checks of this test depend on.
            if (found) static_cast<IUnknown*>(found)->Release();
        }
    }
    // Shows that at least one secondary interface has an address of its own. The casts to void
    // compare the raw addresses.
    ASSERT_NE(static_cast<void*>(host_.Firmware()), static_cast<void*>(expert_));
    // Starts as a valid pointer so that the null check below proves the failed lookup wrote it.
    void* found = expert_;
    EXPECT_EQ(expert_->QueryInterface(IID_IwzSysPropertyBag4, &found), E_NOINTERFACE);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(expert_->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    // All interfaces share one count: the host holds the primary and three
    // secondary references.
    EXPECT_EQ(host_.Firmware()->AddRef(), 5u);
    // Released through a different interface than the one that added the reference: 5 goes back to
    // 4 only if both use the same counter.
    EXPECT_EQ(expert_->Release(), 4u);
}

TEST_F(ExpertTest, UnimplementedSlots) {
    EXPECT_EQ(expert_->Reserved13(), E_NOTIMPL);
    EXPECT_EQ(host_.Diagnostic()->Reserved5(), E_NOTIMPL);
    EXPECT_EQ(host_.Firmware()->Reserved6(), E_NOTIMPL);
    // Slot 7 of the firmware interface is CheckFirmwareStatus.
    int32_t state = 0;
    int32_t second = 0;
    // The missing output pointer is reported although no item "x" exists, so arguments are checked
    // before the lookup.
    EXPECT_EQ(host_.Firmware()->CheckFirmwareStatus(L"x", &state, nullptr), E_POINTER);
    EXPECT_EQ(host_.Firmware()->CheckFirmwareStatus(L"x", &state, &second), kNoSuchItem);
    // The value was 0 before the call; -1 shows that the output is set even when the item is not
    // found.
    EXPECT_EQ(second, -1);
}

TEST_F(ExpertTest, NamesAndClassId) {
    wchar_t* text = nullptr;
    EXPECT_EQ(expert_->GetExpertName(&text), S_OK);
    // Each text is a separate buffer owned by the caller, so it goes through Take, which frees it
    // before the pointer is reused.
    EXPECT_EQ(Take(text), L"KEL-VORN");
    EXPECT_EQ(expert_->GetExpertVersion(&text), S_OK);
    EXPECT_EQ(Take(text), L"23.8");
    EXPECT_EQ(expert_->GetExpertShortName(&text), S_OK);
    EXPECT_EQ(Take(text), L"vorn");
    EXPECT_EQ(expert_->GetExpertName(nullptr), E_POINTER);
    EXPECT_EQ(expert_->GetExpertVersion(nullptr), E_POINTER);
    EXPECT_EQ(expert_->GetExpertShortName(nullptr), E_POINTER);
    GUID id{};
    EXPECT_EQ(expert_->GetExpertClassId(&id), S_OK);
    const GUID expected = {0x0D8C6419, 0xCD77, 0x43AA, {0xBA, 0x73, 0xA7, 0x38, 0xA4, 0x0D, 0x58, 0xD0}};
    EXPECT_TRUE(id == expected);
    EXPECT_EQ(expert_->GetExpertClassId(nullptr), E_POINTER);
}

TEST_F(ExpertTest, EmptyModel) {
    IwzSysEnumStringList* names = nullptr;
    EXPECT_EQ(expert_->SearchForItemNames(nullptr), E_POINTER);
    // An empty result is S_FALSE, a success code, and still comes with a list object that the
    // caller has to release.
    ASSERT_EQ(expert_->SearchForItemNames(&names), S_FALSE);
    ASSERT_NE(names, nullptr);
    wchar_t* name = nullptr;
    // Set to 7 so that the 0 expected below can only come from the call.
    uint32_t fetched = 7;
    EXPECT_EQ(names->Next(1, &name, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    names->Release();

    EXPECT_EQ(expert_->SearchForItemsAndProperties(nullptr), E_POINTER);
    // An arbitrary non-null address that is never dereferenced. It makes the null check below
    // prove that a failing call clears its output.
    IwzSysPropertyBag4* bag = reinterpret_cast<IwzSysPropertyBag4*>(8);
    EXPECT_EQ(expert_->GetPropertiesOfItem(L"PXI(SerialNumber 1)", &bag), kNoSuchItem);
    EXPECT_EQ(bag, nullptr);
    const uint32_t tags[] = {0x1003000};
    // Set again because the previous call has already cleared it.
    bag = reinterpret_cast<IwzSysPropertyBag4*>(8);
    EXPECT_EQ(expert_->PopulateOrRefreshProperties(L"PXI(SerialNumber 1)", 1, tags, nullptr, &bag), kNoSuchItem);
    EXPECT_EQ(bag, nullptr);
    // One tag is announced but the array is null, which is refused before the unknown item "x" is
    // looked up.
    EXPECT_EQ(expert_->PopulateOrRefreshProperties(L"x", 1, nullptr, nullptr, &bag), E_POINTER);
    EXPECT_EQ(expert_->PopulateOrRefreshProperties(L"x", 1, tags, nullptr, nullptr), E_POINTER);
}

TEST_F(ExpertTest, ItemSlotsCheckArgumentsFirst) {
    // Neither 5 here nor the address 8 below is a value the call should leave behind; the later 0
    // and null show that a failed rename resets both outputs.
    int32_t conflict = 5;
    wchar_t* other = reinterpret_cast<wchar_t*>(8);
    EXPECT_EQ(expert_->RenameAlias(L"x", L"y", 0, &conflict, nullptr), E_POINTER);
    EXPECT_EQ(expert_->RenameAlias(L"x", L"y", 0, &conflict, &other), kNoSuchItem);
    EXPECT_EQ(conflict, 0);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(expert_->PersistPropertyChanges(L"x", nullptr, &conflict), E_POINTER);
    EXPECT_EQ(expert_->ValidatePropertyChanges(L"x", nullptr, nullptr), E_POINTER);
    // With 1 the call is refused outright; with 0 it gets as far as the item lookup.
    EXPECT_EQ(host_.Diagnostic()->PerformDeviceReset(L"x", 1), E_INVALIDARG);
    EXPECT_EQ(host_.Diagnostic()->PerformDeviceReset(L"x", 0), kNoSuchItem);
    wchar_t* message = nullptr;
    // A self test of kind 1 ends without a message, unlike kind 0 below, whose failure allocates
    // one.
    EXPECT_EQ(host_.Diagnostic()->DiagnosticSelfTest(L"x", 1, &message), E_NOTIMPL);
    EXPECT_EQ(message, nullptr);
    // A failure carries the API's text of its code; the API has none for
    // the expert's own results, which carry the expert's.
    EXPECT_EQ(host_.Diagnostic()->DiagnosticSelfTest(L"x", 0, &message), kNoSuchItem);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(Take(message), L"No item or device of that name or serial number.");
    // Two different names are an invalid argument. The next call passes the same name twice and so
    // reaches the lookup.
    EXPECT_EQ(host_.Firmware()->UpdateFirmwareImageAsync(L"x", L"y"), E_INVALIDARG);
    EXPECT_EQ(host_.Firmware()->UpdateFirmwareVersionAsync(L"x", L"x"), kNoSuchItem);
    EXPECT_EQ(host_.Firmware()->BeginFirmwareChange(L"x", nullptr, nullptr, nullptr), E_POINTER);
}

// The framework's notification callback, counted by the host.
class Callback final : public IwzSysPlugPlayCallback {
public:
    HRESULT QueryInterface(const IID&, void** out) override {
        *out = nullptr;
        // No test here needs another interface from the callback, so every request is refused with
        // a cleared output.
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return uint32_t(++count); }
    uint32_t Release() override { return uint32_t(--count); }
    HRESULT Notify(void*, int32_t, IwzSysEnumStringList*) override { return S_OK; }
    // Starts at one for the test's own reference. The object lives on the stack, so Release only
    // counts and deletes nothing.
    int count = 1;
};

TEST_F(ExpertTest, NotificationCallbackIsHeldOnceAndGivenBack) {
    Callback callback;
    EXPECT_EQ(host_.PlugPlay()->RegisterNotificationCallback(&callback), S_OK);
    EXPECT_EQ(callback.count, 2);
    // A second registration is refused even for the same object and must not take another
    // reference, so the count stays 2.
    EXPECT_EQ(host_.PlugPlay()->RegisterNotificationCallback(&callback), E_FAIL);
    EXPECT_EQ(callback.count, 2);
    // Registering null gives up the current callback and its reference.
    EXPECT_EQ(host_.PlugPlay()->RegisterNotificationCallback(nullptr), S_OK);
    EXPECT_EQ(callback.count, 1);
    // Registered again, the callback is given back by Finalize.
    EXPECT_EQ(host_.PlugPlay()->RegisterNotificationCallback(&callback), S_OK);
    // The expert is finalised here, before the fixture closes the host, so that the returned
    // reference can be seen while the callback still exists.
    EXPECT_EQ(expert_->Finalize(), S_OK);
    EXPECT_EQ(callback.count, 1);
}

}  // namespace
