// The system model over the scripted double of the public API: a refresh
// that fails part-way, and a write of this process read back.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/ensStatus/cEnsStatus.h"
#include "support/TestSupport.h"
#include "support/Wait.h"
#include "sysconfig/binding/BusApiBinding.h"
#include "sysconfig/device/cVornDevice.h"
#include "sysconfig/model/cVornSystem.h"

namespace {

using namespace std::chrono_literals;
using kelvornsae::cVornSystem;

// Every fixed path of the program lies below a temporary root.
keltest::TempDir& Root() {
    static keltest::TempDir root;
    return root;
}
const bool g_rooted = [] { return setenv("KELVORN_SYSROOT", Root().path().c_str(), 1) == 0; }();

class cNoAliases final : public kelvornsae::iConfigurationSession {
public:
    void ReassignMapping(uint32_t, uint32_t, uint32_t) override {}
    std::optional<std::string> GetAlias(uint32_t, uint32_t) override { return std::nullopt; }
    void SetAlias(uint32_t, uint32_t, const std::string&) override {}
};

// Every device has the alias the test last gave.
class cOneAlias final : public kelvornsae::iConfigurationSession {
public:
    void ReassignMapping(uint32_t, uint32_t, uint32_t) override {}
    std::optional<std::string> GetAlias(uint32_t, uint32_t) override {
        std::lock_guard<std::mutex> lock(mutex_);
        return alias_;
    }
    void SetAlias(uint32_t, uint32_t, const std::string& alias) override {
        std::lock_guard<std::mutex> lock(mutex_);
        alias_ = alias;
    }

private:
    std::mutex mutex_;
    std::string alias_ = "Before";
};

class ModelOverDouble : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(g_rooted);
        ASSERT_NE(dlopen(SYSCONFIG_DOUBLES "/busapi/libkelvorn.so.1", RTLD_NOW | RTLD_GLOBAL), nullptr) << dlerror();
        cEnsStatus status;
        ASSERT_TRUE(kelvornsae::LoadBusApi(status));
        script_ = Root().file("properties");
        setenv("KELVORN_DOUBLE_PROPERTIES", script_.c_str(), 1);
    }
    void TearDown() override { unsetenv("KELVORN_DOUBLE_PROPERTIES"); }

    // Three devices; the serial number of the third fails when asked.
    void Script(bool thirdSerialFails) {
        std::ofstream out(script_, std::ios::trunc);
        out << "0x1000001 0x06110002 u32 0x11 0x12 0x13\n"
            << "0x11 0x00120005 u32 0x101\n"
            << "0x12 0x00120005 u32 0x102\n";
        if (thirdSerialFails)
            out << "0x13 0x00120005 fail 0xBFF63001\n";
        else
            out << "0x13 0x00120005 u32 0x103\n";
    }
    static void Refresh(cVornSystem& model) {
        const uint32_t before = model.RefreshCount();
        model.RequestRefresh();
        for (int i = 0; i < 500 && model.RefreshCount() == before; ++i) std::this_thread::sleep_for(10ms);
        ASSERT_GT(model.RefreshCount(), before);
    }
    static std::vector<uint32_t> Generations(cVornSystem& model) {
        std::lock_guard<std::recursive_mutex> lock(model.DeviceListMutex());
        std::vector<uint32_t> generations;
        for (const auto& device : model.Devices()) generations.push_back(device->Generation());
        return generations;
    }

    std::string script_;
};

TEST_F(ModelOverDouble, SerialFailingOnTheThirdDeviceAdvancesNoGeneration) {
    Script(false);
    cVornSystem model(std::make_shared<cNoAliases>());
    model.Start();
    ASSERT_EQ(model.GetItemNames().size(), 3u);  // and the first refresh (generation 0)
    for (int i = 0; i < 500 && model.RefreshCount() == 0; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(model.RefreshCount(), 1u);
    Refresh(model);
    EXPECT_EQ(Generations(model), (std::vector<uint32_t>{1, 1, 1}));  // the second (generation 1)

    Script(true);
    Refresh(model);  // generation 2 for the first two, then the failure
    EXPECT_EQ(Generations(model), (std::vector<uint32_t>{2, 2, 1}));

    Script(false);
    Refresh(model);  // generation 2 again: the failed round did not count
    EXPECT_EQ(Generations(model), (std::vector<uint32_t>{2, 2, 2}));
}

TEST_F(ModelOverDouble, FailedInitialLoadLeavesNoOneWaiting) {
    {
        // The device list fails to read (its size is still answered).
        std::ofstream out(script_, std::ios::trunc);
        out << "0x1000001 0x06110002 fail 0xBFF63001\n"
            << "0x1000001 0x06110002 u32 0x11\n";
    }
    cVornSystem model(std::make_shared<cNoAliases>());
    model.Start();
    EXPECT_TRUE(model.GetItemNames().empty());
    model.RequestRefresh();
    // The failed refreshes do not stop the model: the next one finds the devices.
    Script(false);
    const auto records = [&] {
        std::lock_guard<std::recursive_mutex> lock(model.DeviceListMutex());
        return model.Devices().size();
    };
    for (int i = 0; i < 500 && records() != 3; ++i) {
        if (i % 20 == 0) model.RequestRefresh();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(model.GetItemNames().size(), 3u);
}

// A write of this process (here an alias) is read back by the next read
// of the records, also when no file's stamp tells of it: the cache file
// cannot be marked (its place is a folder) and the double keeps no stored
// configuration. Nothing else reads the records again meanwhile: no
// refresh is asked for, and no callback makes the model thread look.
TEST_F(ModelOverDouble, AWriteOfThisProcessIsReadBackWhenNoFileTellsOfIt) {
    namespace fs = std::filesystem;
    Script(false);
    auto session = std::make_shared<cOneAlias>();
    cVornSystem model(session);
    // The folders made here go again (the other tests run without them).
    struct tMade {
        fs::path outermost;
        ~tMade() { fs::remove_all(outermost); }
    } made{model.CachePath()};
    ASSERT_FALSE(fs::exists(made.outermost));
    while (!fs::exists(made.outermost.parent_path())) made.outermost = made.outermost.parent_path();
    ASSERT_TRUE(fs::create_directories(model.CachePath()));
    model.Start();
    ASSERT_EQ(model.GetItemNames().size(), 3u);
    ASSERT_TRUE(keltest::waitFor([&] { return model.RefreshCount() == 1; }));
    const auto alias = [&] {
        const auto lock = model.LockLoadedDevices();
        kelvornsae::cVornDevice* device = model.FindDeviceBySerial(0x101);
        return device ? device->Alias() : std::wstring(L"(no device)");
    };
    EXPECT_EQ(alias(), L"Before");
    session->SetAlias(0x101, 0, "After");
    model.ConfigurationWritten();
    EXPECT_EQ(alias(), L"After");
    model.Shutdown();
}

}  // namespace

