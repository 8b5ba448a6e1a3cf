// The system model over simulated boards: initial load, refreshes on
// hot-plug events and requests, notifications, the cache file at shutdown.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <atomic>
#include <set>
#include <thread>

#include "examples/SimulatedInstallation.h"
#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornStatus.h"
#include "foundation/vbx/core/vbxWideBuffer.h"
#include "simulation/kerneldriver/SimSystem.h"
#include "simulation/kerneldriver/ae/AeSystem.h"
#include "simulation/sysconfighost/HostObjects.h"
#include "support/Wait.h"
#include "sysconfig/binding/BusApiBinding.h"
#include "sysconfig/device/cVornDevice.h"
#include "sysconfig/expert/CwzSysVorn.h"
#include "sysconfig/model/cVornSystem.h"
#include "sysconfig/model/tSystemSession.h"
#include "tests/plugin/endtoend/SimulatedBusFixture.h"
#include "tests/sysconfig/support/NoAliases.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kelvornsae::cVornSystem;

// The images the simulated installation holds; boards running them open.
constexpr uint32_t kInstalledFpgaVersion = 0x00070001;
constexpr uint32_t kInstalledFirmwareVersion = 0x00030002;

using sysconfigtest::cNoAliases;

// A copy of one Notify call, which stays usable after the callback has returned and its list is
// gone.
struct tNotification {
    int32_t kind;
    std::vector<std::wstring> names;
};

// Every notification, in order.
class cNotifications {
public:
    // The callback captures this, so the object has to stay at its address; the mutex member
    // already prevents copying and moving.
    cNotifications()
        : callback_([this](void*, int32_t kind, IwzSysEnumStringList* list) { Add(kind, list); }) {}

    IwzSysPlugPlayCallback* Callback() { return &callback_; }
    // One is the callback's own initial reference, so a result of 1 means that the model holds
    // none.
    int References() const { return callback_.Count(); }

    // The first notification of `kind` not yet taken, within `timeout`.
    std::optional<tNotification> Take(int32_t kind, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        std::optional<tNotification> found;
        // The predicate does the search itself, under the lock and once before the first wait. A
        // notification that arrived before Take was called is therefore found at once, and one of
        // another kind stays in the list for a later call.
        changed_.wait_for(lock, timeout, [&] {
            for (auto it = seen_.begin(); it != seen_.end(); ++it)
                if (it->kind == kind) {
                    found = *it;
                    // Removing the entry makes the next Take of this kind return a later
                    // notification and not the same one again.
                    seen_.erase(it);
                    return true;
                }
            return false;
        });
        // Still empty when the time ran out, which the callers assert on.
        return found;
    }

private:
    // Runs on the thread that delivers the notification, while the test thread may be waiting in
    // Take.
    void Add(int32_t kind, IwzSysEnumStringList* list) {
        tNotification note{kind, {}};
        wchar_t* name = nullptr;
        uint32_t fetched = 0;
        // Reads one name at a time until Next no longer returns S_OK, its sign that the list is
        // used up.
        while (list->Next(1, &name, &fetched) == S_OK && fetched == 1) {
            note.names.emplace_back(name);
            // Each name is a buffer handed to the caller, freed as soon as it is copied.
            kel::vbx::WideBufferFree(name);
        }
        // The lock is taken only once the list has been read, so Take is not held up by calls into
        // the list.
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back(std::move(note));
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<tNotification> seen_;
    // Declared last, so it is built after the mutex, condition and list that its function uses,
    // and destroyed before them.
    kelsimsysconfig::cNotificationCallback callback_;
};

// Gives each test an installation with no board and no cache file. Tests create boards through
// AddBoard and models over session_; the order of the two decides whether a board is found by the
// initial load or by a hot-plug refresh.
class Model : public e2etest::SimulatedBusFixture {
protected:
    void SetUp() override {
        // The installation without the fixture's board: no board to start with.
        Root();
        // Both variables are static so that the installation is laid out once per process, while
        // the error text remains available to every later test that asserts on it.
        static std::string error;
        static const bool laidOut = kelexample::LayOutInstallation(error);
        ASSERT_TRUE(laidOut) << error;
        cEnsStatus status;
        ASSERT_TRUE(kelvornsae::LoadBusApi(status));
        // The temporary model is never started; it only works out the path from the session.
        cachePath_ = cVornSystem(session_).CachePath();
        ASSERT_FALSE(cachePath_.empty());
        fs::create_directories(fs::path(cachePath_).parent_path());
        // Removes what an earlier test's model wrote, as a leftover file would fill the next
        // model's initial load.
        fs::remove(cachePath_);
        // The folder the node folder appears in, there on any machine (the
        // hot-plug watcher watches it), also before a test's first board.
        fs::create_directories(fs::path(kelsim::cSimSystem(Root()).NodeFolder()).parent_path());
    }
    void TearDown() override {
        // Goes through all boards created, including those a test has already removed; RemoveBoard
        // passes over these.
        for (const std::string& board : boards_) RemoveBoard(board);
        SimulatedBusFixture::TearDown();
    }

    // A failed assertion returns from this helper only, not from the test. The board is recorded
    // for removal only after it has been created.
    void AddBoard(const std::string& name, uint32_t ports) {
        kelsim::tBoardParams params;
        params.name = name;
        params.ports = ports;
        params.fpgaVersion = kInstalledFpgaVersion;
        params.firmwareVersion = kInstalledFirmwareVersion;
        kelsim::tBoardInfo info;
        std::string error;
        ASSERT_TRUE(kelsim::cSimSystem(Root()).CreateBoard(params, info, error)) << error;
        boards_.push_back(name);
    }
    static void RemoveBoard(const std::string& name) {
        std::string error;
        kelsim::tBoardInfo info;
        kelsim::cSimSystem system(Root());
        // A board that no longer exists is not an error, so tests may remove a board themselves
        // and leave TearDown unchanged.
        if (!system.FindBoard(name, info, error)) return;
        ASSERT_TRUE(system.RemoveBoard(name, error)) << error;
    }
    // Builds the tail of a device's item name from the board's serial number as eight upper-case
    // hexadecimal digits: 0x1A2B gives (SerialNumber00001A2B). The board has to exist at the time
    // of the call, so tests that remove it fetch the name first.
    static std::wstring ItemName(const std::string& board) {
        kelsim::tBoardInfo info;
        std::string error;
        EXPECT_TRUE(kelsim::cSimSystem(Root()).FindBoard(board, info, error)) << error;
        wchar_t serial[16];
        std::swprintf(serial, 16, L"%08X", info.serialNumber);
        return std::wstring(L"(SerialNumber") + serial + L")";
    }
    // The model thread may change the list at any time, so even its size is read under the list's
    // mutex.
    static size_t Records(cVornSystem& model) {
        std::lock_guard<std::recursive_mutex> lock(model.DeviceListMutex());
        return model.Devices().size();
    }
    // Whether `holds` turns true within the tests' wait time-out.
    template <class Condition>
    static bool Eventually(Condition holds) {
        // The steady clock keeps the time-out right when the system time is changed. The condition
        // runs on the test's thread and has to take whatever locks it needs itself.
        const auto end = std::chrono::steady_clock::now() + keltest::kWaitTimeout;
        while (std::chrono::steady_clock::now() < end) {
            if (holds()) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // A missing file reads as an empty string, so checks on the content fail without a separate
    // test for existence.
    std::string ReadCache() const {
        std::ifstream in(cachePath_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Shared by all models of one test, which therefore use the same cache path; that is how a
    // second model finds what the first one wrote.
    std::shared_ptr<kelvornsae::iConfigurationSession> session_ = std::make_shared<cNoAliases>();
    std::string cachePath_;
    std::vector<std::string> boards_;
};

bool EndsWith(const std::wstring& text, const std::wstring& tail) {
    // The size check has to come first: with a longer tail the unsigned subtraction would wrap
    // around to a huge position.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Threads of this process by their (cut) names.
std::multiset<std::string> ThreadNames() {
    // A multiset, because several threads can carry the same name and their number is checked.
    // Linux cuts a thread's name to 15 characters: "KEL-VORN System" just fits, while
    // "kelvornsae::nKE" is where a longer name ends.
    std::multiset<std::string> names;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "comm");
        std::string name;
        // A thread that ended after the folder was listed leaves the name empty, which matches
        // none of the names the tests count.
        std::getline(in, name);
        names.insert(name);
    }
    return names;
}

TEST_F(Model, NoBoardNoCache) {
    cVornSystem model(session_);
    model.Start();
    // The result is checked without polling, here and in later tests, so the call has to return
    // the state after the initial load.
    EXPECT_TRUE(model.GetItemNames().empty());
    kelsimsysconfig::cSearchSink sink([](IwzSysPropertyBag4*) { ADD_FAILURE() << "a bag without a device"; });
    EXPECT_FALSE(model.ReportAllItems(&sink));
    model.RequestRefresh();  // returns at once: the initial load has ended
    // The model thread and the watcher's dispatcher and worker.
    EXPECT_EQ(ThreadNames().count("KEL-VORN System"), 1u);
    EXPECT_EQ(ThreadNames().count("kelvornsae::nKE"), 2u);
    model.Shutdown();
    // A second shutdown has to do nothing. The checks below are not polled either, so the threads
    // must have ended by the time Shutdown returns.
    model.Shutdown();
    EXPECT_EQ(ThreadNames().count("KEL-VORN System"), 0u);
    EXPECT_EQ(ThreadNames().count("kelvornsae::nKE"), 0u);
    // Only the sink's own reference is left, so the model has kept none from the report.
    EXPECT_EQ(sink.Count(), 1);
}

TEST_F(Model, HotPlugWithCallbackReportsAddedThenRemoved) {
    cNotifications notes;
    {
        // The inner scope destroys the model before the references are counted, while notes
        // outlives it because the model may call into it until then.
        cVornSystem model(session_);
        model.Start();
        EXPECT_TRUE(model.GetItemNames().empty());
        int cookie = 0;
        model.RegisterCallback(&cookie, notes.Callback());
        // Only one callback can be registered at a time; a second attempt throws, even with the
        // same cookie and callback.
        EXPECT_THROW(model.RegisterCallback(&cookie, notes.Callback()), nZOVURA000::cExceptionBase);
        AddBoard("model-plug", 3);
        const auto added = notes.Take(kelvornsae::kItemsAdded, keltest::kWaitTimeout);
        ASSERT_TRUE(added);
        // Fetched while the board exists, since its serial number cannot be looked up after the
        // removal.
        const std::wstring device = ItemName("model-plug");
        // One device and three ports make four names, the device first and then the ports in
        // ascending order.
        ASSERT_EQ(added->names.size(), 4u);
        EXPECT_TRUE(EndsWith(added->names[0], device));
        for (int port = 1; port <= 3; ++port)
            EXPECT_TRUE(EndsWith(added->names[port], device + L"_Port" + std::to_wstring(port)));

        RemoveBoard("model-plug");
        const auto removed = notes.Take(kelvornsae::kItemsRemoved, keltest::kWaitTimeout);
        ASSERT_TRUE(removed);
        // The removal has to list the same items in the same order as the arrival did.
        EXPECT_EQ(removed->names, added->names);
        // A refresh may run while the board's tree is half removed; the next one settles.
        EXPECT_TRUE(Eventually([&] { return model.GetItemNames().empty(); }));
    }
    EXPECT_EQ(notes.References(), 1);  // the model gave back its reference
}

TEST_F(Model, WithoutCallbackTheWatcherRefreshes) {
    cVornSystem model(session_);
    model.Start();
    EXPECT_TRUE(model.GetItemNames().empty());
    AddBoard("model-quiet", 1);
    // No request and no callback: only the hot-plug watcher asks for this.
    ASSERT_TRUE(Eventually([&] { return Records(model) == 1; }));
    // A record whose first read failed on a busy machine is read again by
    // the refresh the name list asks for.
    const std::wstring device = ItemName("model-quiet");
    // Kept outside the condition so that the failure message can show the names from the last
    // attempt.
    std::wstring seen;
    EXPECT_TRUE(Eventually([&] {
        const auto names = model.GetItemNames();
        seen.clear();
        for (const auto& name : names) seen += std::wstring(name.c_str()) + L" ";
        return names.size() == 2 && EndsWith(std::wstring(names[0].c_str()), device) &&
               EndsWith(std::wstring(names[1].c_str()), device + L"_Port1");
    })) << testing::PrintToString(seen) << " want " << testing::PrintToString(device);
}

TEST_F(Model, QuickEventsFoldIntoOneFurtherRefresh) {
    // The node folder is there before the watcher starts, as once a board exists.
    const std::string folder = kelsim::cSimSystem(Root()).NodeFolder();
    fs::create_directories(folder);
    cVornSystem model(session_);
    model.Start();
    // Establishes a known start: one refresh completed and none waiting. The counts below build on
    // this.
    model.RequestRefresh();
    ASSERT_TRUE(Eventually([&] { return model.RefreshCount() == 1 && !model.RefreshPending(); }));
    {
        // The next refresh stops at the device list while ten nodes come and
        // go (twenty events).
        std::unique_lock<std::recursive_mutex> hold(model.DeviceListMutex());
        // This thread now holds the list's mutex, so the second refresh starts, clears the pending
        // mark and then blocks. Requests that arrive from here on can no longer be served by it.
        model.RequestRefresh();
        ASSERT_TRUE(Eventually([&] { return !model.RefreshPending(); }));  // the thread took it
        // Taken after the test's own request, so that the difference counts only the watcher's
        // events.
        const uint32_t before = model.RefreshRequests();
        for (int i = 0; i < 10; ++i) {
            // The backslashes are ordinary characters of the file name here; only the slash after
            // the folder separates path parts.
            const std::string node = folder + "/model-burst" + std::to_string(i) + "\\vornDeviceInterface_ens\\0";
            ASSERT_TRUE(std::ofstream(node).good()) << node;
            // Creating and removing a node are one event each, so ten rounds give the 20 requests
            // awaited below.
            ASSERT_TRUE(fs::remove(node)) << node;
        }
        ASSERT_TRUE(Eventually([&] { return model.RefreshRequests() == before + 20; }))
            << model.RefreshRequests() - before << " events";
        // Still 1, because the blocked refresh is counted only when it completes. The twenty
        // requests have left a single pending mark.
        EXPECT_EQ(model.RefreshCount(), 1u);
        EXPECT_TRUE(model.RefreshPending());
    }
    // With the mutex free, the blocked refresh completes as number 2 and the pending mark causes
    // number 3. Waiting for at least 3 and then comparing exactly lets one refresh too many show
    // up as a wrong count and not as a time-out.
    ASSERT_TRUE(Eventually([&] { return model.RefreshCount() >= 3 && !model.RefreshPending(); }));
    EXPECT_EQ(model.RefreshCount(), 3u);
}

TEST_F(Model, CachedDeviceGoneIsRemovedOnTheSecondRefresh) {
    AddBoard("model-cached", 2);
    {
        cVornSystem model(session_);
        model.Start();
        ASSERT_EQ(model.GetItemNames().size(), 3u);  // also asks for a refresh
        // At least one refresh has to complete before this model ends, because a model that has
        // not refreshed leaves the cache file alone.
        const uint32_t before = model.RefreshCount();
        model.RequestRefresh();
        ASSERT_TRUE(Eventually([&] { return model.RefreshCount() >= before + 1; }));
    }
    // Read after the scope has ended, since the file is written when the model shuts down.
    const std::string written = ReadCache();
    ASSERT_NE(written.find("<port_count>2</port_count>"), std::string::npos) << written;

    // The name has to be built before the board is gone.
    const std::wstring device = ItemName("model-cached");
    RemoveBoard("model-cached");
    cNotifications notes;
    // Declared after notes, so the model is destroyed first and its callback is valid for as long
    // as the model may use it.
    cVornSystem model(session_);
    model.Start();
    model.RequestRefresh();
    {
        std::lock_guard<std::recursive_mutex> lock(model.DeviceListMutex());
        ASSERT_EQ(model.Devices().size(), 1u);  // from the cache, not the API
        // Presence -1 and generation 0 tell a record loaded from the file from one the API has
        // confirmed.
        EXPECT_EQ(model.Devices()[0]->Port(0).presence, -1);
        EXPECT_EQ(model.Devices()[0]->Generation(), 0u);
    }
    int cookie = 0;
    model.RegisterCallback(&cookie, notes.Callback());
    // The test makes no further request itself; the refresh that finally drops the device has to
    // come about without one. One refresh without the device is not enough to remove it.
    const auto removed = notes.Take(kelvornsae::kItemsRemoved, keltest::kWaitTimeout);
    ASSERT_TRUE(removed);
    // The device and its two ports, so index 2 is the second port.
    ASSERT_EQ(removed->names.size(), 3u);
    EXPECT_TRUE(EndsWith(removed->names[0], device));
    EXPECT_TRUE(EndsWith(removed->names[2], device + L"_Port2"));
    EXPECT_GE(model.RefreshCount(), 1u);  // the first refresh kept it
    model.Shutdown();
    EXPECT_EQ(notes.References(), 1);
}

TEST_F(Model, ShutdownWithoutRefreshLeavesCacheUnchanged) {
    // Not a valid cache, so the model cannot take devices from it, and different from anything it
    // would write, so that an overwrite would be noticed.
    const std::string old = "<not a cache file>\n";
    std::ofstream(cachePath_) << old;
    AddBoard("model-keep", 1);
    {
        cVornSystem model(session_);
        // Called before Start, so that the thread finds the stop request as soon as its initial
        // load is done and serves no refresh.
        model.StopNotifications();  // the thread ends after its initial load
        model.Start();
        model.RequestRefresh();  // the file is rejected: the initial load enumerated
        {
            std::lock_guard<std::recursive_mutex> lock(model.DeviceListMutex());
            EXPECT_EQ(model.Devices().size(), 1u);
        }
        model.Shutdown();
        // The initial load does not count as a refresh, although it has found the board.
        EXPECT_EQ(model.RefreshCount(), 0u);
    }
    EXPECT_EQ(ReadCache(), old);
}

TEST_F(Model, ItemLookupIgnoresCaseAndFindsPorts) {
    AddBoard("model-names", 2);
    cVornSystem model(session_);
    model.Start();
    const auto names = model.GetItemNames();
    ASSERT_EQ(names.size(), 3u);
    // The names are the device, port 1 and port 2, so this is the second port, looked up below in
    // lower case.
    std::wstring lower(names[2].c_str());
    for (wchar_t& c : lower) c = std::towlower(c);
    IwzSysPropertyBag4* bag = model.GetItemPropertyBag(lower.c_str());
    ASSERT_NE(bag, nullptr);
    // The bag comes with a reference for the caller, which has to be given back.
    bag->Release();
    {
        std::lock_guard<std::recursive_mutex> lock(model.DeviceListMutex());
        // Searching for a device goes through the list, so it is done under the list's mutex,
        // unlike the property bag call above.
        EXPECT_NE(model.FindDeviceByItemName(names[0].c_str()), nullptr);
        try {
            model.FindDeviceByItemName(names[1].c_str());
            ADD_FAILURE() << "a port found as a device";
        } catch (const nZOVURA000::cExceptionBase& e) {
            // A port's name is known but is not a device: the code is E_NOTIMPL and not the one
            // for an unknown item.
            EXPECT_EQ(uint32_t(e.GetStatus().GetCode()), 0x80004001u);
        }
    }
    EXPECT_THROW(model.GetItemPropertyBag(L"no such item"), nZOVURA000::cExceptionBase);
    kelsimsysconfig::cSearchSink sink([](IwzSysPropertyBag4*) {});
    EXPECT_TRUE(model.ReportAllItems(&sink));
}

TEST_F(Model, RefreshVolatileTagsRereadsTheFpgaTemperature) {
    AddBoard("model-temp", 2);
    // A failed assertion in here leaves only the lambda; the test then goes on and fails at the
    // comparison of the temperature.
    const auto set = [](const char* key, uint32_t value) {
        std::string error;
        ASSERT_TRUE(kelsim::cSimSystem(Root()).SetValue("model-temp", key, -1, value, error)) << error;
    };
    set("fpga-temperature", 45500);
    set("fpga-temperature-limit", 85000);
    cVornSystem model(session_);
    model.Start();
    const auto names = model.GetItemNames();
    ASSERT_EQ(names.size(), 3u);
    // Returns -1 for a device without sensors, so the comparison fails cleanly and no element of
    // an empty list is read.
    const auto current = [&] {
        std::lock_guard<std::recursive_mutex> lock(model.DeviceListMutex());
        const auto& sensors = model.Devices().at(0)->Sensors();
        return sensors.empty() ? -1.0 : sensors[0].current;
    };
    // The simulator takes thousandths of a degree: 45500 becomes 45.5 and the later 50250 becomes
    // 50.25. Both are exact in binary, so comparing for equality is sound.
    ASSERT_EQ(current(), 45.5);

    set("fpga-temperature", 50250);
    const uint32_t sensor[] = {0x102E000};
    EXPECT_TRUE(model.RefreshVolatileTags(names[0].c_str(), 1, sensor));
    EXPECT_EQ(current(), 50.25);
    // A sensor the device lacks is not refreshed; a port refreshes nothing.
    const uint32_t missing[] = {0x102E000, 0x102E001};
    // One tag the device does not have makes the whole request return false, even though the first
    // tag was refreshed on its own just before.
    EXPECT_FALSE(model.RefreshVolatileTags(names[0].c_str(), 2, missing));
    EXPECT_FALSE(model.RefreshVolatileTags(names[1].c_str(), 1, sensor));

    // The two IP-stack tags need the IP-stack library; with it they are
    // refreshed for any item name.
    const uint32_t ipStack[] = {0xA01B000, 0xA01C000};
    try {
        // This part has to run before the library is loaded below, since the double stays in the
        // process from then on.
        model.RefreshVolatileTags(names[0].c_str(), 2, ipStack);
        ADD_FAILURE() << "IP-stack texts without the library";
    } catch (const nZOVURA000::cExceptionBase& e) {
        EXPECT_EQ(e.GetStatus().GetCode(), kelvornErrIpStackLibraryNotLoaded);
    }
    // The double has to be in the process before LoadIpStackApi looks for the library. The handle
    // is not closed, so it remains loaded for the rest of the program.
    ASSERT_NE(dlopen(SYSCONFIG_DOUBLES "/ipstack/libkelvrnipstack.so.1", RTLD_NOW | RTLD_GLOBAL), nullptr) << dlerror();
    cEnsStatus status;
    kelvornsae::LoadIpStackApi(status);
    EXPECT_TRUE(model.RefreshVolatileTags(L"any item", 2, ipStack));
    try {
        // With a device tag the item name matters again, and an unknown one throws, unlike the
        // IP-stack tags above.
        model.RefreshVolatileTags(L"no such item", 1, sensor);
        ADD_FAILURE() << "an unknown item refreshed";
    } catch (const nZOVURA000::cExceptionBase& e) {
        EXPECT_EQ(uint32_t(e.GetStatus().GetCode()), 0x80040375u);
    }
}

TEST_F(Model, ShutdownFromTheCallbackDoesNotWaitForItself) {
    // Held by pointer so that the test can destroy the model at a chosen point and then check the
    // threads and references.
    std::unique_ptr<cVornSystem> model = std::make_unique<cVornSystem>(session_);
    // Set on the model's thread and polled by the test, hence atomic.
    std::atomic<bool> shutDown{false};
    kelsimsysconfig::cNotificationCallback callback([&](void*, int32_t, IwzSysEnumStringList*) {
        // Only the first notification shuts the model down; exchange marks it and tests for an
        // earlier one in a single step.
        if (shutDown.exchange(true)) return;
        model->Shutdown();  // a framework finalising the expert from its callback
    });
    model->Start();
    EXPECT_TRUE(model->GetItemNames().empty());
    int cookie = 0;
    model->RegisterCallback(&cookie, &callback);
    AddBoard("model-final", 1);
    ASSERT_TRUE(Eventually([&] { return shutDown.load(); }));
    // The mark is set before Shutdown runs, so seeing it does not mean that the shutdown is
    // finished; the emptied list has to be waited for.
    EXPECT_TRUE(Eventually([&] { return Records(*model) == 0; }));
    // Destroying the model has to wait for its thread, which the unpolled check below relies on.
    model.reset();
    EXPECT_EQ(ThreadNames().count("KEL-VORN System"), 0u);
    EXPECT_EQ(callback.Count(), 1);
}

// The framework's last reference goes inside its notification callback: the
// expert and its model are freed while the model thread is in that call.
TEST_F(Model, LastReleaseInTheCallbackFreesTheModelAfterItsThread) {
    void* created = nullptr;
    // Create returns the object with one reference, held by the test.
    ASSERT_EQ(kelvornsae::CwzSysVorn::Create(&created), S_OK);
    auto* expert = static_cast<IwzSysExpert2*>(created);
    IwzSysExpertPlugPlay* plugPlay = nullptr;
    ASSERT_EQ(expert->QueryInterface(IID_IwzSysExpertPlugPlay, reinterpret_cast<void**>(&plugPlay)), S_OK);
    // The pointer stays usable afterwards because all interfaces share one count and the test's
    // first reference keeps the object alive. Dropping this one now makes the release in the
    // callback the last.
    plugPlay->Release();
    std::atomic<bool> released{false};
    kelsimsysconfig::cNotificationCallback callback([&](void*, int32_t kind, IwzSysEnumStringList*) {
        // The release must happen exactly once: a second one would reach an object that has
        // already been freed.
        if (kind != 1 || released.exchange(true)) return;
        expert->Release();
    });
    ASSERT_EQ(expert->Initialize(), S_OK);
    IwzSysEnumStringList* names = nullptr;
    ASSERT_EQ(expert->SearchForItemNames(&names), S_FALSE);
    names->Release();
    ASSERT_EQ(plugPlay->RegisterNotificationCallback(&callback), S_OK);
    AddBoard("model-release", 2);
    ASSERT_TRUE(Eventually([&] { return released.load(); }));
    // The clean-up goes on after the callback has returned, so both thread names have to disappear
    // before the cache file is read.
    EXPECT_TRUE(Eventually([] {
        const auto threads = ThreadNames();
        return threads.count("KEL-VORN System") == 0 && threads.count("KEL-VORN Stop") == 0;
    }));
    // The hand-off wrote the cache file with the board the model had added.
    kelsim::tBoardInfo info;
    std::string error;
    ASSERT_TRUE(kelsim::cSimSystem(Root()).FindBoard("model-release", info, error)) << error;
    char serial[32];
    // The file holds the serial number in lower-case hexadecimal without leading zeros, unlike the
    // item name: 0x1A2B is written as 1a2b there.
    std::snprintf(serial, sizeof serial, "<serial>%x</serial>", info.serialNumber);
    EXPECT_NE(ReadCache().find(serial), std::string::npos) << ReadCache();
    EXPECT_EQ(callback.Count(), 1);
}

// A forced port rename to another port's name swaps the two in the hardware
// configuration: a refresh reads the swapped names back through the API.
TEST_F(Model, ForcedPortRenameSwapsThePortsInTheStore) {
    AddBoard("model-rename", 2);
    void* created = nullptr;
    ASSERT_EQ(kelvornsae::CwzSysVorn::Create(&created), S_OK);
    auto* expert = static_cast<IwzSysExpert2*>(created);
    // The cast to the implementing class gives access to the model behind the interface. The
    // reference is valid only until the expert's last release.
    cVornSystem& model = static_cast<kelvornsae::CwzSysVorn*>(expert)->System();
    ASSERT_EQ(expert->Initialize(), S_OK);
    // Copies the interface names of all ports under the mutex, so the comparison can be made
    // without holding it.
    const auto names = [&] {
        std::lock_guard<std::recursive_mutex> lock(model.DeviceListMutex());
        std::vector<std::wstring> found;
        for (const auto& device : model.Devices())
            for (uint32_t i = 0; i < device->PortCount(); ++i) found.push_back(device->Port(i).interfaceName);
        return found;
    };
    // Asks for two refreshes in turn. One already under way when the first request is made may
    // have read the old names and still raise the count; the refresh awaited in the second round
    // started later.
    const auto refreshed = [&] {
        for (int round = 0; round < 2; ++round) {
            const uint32_t before = model.RefreshCount();
            model.RequestRefresh();
            // Waits at most 500 times 10 ms, about five seconds a round. After that the names are
            // returned as they are, and the caller's comparison decides.
            for (int i = 0; i < 500 && model.RefreshCount() == before; ++i) std::this_thread::sleep_for(10ms);
        }
        return names();
    };
    const std::vector<std::wstring> before = refreshed();
    ASSERT_EQ(before.size(), 2u);
    std::vector<std::wstring> items;
    {
        std::lock_guard<std::recursive_mutex> lock(model.DeviceListMutex());
        const auto& device = *model.Devices().front();
        // Copied while the mutex is held, because a refresh may change the port records later.
        items = {device.Port(0).itemName, device.Port(1).itemName};
    }
    int32_t conflict = 0;
    wchar_t* other = nullptr;
    // Not forced: the name is taken, so the call fails, sets the conflict mark and names the item
    // that holds it.
    EXPECT_EQ(expert->RenameAlias(items[0].c_str(), before[1].c_str(), 0, &conflict, &other), 0x8004037B);
    EXPECT_EQ(conflict, 1);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(std::wstring(other), items[1]);
    kel::vbx::WideBufferFree(other);
    // The refused rename must not have changed anything in the hardware configuration.
    EXPECT_EQ(refreshed(), before);

    other = nullptr;
    // Forced: the call succeeds but still reports the conflict and the other item, whose text the
    // caller frees again.
    EXPECT_EQ(expert->RenameAlias(items[0].c_str(), before[1].c_str(), 1, &conflict, &other), S_OK);
    EXPECT_EQ(conflict, 1);
    kel::vbx::WideBufferFree(other);
    EXPECT_EQ(refreshed(), (std::vector<std::wstring>{before[1], before[0]}));
    expert->Finalize();
    expert->Release();
}

// The self test through the real API on a simulated board: it passes; a
// failing progress call gives its status with the API's text as the message.
TEST_F(Model, SelfTestOfASimulatedBoard) {
    AddBoard("model-selftest", 1);
    void* created = nullptr;
    ASSERT_EQ(kelvornsae::CwzSysVorn::Create(&created), S_OK);
    auto* expert = static_cast<IwzSysExpert2*>(created);
    IwzSysExpertDiagnostic* diagnostic = nullptr;
    ASSERT_EQ(expert->QueryInterface(IID_IwzSysExpertDiagnostic, reinterpret_cast<void**>(&diagnostic)), S_OK);
    ASSERT_EQ(expert->Initialize(), S_OK);
    IwzSysEnumStringList* names = nullptr;
    // S_OK where an empty model gives S_FALSE, so this also shows that the initial load has found
    // the board.
    ASSERT_EQ(expert->SearchForItemNames(&names), S_OK);
    wchar_t* first = nullptr;
    // The first name is the device itself. The count of fetched names may be left out when a
    // single one is asked for.
    ASSERT_EQ(names->Next(1, &first, nullptr), S_OK);
    names->Release();
    const std::wstring device = first;
    kel::vbx::WideBufferFree(first);

    wchar_t* message = nullptr;
    EXPECT_EQ(diagnostic->DiagnosticSelfTest(device.c_str(), 0, &message), S_OK);
    // A passed test allocates no message, so there is nothing to free before the pointer is used
    // again.
    EXPECT_EQ(message, nullptr);

    kelsim::tFaultParams fault;
    fault.errorCode = kelvornErrBadArgument;
    // The fault is used up by one request, and it is set only now so that the first run above
    // could pass.
    fault.errorCount = 1;
    fault.errorRequest = 34;  // the progress request
    std::string error;
    ASSERT_TRUE(kelsim::cSimSystem(Root()).SetFaults("model-selftest", fault, error)) << error;
    const HRESULT failed = diagnostic->DiagnosticSelfTest(device.c_str(), 0, &message);
    EXPECT_LT(failed, 0);
    ASSERT_NE(message, nullptr);
    char text[1024] = {};
    // The expected text is obtained from the API for the same status, so the test does not depend
    // on its wording.
    kelvornsae::BusApi().qvStatusToString(failed, sizeof text, text);
    // Widens each byte to one character, which is correct for plain ASCII text.
    EXPECT_EQ(std::wstring(message), std::wstring(text, text + std::strlen(text)));
    kel::vbx::WideBufferFree(message);
    diagnostic->Release();
    expert->Finalize();
    expert->Release();
}

// What the expert writes reaches an Ethernet board: each setting, read back
// through the API and shown by the simulator with the LED; the reset
// arrives as a request.
TEST_F(Model, SettingsAndResetReachAnEthernetBoard) {
    kelsim::cSimSystem system(Root());
    kelsim::ae::tAeBoardSetup setup;
    setup.name = "model-enet";
    setup.ports = 2;
    std::string created;
    std::string error;
    ASSERT_TRUE(kelsim::ae::CreateAeBoard(system, setup, created, error)) << error;
    // Records the name the simulator reports for the created board, which TearDown and the later
    // lookups need.
    boards_.push_back(created);
    void* made = nullptr;
    ASSERT_EQ(kelvornsae::CwzSysVorn::Create(&made), S_OK);
    auto* expert = static_cast<IwzSysExpert2*>(made);
    IwzSysExpertDiagnostic* diagnostic = nullptr;
    ASSERT_EQ(expert->QueryInterface(IID_IwzSysExpertDiagnostic, reinterpret_cast<void**>(&diagnostic)), S_OK);
    ASSERT_EQ(expert->Initialize(), S_OK);
    cVornSystem& model = static_cast<kelvornsae::CwzSysVorn*>(expert)->System();
    EXPECT_EQ(model.GetItemNames().size(), 3u);  // after the initial load
    std::wstring device, port;
    {
        std::lock_guard<std::recursive_mutex> lock(model.DeviceListMutex());
        ASSERT_EQ(model.Devices().size(), 1u);
        device = model.Devices().front()->ItemName();
        // Port indexes start at 0, so this is the second port. It corresponds to interfaces[1] and
        // to "port 1" in the simulator's text below.
        port = model.Devices().front()->Port(1).itemName;
    }

    // Each setting with the value the board then holds (the link speed
    // setting 2 is 1000 Mbit/s).
    const struct {
        // Tag and value are what the expert is given; board is what the API reads back. They
        // differ only for 0xA017000, where 2 selects 1000.
        uint32_t tag;
        uint32_t value;
        uint32_t board;
    } settings[] = {{0xA00F000, 1, 1}, {0xA010000, 2, 2}, {0xA017000, 2, 1000},
                    {0xA01A000, 3, 3}, {0xA020000, 1, 1}, {0xA021000, 1, 1}};
    IwzSysPropertyBag4* bag = nullptr;
    ASSERT_EQ(expert->GetPropertiesOfItem(port.c_str(), &bag), S_OK);
    IwzSysPropertyBag4* changed = nullptr;
    // The changes are made on a copy, so the bag the expert returned can be released at once.
    ASSERT_EQ(bag->Clone(&changed), S_OK);
    bag->Release();
    for (const auto& setting : settings) ASSERT_EQ(changed->SetUInt(setting.tag, setting.value), S_OK);
    // Kept out of the table because it is not read back as a property below; its effect is looked
    // for as led=1 in the simulator's text.
    ASSERT_EQ(changed->SetUInt(0xA00B000, 1), S_OK);
    IwzSysEnumPropertyTag* accepted = nullptr;
    EXPECT_EQ(expert->ValidatePropertyChanges(port.c_str(), changed, &accepted), S_OK);
    // Validation returns a list of tags that the caller has to release even if it does not read
    // it.
    accepted->Release();
    int context = 0;
    EXPECT_EQ(expert->PersistPropertyChanges(port.c_str(), changed, &context), S_OK);
    changed->Release();

    kelsim::tBoardInfo info;
    ASSERT_TRUE(system.FindBoard(created, info, error)) << error;
    {
        // A session of the test's own, closed at the end of this block, before the simulator is
        // asked and the device is reset.
        kelvornsae::tSystemSession session;
        const uint32_t ref = session.FindDeviceBySerial(info.serialNumber);
        // Room for one reference per port; the board was created with two.
        uint32_t interfaces[2] = {};
        ASSERT_EQ(kelvornsae::BusApi().qvGetProperty(ref, 0x06120008, sizeof interfaces, interfaces), 0);
        // In the same order as settings: entry i here is the property that entry i there has
        // written, so both lists have to be changed together.
        const uint32_t properties[] = {0x0013FFFE, 0x0013FFFD, 0x0013FFF7, 0x0013FFF3, 0x0013FFF5, 0x0013FFEF};
        for (size_t i = 0; i < std::size(properties); ++i) {
            uint32_t value = 0;
            EXPECT_EQ(kelvornsae::BusApi().qvGetProperty(interfaces[1], properties[i], sizeof value, &value), 0);
            EXPECT_EQ(value, settings[i].board) << std::hex << properties[i];
        }
    }
    const auto shown = [&] {
        char* text = nullptr;
        size_t size = 0;
        // The stream allocates the buffer and sets text and size reliably only when it is closed.
        // They are therefore read after fclose, and the buffer is freed by hand.
        FILE* out = open_memstream(&text, &size);
        EXPECT_TRUE(kelsim::ae::ShowAeBoard(system, created, out, error)) << error;
        std::fclose(out);
        const std::string all(text, size);
        std::free(text);
        return all;
    };
    const std::string afterPersist = shown();
    EXPECT_NE(afterPersist.find("port 1 "), std::string::npos) << afterPersist;
    // The first three board values of the table, 1, 2 and 1000. The closing comma keeps 1000 from
    // matching the start of a longer number and leaves the rest open.
    EXPECT_NE(afterPersist.find("led=1 settings=1,2,1000,"), std::string::npos) << afterPersist;
    // The starting value for the reset check: the counter goes from 0 here to 1 after the call
    // below, so storing the settings did not reset the board.
    EXPECT_NE(afterPersist.find("resets=0"), std::string::npos) << afterPersist;

    EXPECT_EQ(diagnostic->PerformDeviceReset(device.c_str(), 0), S_OK);
    EXPECT_NE(shown().find("resets=1"), std::string::npos) << shown();
    diagnostic->Release();
    expert->Finalize();
    expert->Release();
}

}  // namespace
