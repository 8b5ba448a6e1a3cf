// Scenarios of the driver manager's API object: entry points, plug-in
// configurations and loading the plug-ins.
#include "tests/drivermanager/scenarios/child/ScenarioSupport.h"

namespace dmscenario {
namespace {

// A well-formed interface object that the driver manager never handed out. Version 6 and constant
// 1 are also what the plug-in services object answers further down, and both release calls still
// have to refuse this one.
class cForeignObject final : public iEnsIF {
public:
    uint32_t GetVersion() const override { return 6; }
    uint32_t GetConstant() const override { return 1; }
};

// Works on the raw entry points where it needs arguments that AcquireDm does not offer, such as
// another version or a preset output place.
TEST(Scenario, EntryPointsHandOutTheOneApiObject) {
    const tDmLibrary& lib = DmLibrary();
    ASSERT_NE(lib.acquire, nullptr);
    iDm2ApiIF* first = AcquireDm();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetVersion(), 5u);
    EXPECT_EQ(first->GetConstant(), 1u);

    // Giving the object back does not end it: the next acquisition answers the same address, so
    // there is one object for the process rather than one for each acquisition.
    cEnsStatus release;
    lib.release(first, &release);
    EXPECT_TRUE(release.IsEmpty());
    EXPECT_EQ(AcquireDm(), first);

    // Another version: internal error, the place left as it was.
    int sentinel = 0;
    // The place starts with a known address that is not null, so a refused call that cleared it
    // would be noticed as well as one that stored an object.
    void* place = &sentinel;
    cEnsStatus wrongVersion;
    lib.acquire(4, 0, nullptr, &place, &wrongVersion);
    EXPECT_EQ(wrongVersion.GetKind(), cEnsStatus::kKindInternal);
    EXPECT_EQ(wrongVersion.GetComponent(), 3u);
    EXPECT_EQ(place, &sentinel);

    // Each refusal gets a fresh status, so an error left by one call cannot pass for the result of
    // the next.
    cForeignObject foreign;
    cEnsStatus foreignRelease;
    lib.release(&foreign, &foreignRelease);
    EXPECT_EQ(foreignRelease.GetKind(), cEnsStatus::kKindInternal);
    cEnsStatus nullRelease;
    lib.release(nullptr, &nullRelease);
    EXPECT_EQ(nullRelease.GetKind(), cEnsStatus::kKindInternal);
}

TEST(Scenario, RegisteringAModuleAgainUpdatesItsConfigurationOnly) {
    iDm2ApiIF* dm = AcquireDm();
    ASSERT_NE(dm, nullptr);
    // Nothing is loaded before the first registration. Registering one configuration then maps all
    // three hardware managers, as the checks after the call show.
    EXPECT_FALSE(IsMapped(kCanLin));
    cEnsStatus status;
    iDmConfig config = MakeConfig(kModulePlugIn, 1, "/firmware/first");
    // -2 is neither a valid index nor the -1 of a refused registration, so reading 0 afterwards
    // proves that the call wrote the index.
    int32_t index = -2;
    dm->RegisterConfig(&config, &index, &status);
    ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(IsMapped(kCanLin));
    EXPECT_TRUE(IsMapped(kFlexRay));
    EXPECT_TRUE(IsMapped(kAe));
    // The caller's descriptor may change once registered.
    std::strcpy(config.folder, "/overwritten");

    // The module id is what identifies an entry: the same id answers index 0 again instead of
    // taking index 1, though flag and folder differ.
    EXPECT_EQ(Register(dm, kModulePlugIn, 0, "/firmware/second", &status), 0);
    ASSERT_TRUE(status.IsEmpty());

    // The port lookup now carries the new flag, and the managers keep the
    // folder they were loaded with.
    iEnsIF* plugIn = nullptr;
    // The plug-in has to be loaded first, because ServicesOf reads the services pointer out of the
    // plug-in's control block and answers null without it.
    dm->GetPlugInInterface(0, &plugIn, &status);
    ASSERT_TRUE(status.IsEmpty());
    iDm2PlugInIF* services = ServicesOf(kPlugInFile);
    ASSERT_NE(services, nullptr);
    iDevPortEnsIF* port = nullptr;
    cEnsStatus lookup;
    // The lookup is expected to fail, since no manager was told of a port. It is made for the
    // arguments the managers record: neither number passed is 0, so the recorded flag 0 comes from
    // the second registration, which replaced the 1 of the first.
    services->GetDevicePortInterfaceForConfig(1, 1, &port, &lookup);
    EXPECT_EQ(lookup.GetCode(), kelvornErrInterfaceNotFound);
    dmtest::tHwmControl* canLin = Hwm(kCanLin);
    ASSERT_NE(canLin, nullptr);
    EXPECT_EQ(canLin->lastConfigurationFlag, 0u);
    EXPECT_STREQ(canLin->lastFolder, "/firmware/first");
    dm->ReleasePlugInInterface(plugIn, &status);

    // Registered twice but loaded once: one removal closes the managers.
    dm->RemoveConfig(0, &status);
    EXPECT_FALSE(IsMapped(kCanLin));
    EXPECT_FALSE(IsMapped(kAe));
    EXPECT_TRUE(status.IsEmpty());
}

TEST(Scenario, AFourthConfigurationIsRefusedAndTheManagersCloseWithTheLastRemoval) {
    iDm2ApiIF* dm = AcquireDm();
    ASSERT_NE(dm, nullptr);
    cEnsStatus status;
    // Three different modules fill the indexes 0, 1 and 2. They share one status, so the single
    // check below covers all three registrations.
    EXPECT_EQ(Register(dm, kModulePlugIn, 1, "", &status), 0);
    EXPECT_EQ(Register(dm, kModulePlugInAe, 0, "", &status), 1);
    EXPECT_EQ(Register(dm, kModuleHwmFlexRay, 0, "", &status), 2);
    ASSERT_TRUE(status.IsEmpty());

    // The refusal goes into its own status, which keeps the shared one empty for the calls that
    // follow.
    cEnsStatus fourth;
    EXPECT_EQ(Register(dm, kModuleHwmAe, 0, "", &fourth), -1);
    EXPECT_EQ(fourth.GetKind(), cEnsStatus::kKindInternal);

    // The first three stay usable.
    iEnsIF* plugIn = nullptr;
    // Index 1 belongs to kModulePlugInAe. The object handed out carries its configuration index in
    // a word at a fixed offset, so ConfigIndexWord has to read 1 here.
    dm->GetPlugInInterface(1, &plugIn, &status);
    ASSERT_TRUE(status.IsEmpty());
    EXPECT_EQ(plugIn->GetConstant(), 7u);
    EXPECT_EQ(ConfigIndexWord(plugIn), 1u);
    dm->ReleasePlugInInterface(plugIn, &status);

    // Unknown indexes are ignored without a word.
    for (int32_t index : {-1, 3, 7}) dm->RemoveConfig(index, &status);
    EXPECT_TRUE(status.IsEmpty());

    // After these two removals only index 2 is left. It names the FlexRay manager module, yet the
    // CAN manager stays mapped too: the managers are kept or closed together.
    dm->RemoveConfig(0, &status);
    dm->RemoveConfig(1, &status);
    EXPECT_TRUE(IsMapped(kCanLin));
    dm->RemoveConfig(2, &status);
    EXPECT_FALSE(IsMapped(kCanLin));
    EXPECT_FALSE(IsMapped(kFlexRay));
    EXPECT_TRUE(status.IsEmpty());
}

TEST(Scenario, PlugInLoadCountsAndTheAcquireHandshake) {
    iDm2ApiIF* dm = AcquireDm();
    ASSERT_NE(dm, nullptr);
    cEnsStatus status;
    const int32_t index = Register(dm, kModulePlugIn, 1, "/fw", &status);
    ASSERT_EQ(index, 0);

    iEnsIF* first = nullptr;
    iEnsIF* second = nullptr;
    // Both acquisitions answer the same object, but the plug-in's own acquire function is called
    // each time, which is why its counter reads 2 below.
    dm->GetPlugInInterface(index, &first, &status);
    dm->GetPlugInInterface(index, &second, &status);
    ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->GetVersion(), 1u);
    EXPECT_EQ(ConfigIndexWord(first), 0u);
    EXPECT_TRUE(IsMapped(kPlugInFile));

    // The plug-in was handed the address of a word holding the services object.
    dmtest::tPlugInControl* control = PlugIn(kPlugInFile);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->acquires, 2u);
    EXPECT_EQ(control->lastVersion, 1u);
    EXPECT_EQ(control->lastDescriptorSize, 8u);
    auto* services = static_cast<iDm2PlugInIF*>(control->services);
    ASSERT_NE(services, nullptr);
    EXPECT_EQ(services->GetVersion(), 6u);
    EXPECT_EQ(services->GetConstant(), 1u);

    // Through it the plug-in keeps its sessions in the handle table.
    cPortlessSession session;
    uint32_t handle = 0;
    ASSERT_TRUE(services->RegisterSession(nullptr, &session, &handle, &status));
    EXPECT_EQ(handle, 1u);
    iDmSessionIF* found = nullptr;
    ASSERT_TRUE(services->LookupSession(handle, &found, &status, true, kSessionLockArgument));
    EXPECT_EQ(found, &session);
    EXPECT_EQ(services->GetSessionUseCount(handle, &status), 1);
    EXPECT_FALSE(services->ReleaseSession(handle, &status, true));
    iDmSessionIF* removed = nullptr;
    EXPECT_TRUE(services->UnregisterSession(handle, &removed, &status));
    EXPECT_EQ(removed, &session);
    EXPECT_TRUE(status.IsEmpty());

    // Two acquisitions need two releases before the library closes.
    dm->ReleasePlugInInterface(first, &status);
    // The counter is read between the two releases because the second one unmaps the library to
    // which the control block belongs.
    EXPECT_EQ(control->releases, 1u);
    EXPECT_TRUE(IsMapped(kPlugInFile));
    dm->ReleasePlugInInterface(second, &status);
    EXPECT_FALSE(IsMapped(kPlugInFile));
    EXPECT_TRUE(status.IsEmpty());

    // With the plug-in gone, neither null nor an unknown object can match a loaded one, and both
    // are reported as internal errors.
    cEnsStatus nullRelease;
    dm->ReleasePlugInInterface(nullptr, &nullRelease);
    EXPECT_EQ(nullRelease.GetKind(), cEnsStatus::kKindInternal);
    cForeignObject foreign;
    cEnsStatus foreignRelease;
    dm->ReleasePlugInInterface(&foreign, &foreignRelease);
    EXPECT_EQ(foreignRelease.GetKind(), cEnsStatus::kKindInternal);
}

TEST(Scenario, APlugInAnsweringAnotherVersionIsNotHandedOut) {
    iDm2ApiIF* dm = AcquireDm();
    ASSERT_NE(dm, nullptr);
    cEnsStatus status;
    const int32_t index = Register(dm, kModulePlugIn, 1, "", &status);
    // This accepted acquisition keeps the library mapped, which gives the test a control block to
    // change before the second attempt.
    iEnsIF* good = nullptr;
    dm->GetPlugInInterface(index, &good, &status);
    ASSERT_TRUE(status.IsEmpty());
    dmtest::tPlugInControl* control = PlugIn(kPlugInFile);
    ASSERT_NE(control, nullptr);

    // The driver manager asks plug-ins for version 1, so an object answering 2 has to be turned
    // down after the plug-in has already handed it out.
    control->answerVersion = 2;
    // Any address other than null will do here, as it is never used. It shows that a refusal
    // clears the place, unlike the library's acquire entry point, which leaves it as it was.
    iEnsIF* refused = reinterpret_cast<iEnsIF*>(&status);
    cEnsStatus wrong;
    dm->GetPlugInInterface(index, &refused, &wrong);
    EXPECT_EQ(wrong.GetKind(), cEnsStatus::kKindInternal);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(control->releases, 1u);  // the refused object was given back

    // The refused acquisition left no load behind: one release closes.
    control->answerVersion = 1;
    dm->ReleasePlugInInterface(good, &status);
    EXPECT_FALSE(IsMapped(kPlugInFile));
    EXPECT_TRUE(status.IsEmpty());
}

TEST(Scenario, AMissingPlugInIsNotLoadable) {
    iDm2ApiIF* dm = AcquireDm();
    ASSERT_NE(dm, nullptr);
    cEnsStatus status;
    const int32_t index = Register(dm, kModulePlugIn, 1, "", &status);
    // Registration succeeds although the plug-in file is absent, because the plug-in itself is
    // loaded only when its interface is asked for.
    ASSERT_EQ(index, 0);
    iEnsIF* plugIn = nullptr;
    cEnsStatus missing;
    dm->GetPlugInInterface(index, &plugIn, &missing);
    EXPECT_EQ(missing.GetCode(), kelvornErrModuleNotLoadable);
    EXPECT_EQ(plugIn, nullptr);

    // Only index 0 is registered: 1 is still free, 3 is past the three possible entries and -1 is
    // negative. All three give an internal error rather than the not-loadable code above, while
    // RemoveConfig ignores such indexes.
    for (int32_t bad : {1, 3, -1}) {
        cEnsStatus badIndex;
        dm->GetPlugInInterface(bad, &plugIn, &badIndex);
        EXPECT_EQ(badIndex.GetKind(), cEnsStatus::kKindInternal) << bad;
    }
}

TEST(Scenario, APlugInLackingEntryPointsIsAnInternalError) {
    iDm2ApiIF* dm = AcquireDm();
    ASSERT_NE(dm, nullptr);
    cEnsStatus status;
    const int32_t index = Register(dm, kModulePlugIn, 1, "", &status);
    // The failure comes later than registration here too, but differs from a missing file: the
    // library can be opened and its functions are not found, so the error is internal.
    ASSERT_EQ(index, 0);
    iEnsIF* plugIn = nullptr;
    cEnsStatus failed;
    dm->GetPlugInInterface(index, &plugIn, &failed);
    EXPECT_EQ(failed.GetKind(), cEnsStatus::kKindInternal);
    EXPECT_EQ(failed.GetComponent(), 3u);
    EXPECT_EQ(plugIn, nullptr);
    // The library opened for the attempt is closed again, so a failed load leaves no mapping
    // behind.
    EXPECT_FALSE(IsMapped(kPlugInFile));
}

}  // namespace
}  // namespace dmscenario
