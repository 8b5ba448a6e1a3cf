// libkelvrnhc.so.2 as the hardware managers use it: loaded by path, its
// entry points resolved by name, ports registered and looked up through
// the interface of version 4.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "hwconfig/SysrootEnvironment.h"
#include "hwconfig/iHwConfigEnsIF.h"
#include "kelvornStatus.h"

namespace {

using hwconfigtest::SysrootEnvironment;
using kelvrnhc::iHwConfigEnsIF;

// Loads the built library at run time and uses it only through two entry points found by name and
// the interface object they hand out. SetUp clears the stored configuration, loads the library and
// resolves both functions; Acquire then fetches an interface for a test. Interfaces have to be
// released before TearDown unloads the library, because their code lives in it.
constexpr uint32_t kCan = 1;
constexpr uint32_t kLin = 3;

class HwConfigLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        SysrootEnvironment::ResetConfiguration();
        // RTLD_NOW resolves the library's undefined functions during loading, so a missing one
        // fails here with a dlerror text and not at a later call.
        library = ::dlopen(KELVRNHC_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
        ASSERT_NE(library, nullptr) << ::dlerror();
        // dlsym returns an untyped pointer, so the compiler cannot check that these function types
        // match the library's signatures.
        acquire = reinterpret_cast<tEnsAcquireInterfaceFn>(::dlsym(library, "KELVORN_EnsAcquireHwConfigInterface"));
        release = reinterpret_cast<tEnsReleaseInterfaceFn>(::dlsym(library, "KELVORN_EnsReleaseHwConfigInterface"));
        ASSERT_NE(acquire, nullptr);
        ASSERT_NE(release, nullptr);
    }
    void TearDown() override {
        // TearDown also runs after a failed ASSERT in SetUp, when the handle may still be null.
        if (library) ::dlclose(library);
        SysrootEnvironment::ResetConfiguration();
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The result may
    // therefore be null, and the caller has to check it.
    iHwConfigEnsIF* Acquire() {
        void* object = nullptr;
        cEnsStatus status;
        acquire(kelvrnhc::kHwConfigInterfaceVersion, 0, nullptr, &object, &status);
        EXPECT_TRUE(status.IsEmpty());
        return static_cast<iHwConfigEnsIF*>(object);
    }

    void* library = nullptr;
    tEnsAcquireInterfaceFn acquire = nullptr;
    tEnsReleaseInterfaceFn release = nullptr;
};

TEST_F(HwConfigLibraryTest, ExportsExactlyTheListedNames) {
    int exitStatus = -1;
    const std::string output =
        keltest::runCommand(std::string("nm -D --defined-only '") + KELVRNHC_LIBRARY + "'", &exitStatus);
    ASSERT_EQ(exitStatus, 0);
    std::set<std::string> exported;
    std::istringstream lines(output);
    // Each nm line has address, type and name. Undefined symbols have no address and would shift
    // the fields, which --defined-only prevents.
    for (std::string address, type, name; lines >> address >> type >> name;) exported.insert(name);
    std::set<std::string> listed;
    std::istringstream names(keltest::readFile(KELVRNHC_EXPORTS_FILE));
    for (std::string name; names >> name;) listed.insert(name);
    EXPECT_EQ(exported, listed);
    // Fixes the size of the list too, so a name added to both the library and the file still fails
    // here.
    EXPECT_EQ(listed.size(), 9u);
}

TEST_F(HwConfigLibraryTest, HardwareManagerProtocol) {
    iHwConfigEnsIF* store = Acquire();
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store->GetVersion(), 4u);

    // A CAN board with two ports and a LIN board with one; indices from 1.
    struct Port {
        uint32_t protocol, serial, index, number;
    };
    Port ports[] = {{kCan, 0xA1, 1, 0}, {kCan, 0xA1, 2, 0}, {kLin, 0xB2, 1, 0}};
    for (Port& port : ports) {
        cEnsStatus status;
        EXPECT_TRUE(store->RegisterPort(port.protocol, port.serial, port.index, &status));
        // The index comes before the serial number here, but after it in RegisterPort. Both are
        // uint32_t, so swapped arguments would compile.
        EXPECT_TRUE(store->GetPortNumber(port.index, port.serial, &port.number, &status));
        EXPECT_TRUE(status.IsEmpty());
    }
    EXPECT_EQ(ports[0].number, 1u);
    EXPECT_EQ(ports[1].number, 2u);
    // Numbers run separately for each protocol, so the LIN port starts at 1 again.
    EXPECT_EQ(ports[2].number, 1u);

    for (const Port& port : ports) {
        cEnsStatus status;
        uint32_t index = 0, serial = 0;
        EXPECT_TRUE(store->LookupPort(port.protocol, port.number, &index, &serial, &status));
        EXPECT_EQ(index, port.index);
        EXPECT_EQ(serial, port.serial);
    }

    // An interface that is not configured.
    cEnsStatus notConfigured;
    uint32_t index = 0, serial = 0;
    // Only CAN 1 and 2 were given out, so 3 is the first CAN number without a port.
    EXPECT_FALSE(store->LookupPort(kCan, 3, &index, &serial, &notConfigured));
    EXPECT_EQ(notConfigured.GetCode(), kelvornErrInterfaceNotFound);
    EXPECT_EQ(notConfigured.GetComponent(), 10u);

    // Registering again changes nothing; a second manager sees the same numbers.
    const std::string before = keltest::readFile(SysrootEnvironment::ConfigurationFile());
    cEnsStatus again;
    EXPECT_TRUE(store->RegisterPort(kCan, 0xA1, 2, &again));
    // A write would advance the magnum in the file, so equal text also shows that nothing was
    // rewritten.
    EXPECT_EQ(keltest::readFile(SysrootEnvironment::ConfigurationFile()), before);
    iHwConfigEnsIF* second = Acquire();
    cEnsStatus status;
    uint32_t number = 0;
    EXPECT_TRUE(second->GetPortNumber(2, 0xA1, &number, &status));
    EXPECT_EQ(number, 2u);

    release(store, &status);
    release(second, &status);
    EXPECT_TRUE(status.IsEmpty());
    // Two acquires have been matched by two releases. A third has nothing left to release and is
    // reported through the status.
    release(store, &status);
    EXPECT_EQ(status.GetCode(), kelvornErrInvalidReference);
}

}  // namespace
