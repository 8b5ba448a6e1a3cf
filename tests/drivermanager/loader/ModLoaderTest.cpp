// The module loader against the test modules, opened by absolute path:
// load counts, forced unload, missing entry points, and whether the module
// is mapped into the process afterwards.
#include <dlfcn.h>

#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "drivermanager/ModuleTable.h"
#include "drivermanager/cModLoader.h"
#include "kelvornStatus.h"
#include "tests/drivermanager/modules/TestModuleControl.h"

namespace {

using nVORNDM120::cModLoader;
using nVORNDM120::cModLoaderBase;

// Opens real shared objects through the loader and compares what it reports (status, load count,
// open flag) with what the process has mapped. Each test builds its own loader, passes Init a path
// and two entry-point names, and checks the result; PlugInControl reads the counters inside the
// loaded plug-in. All tests here can share one process, where a module is mapped once however many
// handles refer to it. A test that opens the good plug-in therefore has to unload it, or later
// checks that it is not mapped would fail.
const std::string kModules = KEL_DM_TEST_MODULES_DIR;
const std::string kGoodPlugIn = kModules + "/full/libkelvrnpi.so.1";
// The test plug-in exports both functions with a KELVORN_ prefix, which the names given to Init
// leave out.
const char* const kAcquire = "EnsAcquirePlugInInterface";
const char* const kRelease = "EnsReleasePlugInInterface";

// Matches the path against the end of each maps line, where the kernel prints the file name. The
// kernel prints the resolved name, so a path that goes through a symbolic link would not match.
bool IsMapped(const std::string& path) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // The length check comes first because the unsigned subtraction would wrap on a line
        // shorter than the path, and compare would then throw.
        if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0) {
            return true;
        }
    }
    return false;
}

// RTLD_NOLOAD yields a handle only for a module already in the process, so this never loads one
// itself. The result is null if the module is absent or lacks the symbol, and the pointer is
// usable only until the module is unloaded.
dmtest::tPlugInControl* PlugInControl(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return nullptr;
    auto get = reinterpret_cast<dmtest::tPlugInControl* (*)()>(dlsym(handle, dmtest::kControlSymbol));
    // Drops just the reference taken above; the loader's own reference keeps the code mapped for
    // the call to get below.
    dlclose(handle);
    return get != nullptr ? get() : nullptr;
}

TEST(ModLoader, InitTwiceOpensOnceAndClosesAfterTheSecondUnload) {
    ASSERT_FALSE(IsMapped(kGoodPlugIn));
    cModLoaderBase loader;
    cEnsStatus status;
    loader.Init(kGoodPlugIn.c_str(), kAcquire, kRelease, &status);
    loader.Init(kGoodPlugIn.c_str(), kAcquire, kRelease, &status);
    ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
    EXPECT_EQ(loader.GetLoadCount(), 2u);
    EXPECT_TRUE(IsMapped(kGoodPlugIn));

    // The return value tells whether the module is now closed: the count goes from 2 to 1 here,
    // and from 1 to 0 on the next call.
    EXPECT_FALSE(loader.Unload(&status, false));
    EXPECT_TRUE(IsMapped(kGoodPlugIn));
    EXPECT_TRUE(loader.Unload(&status, false));
    EXPECT_EQ(loader.GetLoadCount(), 0u);
    EXPECT_FALSE(loader.IsOpen());
    EXPECT_FALSE(IsMapped(kGoodPlugIn));
    EXPECT_TRUE(status.IsEmpty());
}

TEST(ModLoader, ForcedUnloadClosesWhateverTheCount) {
    cModLoaderBase loader;
    cEnsStatus status;
    for (int i = 0; i < 3; ++i) loader.Init(kGoodPlugIn.c_str(), kAcquire, kRelease, &status);
    ASSERT_EQ(loader.GetLoadCount(), 3u);
    EXPECT_TRUE(loader.Unload(&status, true));
    EXPECT_EQ(loader.GetLoadCount(), 0u);
    // Had each of the three Init calls kept a dlopen reference, a single dlclose would leave the
    // module mapped.
    EXPECT_FALSE(IsMapped(kGoodPlugIn));
}

TEST(ModLoader, UnloadOfANeverOpenedLoaderAnswersClosed) {
    cModLoaderBase loader;
    cEnsStatus status;
    // True means "is closed", not "was closed by this call", so a count already at zero is no
    // error.
    EXPECT_TRUE(loader.Unload(&status, false));
    EXPECT_TRUE(status.IsEmpty());
    EXPECT_EQ(loader.GetLoadCount(), 0u);
}

TEST(ModLoader, ModulesLackingAnEntryPointAreNotLoaded) {
    for (const char* variant : {"pi_acquire_only", "pi_none"}) {
        SCOPED_TRACE(variant);
        const std::string path = kModules + "/" + variant + "/libkelvrnpi.so.1";
        cModLoaderBase loader;
        cEnsStatus status;
        loader.Init(path.c_str(), kAcquire, kRelease, &status);
        EXPECT_TRUE(status.IsFatal());
        EXPECT_EQ(status.GetKind(), cEnsStatus::kKindInternal);
        EXPECT_EQ(status.GetComponent(), 3u);
        EXPECT_EQ(loader.GetLoadCount(), 0u);
        EXPECT_FALSE(loader.IsOpen());
        // Symbols can be looked up only after the module is opened, so this shows that the failing
        // Init closed it again.
        EXPECT_FALSE(IsMapped(path));
        // The loader remembers the failure; Unload reports it and closes nothing.
        cEnsStatus unloadStatus;
        EXPECT_TRUE(loader.Unload(&unloadStatus, false));
        EXPECT_EQ(unloadStatus, status);
    }
}

TEST(ModLoader, UnopenablePathsAreModuleNotLoadable) {
    const std::string missing = kModules + "/full/libmissing.so.1";
    const std::string notALibrary = std::string(KEL_SOURCE_DIR) + "/drivermanager/exports.txt";
    // dlopen on a null name returns the main program instead of failing, so that case cannot rely
    // on a dlopen error. The cast gives all four list elements one type.
    for (const char* path : {static_cast<const char*>(nullptr), "", missing.c_str(), notALibrary.c_str()}) {
        SCOPED_TRACE(path != nullptr ? path : "(null)");
        cModLoaderBase loader;
        cEnsStatus status;
        loader.Init(path, kAcquire, kRelease, &status);
        EXPECT_EQ(status.GetCode(), kelvornErrModuleNotLoadable);
        EXPECT_EQ(status.GetKind(), cEnsStatus::kKindUser);
        EXPECT_EQ(loader.GetLoaderStatus(), status);
        EXPECT_FALSE(loader.IsOpen());
    }
}

TEST(ModLoader, ALaterInitStartsFromAClearedLoaderStatus) {
    cModLoaderBase loader;
    cEnsStatus failed;
    loader.Init("libkelvrn-no-such-module.so.1", kAcquire, kRelease, &failed);
    ASSERT_EQ(failed.GetCode(), kelvornErrModuleNotLoadable);

    // A fresh status is needed, since Init does nothing when handed one that already holds an
    // error.
    cEnsStatus status;
    loader.Init(kGoodPlugIn.c_str(), kAcquire, kRelease, &status);
    EXPECT_TRUE(status.IsEmpty());
    EXPECT_TRUE(loader.GetLoaderStatus().IsEmpty());
    EXPECT_EQ(loader.GetLoadCount(), 1u);
    EXPECT_TRUE(loader.Unload(&status, false));
}

TEST(ModLoader, InitDoesNothingOnAnErrorStatus) {
    cModLoaderBase loader;
    cEnsStatus status;
    status.SetError(7, 1, 1, kelvornErrInvalidReference);
    const cEnsStatus before = status;
    loader.Init(kGoodPlugIn.c_str(), kAcquire, kRelease, &status);
    EXPECT_EQ(status, before);
    EXPECT_FALSE(loader.IsOpen());
    EXPECT_FALSE(IsMapped(kGoodPlugIn));
}

TEST(ModLoader, AcquireAndReleaseReachTheEntryPointsOnlyWhileLoaded) {
    cModLoaderBase loader;
    int sentinel = 0;
    // Starts non-null so that the null check below proves the closed loader cleared it.
    void* object = &sentinel;
    cEnsStatus closedStatus;
    loader.AcquireInterface(1, 8, nullptr, &object, &closedStatus);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(closedStatus.GetCode(), kelvornErrModuleNotLoadable);

    cEnsStatus status;
    loader.Init(kGoodPlugIn.c_str(), kAcquire, kRelease, &status);
    ASSERT_TRUE(status.IsEmpty());
    dmtest::tPlugInControl* control = PlugInControl(kGoodPlugIn);
    ASSERT_NE(control, nullptr);
    // The descriptor is a single pointer. The plug-in reads through it and stores the value, so
    // finding &sentinel in services shows that the descriptor arrived intact.
    void* word = &sentinel;
    loader.AcquireInterface(1, sizeof word, &word, &object, &status);
    EXPECT_TRUE(status.IsEmpty());
    EXPECT_NE(object, nullptr);
    // An exact count works because a newly mapped module starts with a fresh control block.
    EXPECT_EQ(control->acquires, 1u);
    EXPECT_EQ(control->lastVersion, 1u);
    EXPECT_EQ(control->lastDescriptorSize, sizeof word);
    EXPECT_EQ(control->services, &sentinel);

    loader.ReleaseInterface(object, &status);
    EXPECT_EQ(control->releases, 1u);
    EXPECT_TRUE(loader.Unload(&status, false));

    // Closed: the release entry point is not reached any more.
    cEnsStatus afterClose;
    // The object lay inside the module that is now unmapped, so it must not be touched. Unlike an
    // acquire on a closed loader, this reports no error.
    loader.ReleaseInterface(object, &afterClose);
    EXPECT_TRUE(afterClose.IsEmpty());
}

struct tPathCase {
    int32_t moduleId;
    const char* folder;
    // The size told to BuildModulePath, which may not exceed the 64 bytes of the real buffer in
    // the test.
    size_t bufferSize;
    const char* expected;  // null: internal error
};

TEST(ModLoader, BuildModulePath) {
    const tPathCase cases[] = {
        {4, nullptr, 64, "libkelvrnpi.so.1"},
        {2, "", 64, "libkelvrnhm.so.1"},
        {5, "/opt/x/", 64, "/opt/x/libkelvrnhm_flexray.so.1"},
        {3, "/dir", 64, "/dirlibkelvrnhc.so.2"},  // no separator is added
        {7, nullptr, 64, "libkelvrnpiae.so.1"},
        {1, nullptr, 17, "libkelvrndm.so.1"},     // exactly fits with its NUL
        {1, nullptr, 16, nullptr},                // one byte short
        {0, nullptr, 64, nullptr},
        {8, nullptr, 64, nullptr},
        {-1, nullptr, 64, nullptr},
    };
    for (const tPathCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "module " << c.moduleId << " buffer " << c.bufferSize);
        char buffer[64];
        // The filler leaves no stray zero bytes, so the string comparison passes only if the
        // builder writes its own terminator. For module 1 that is 16 characters plus the NUL, 17
        // bytes.
        std::memset(buffer, 'x', sizeof buffer);
        cEnsStatus status;
        cModLoaderBase::BuildModulePath(c.moduleId, c.folder, buffer, c.bufferSize, &status);
        if (c.expected != nullptr) {
            EXPECT_TRUE(status.IsEmpty());
            EXPECT_STREQ(buffer, c.expected);
        } else {
            EXPECT_EQ(status.GetKind(), cEnsStatus::kKindInternal);
            EXPECT_EQ(status.GetComponent(), 3u);
        }
    }
}

TEST(ModLoader, ModuleLoaderKeepsItsModuleIdWhileOpen) {
    // Ends in a slash because the path builder joins folder and file name as they are.
    const std::string folder = kModules + "/full/";
    cModLoader loader;
    EXPECT_EQ(loader.GetModuleId(), -1);
    cEnsStatus status;
    loader.Init(nVORNDM120::kModulePlugIn, folder.c_str(), kAcquire, kRelease, &status);
    ASSERT_TRUE(status.IsEmpty());
    EXPECT_EQ(loader.GetModuleId(), 4);
    EXPECT_TRUE(IsMapped(kGoodPlugIn));
    EXPECT_TRUE(loader.Unload(&status, false));
    EXPECT_EQ(loader.GetModuleId(), -1);
    EXPECT_FALSE(IsMapped(kGoodPlugIn));

    cEnsStatus badId;
    loader.Init(0, folder.c_str(), kAcquire, kRelease, &badId);
    EXPECT_EQ(badId.GetKind(), cEnsStatus::kKindInternal);
    EXPECT_EQ(loader.GetModuleId(), -1);

    // Reuses the loader after the refused id, which shows that a failed Init does not block a
    // later one.
    cEnsStatus missing;
    loader.Init(nVORNDM120::kModuleHwmAe, folder.c_str(), "EnsAcquireHwmInterface", "EnsReleaseHwmInterface",
                &missing);
    EXPECT_TRUE(missing.IsEmpty());  // the full variant has it
    EXPECT_EQ(loader.GetModuleId(), 6);
    EXPECT_TRUE(loader.Unload(&missing, false));
}

}  // namespace
