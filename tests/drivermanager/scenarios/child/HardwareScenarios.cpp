// Scenarios of the hardware-manager registry: loading what is installed,
// port lookups with the rescan retry, giving ports back, and system sessions
// over the loaded managers.
#include "tests/drivermanager/scenarios/child/ScenarioSupport.h"

namespace dmscenario {
namespace {

// Registers the session plug-in, loads it and answers its services object.
iDm2PlugInIF* StartPlugIn(iDm2ApiIF* dm, const char* folder, iEnsIF** plugIn) {
    // Both calls share one status, so a single check covers registration and loading. The caller
    // receives the plug-in through the output argument and has to release it.
    cEnsStatus status;
    const int32_t index = Register(dm, kModulePlugIn, 1, folder, &status);
    dm->GetPlugInInterface(index, plugIn, &status);
    EXPECT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
    // The services pointer can be read only while the plug-in is loaded. On failure null is
    // answered, so that the caller's assertion ends the scenario.
    return status.IsEmpty() ? ServicesOf(kPlugInFile) : nullptr;
}

// Writes the rescan argument of each port request as one digit, oldest first: requests with 0, 0
// and 1 give "001". The loop also stops at the size of the log, as the request counter may go
// beyond it.
std::string RescanLog(const dmtest::tHwmControl* control) {
    std::string log;
    for (uint32_t i = 0; i < control->devicePortAcquires && i < sizeof control->rescanLog; ++i) {
        log += static_cast<char>('0' + control->rescanLog[i]);
    }
    return log;
}

TEST(Scenario, PortLookupAsksEachManagerInTurnAndRescansOnce) {
    iDm2ApiIF* dm = AcquireDm();
    ASSERT_NE(dm, nullptr);
    iEnsIF* plugIn = nullptr;
    iDm2PlugInIF* services = StartPlugIn(dm, "/opt/fw", &plugIn);
    ASSERT_NE(services, nullptr);
    dmtest::tHwmControl* canLin = Hwm(kCanLin);
    dmtest::tHwmControl* flexRay = Hwm(kFlexRay);
    dmtest::tHwmControl* ae = Hwm(kAe);
    ASSERT_TRUE(canLin != nullptr && flexRay != nullptr && ae != nullptr);

    // The second manager knows the port: found at the first attempt.
    flexRay->portProtocol = 2;
    flexRay->portNumber = 1;
    iDevPortEnsIF* port = nullptr;
    cEnsStatus status;
    // The numbers 2, 1 and 1 reach the manager as protocol, port number and configuration flag, as
    // the recorded values below confirm.
    services->GetDevicePortInterface(2, 1, 1, &port, &status);
    ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
    ASSERT_NE(port, nullptr);
    EXPECT_STREQ(port->GetDeviceInterfaceName(), "vornFlexrayDeviceInterface_ens");
    // The logs show the order of asking: CAN/LIN is asked once without success, FlexRay answers,
    // and the Ethernet manager is never reached. No rescan takes place, since the first round
    // found the port.
    EXPECT_EQ(RescanLog(canLin), "0");
    EXPECT_EQ(RescanLog(flexRay), "0");
    EXPECT_EQ(ae->devicePortAcquires, 0u);
    EXPECT_EQ(flexRay->lastDescriptorSize, 40u);
    EXPECT_EQ(flexRay->lastProtocol, 2u);
    EXPECT_EQ(flexRay->lastPortNumber, 1u);
    EXPECT_EQ(flexRay->lastConfigurationFlag, 1u);
    EXPECT_STREQ(flexRay->lastFolder, "/opt/fw");
    EXPECT_STREQ(flexRay->lastHwConfigModule, "libkelvrnhc.so.2");

    // A session bound to the port locks it through the lookup.
    cPortSession session;
    // The session names the port at registration and answers lock kind 0, so a lookup with locking
    // also locks the port and passes the lock argument on. ReleaseSession undoes that lock.
    uint32_t handle = 0;
    ASSERT_TRUE(services->RegisterSession(port, &session, &handle, &status));
    iDmSessionIF* found = nullptr;
    ASSERT_TRUE(services->LookupSession(handle, &found, &status, true, kSessionLockArgument));
    EXPECT_EQ(flexRay->portLocks, 1u);
    EXPECT_EQ(flexRay->lastLockArgument, kSessionLockArgument);
    services->ReleaseSession(handle, &status, true);
    EXPECT_EQ(flexRay->portUnlocks, 1u);
    services->UnregisterSession(handle, &found, &status);

    // The port goes back to the manager its type name names.
    services->ReleaseDevicePortInterface(port, &status);
    EXPECT_EQ(flexRay->devicePortReleases, 1u);
    EXPECT_EQ(canLin->devicePortReleases + ae->devicePortReleases, 0u);

    // Known only after a rescan: every manager asked, then again with rescan 1.
    ae->portProtocol = 6;
    ae->portNumber = 3;
    ae->portOnlyAfterRescan = true;
    services->GetDevicePortInterface(6, 3, 0, &port, &status);
    ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
    EXPECT_STREQ(port->GetDeviceInterfaceName(), "ae_ae");
    // The CAN/LIN log still holds the 0 of the earlier lookup; this one adds 0 for the first round
    // and 1 for the rescan, giving "001". The Ethernet manager was not asked before, so its log is
    // just "01".
    EXPECT_EQ(RescanLog(canLin), "001");
    EXPECT_EQ(RescanLog(ae), "01");
    services->ReleaseDevicePortInterface(port, &status);
    EXPECT_EQ(ae->devicePortReleases, 1u);
    EXPECT_TRUE(status.IsEmpty());
    dm->ReleasePlugInInterface(plugIn, &status);
}

TEST(Scenario, PortLookupFailures) {
    iDm2ApiIF* dm = AcquireDm();
    ASSERT_NE(dm, nullptr);
    iEnsIF* plugIn = nullptr;
    iDm2PlugInIF* services = StartPlugIn(dm, "", &plugIn);
    ASSERT_NE(services, nullptr);
    dmtest::tHwmControl* canLin = Hwm(kCanLin);
    dmtest::tHwmControl* flexRay = Hwm(kFlexRay);
    ASSERT_TRUE(canLin != nullptr && flexRay != nullptr);

    // Unknown everywhere, also after the rescan.
    iDevPortEnsIF* port = nullptr;
    cEnsStatus notFound;
    // No manager has been given a port yet, so both rounds run to their end before the lookup
    // reports that nothing was found.
    services->GetDevicePortInterface(1, 9, 1, &port, &notFound);
    EXPECT_EQ(notFound.GetCode(), kelvornErrInterfaceNotFound);
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(RescanLog(flexRay), "01");

    // Any other failure ends the lookup at that manager.
    canLin->devicePortFailure = kelvornErrInternal;
    // The earlier lookup has already raised this counter, so the test compares with the value
    // noted here instead of with 0.
    const uint32_t flexAsked = flexRay->devicePortAcquires;
    cEnsStatus failed;
    services->GetDevicePortInterface(1, 1, 1, &port, &failed);
    EXPECT_EQ(failed.GetCode(), kelvornErrInternal);
    EXPECT_EQ(flexRay->devicePortAcquires, flexAsked);

    // A device port of the wrong type is an internal error and goes back.
    canLin->devicePortFailure = 0;
    canLin->portProtocol = 1;
    canLin->portNumber = 1;
    canLin->devicePortType = 9;
    cEnsStatus wrongType;
    services->GetDevicePortInterface(1, 1, 1, &port, &wrongType);
    EXPECT_EQ(wrongType.GetKind(), cEnsStatus::kKindInternal);
    EXPECT_EQ(port, nullptr);
    // The caller gets null and could not return the port itself, so the lookup has to give it back
    // to the manager.
    EXPECT_EQ(canLin->devicePortReleases, 1u);

    // Nothing happens on a status that already holds an error.
    const uint32_t asked = canLin->devicePortAcquires;
    services->GetDevicePortInterface(1, 1, 1, &port, &wrongType);
    EXPECT_EQ(canLin->devicePortAcquires, asked);
    // The other statuses hold errors by now, so the release gets an empty one.
    cEnsStatus status;
    dm->ReleasePlugInInterface(plugIn, &status);
}

TEST(Scenario, OnlyTheEthernetManagerInstalled) {
    iDm2ApiIF* dm = AcquireDm();
    ASSERT_NE(dm, nullptr);
    iEnsIF* plugIn = nullptr;
    iDm2PlugInIF* services = StartPlugIn(dm, "", &plugIn);
    ASSERT_NE(services, nullptr);
    // Loading succeeds with two of the three managers absent: a manager that is not installed is
    // no error.
    EXPECT_TRUE(IsMapped(kAe));
    dmtest::tHwmControl* ae = Hwm(kAe);
    ASSERT_NE(ae, nullptr);

    iDevPortEnsIF* port = nullptr;
    cEnsStatus status;
    services->GetDevicePortInterface(1, 1, 1, &port, &status);
    EXPECT_EQ(status.GetCode(), kelvornErrInterfaceNotFound);
    // The rescan round also takes place with a single manager, which is asked once with 0 and once
    // with 1.
    EXPECT_EQ(RescanLog(ae), "01");
    cEnsStatus release;
    dm->ReleasePlugInInterface(plugIn, &release);
}

TEST(Scenario, WithoutHardwareManagersTheSystemHasNoPortsAndNoDevices) {
    iDm2ApiIF* dm = AcquireDm();
    ASSERT_NE(dm, nullptr);
    iEnsIF* plugIn = nullptr;
    iDm2PlugInIF* services = StartPlugIn(dm, "", &plugIn);
    ASSERT_NE(services, nullptr);

    iDevPortEnsIF* port = nullptr;
    cEnsStatus lookup;
    // With no manager to ask, the result is the same code as for an unknown port, so callers need
    // not tell the two cases apart.
    services->GetDevicePortInterface(1, 1, 1, &port, &lookup);
    EXPECT_EQ(lookup.GetCode(), kelvornErrInterfaceNotFound);

    iHwSystemEnsIF3* system = nullptr;
    cEnsStatus status;
    dm->OpenHwSystem(0, &system, &status);
    ASSERT_NE(system, nullptr);
    uint32_t ref = 0;
    system->CreateHwSysSession(&ref, &status);
    EXPECT_EQ(ref, 0x1000000u);
    // The count goes in as the room in the array and comes back as the number of references.
    // Starting from 8 shows that the 0 was really written.
    uint32_t count = 8;
    uint32_t refs[8];
    system->GetDeviceRef(ref, &count, refs, &status);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(status.IsEmpty());
    system->CloseHwSysSession(ref);
    dm->CloseHwSystem(system, &status);
    dm->ReleasePlugInInterface(plugIn, &status);
    EXPECT_TRUE(status.IsEmpty());
}

TEST(Scenario, SystemSessionsOverTheLoadedManagers) {
    iDm2ApiIF* dm = AcquireDm();
    ASSERT_NE(dm, nullptr);
    cEnsStatus status;
    // Registration alone loads the managers, so this scenario works on the system object without
    // acquiring the plug-in.
    ASSERT_EQ(Register(dm, kModulePlugIn, 1, "/fw", &status), 0);
    dmtest::tHwmControl* canLin = Hwm(kCanLin);
    dmtest::tHwmControl* flexRay = Hwm(kFlexRay);
    dmtest::tHwmControl* ae = Hwm(kAe);
    ASSERT_TRUE(canLin != nullptr && flexRay != nullptr && ae != nullptr);
    // The counts are set before a session is created, because that is when the managers are asked
    // for their system information.
    canLin->deviceCount = 2;
    canLin->portCount = 2;
    flexRay->deviceCount = 1;

    iHwSystemEnsIF3* system = nullptr;
    dm->OpenHwSystem(0, &system, &status);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->GetVersion(), 9u);
    uint32_t sys = 0;
    system->CreateHwSysSession(&sys, &status);
    ASSERT_EQ(sys, 0x1000000u);
    EXPECT_STREQ(canLin->lastFolder, "/fw");

    uint32_t refs[8] = {};
    uint32_t count = 8;
    system->GetDeviceRef(sys, &count, refs, &status);
    ASSERT_EQ(count, 3u);
    // Two CAN/LIN devices and one FlexRay device make three references. The CAN/LIN ones add 0x10
    // and 0x20 to the session's 0x1000000, while the FlexRay device has its own range from
    // 0x1200000.
    EXPECT_EQ(refs[0], 0x1000010u);
    EXPECT_EQ(refs[1], 0x1000020u);
    EXPECT_EQ(refs[2], 0x1200010u);

    // The call before left 3 in the count, so the room of 8 has to be stated again. The references
    // of the ports add a low digit to their device: the second port of 0x1000020 is 0x1000022.
    count = 8;
    system->GetInterfaceRef(0x1000020, &count, refs, &status);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(refs[1], 0x1000022u);
    // The reference lies in the FlexRay range, under device 0x1200010, so the call has to arrive
    // at that manager.
    system->StartLedBlink(0x1200011, &status);
    EXPECT_EQ(flexRay->lastSlot, 8u);
    EXPECT_TRUE(status.IsEmpty());

    system->CloseHwSysSession(sys);
    // Closing the session gives the system information back to every manager that supplied it,
    // also to the Ethernet manager, which had no device to list.
    EXPECT_EQ(canLin->systemInfoReleases, 1u);
    EXPECT_EQ(flexRay->systemInfoReleases, 1u);
    EXPECT_EQ(ae->systemInfoReleases, 1u);

    // A manager that refuses: the session keeps the managers before it.
    flexRay->refuseSystemInfo = true;
    system->CreateHwSysSession(&sys, &status);
    count = 8;
    system->GetDeviceRef(sys, &count, refs, &status);
    // Only the two CAN/LIN devices remain. The Ethernet counter is still 1 from the first session,
    // which shows that asking stopped at FlexRay.
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(ae->systemInfoAcquires, 1u);  // not asked after the refusal
    system->CloseHwSysSession(sys);

    // Now the very first manager refuses. A session is still created, with the same reference as
    // before since the previous one was closed, but it lists no devices and reports no error.
    canLin->refuseSystemInfo = true;
    system->CreateHwSysSession(&sys, &status);
    EXPECT_EQ(sys, 0x1000000u);
    count = 8;
    system->GetDeviceRef(sys, &count, refs, &status);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(status.IsEmpty());

    // The last session is still open at this point, and closing the system succeeds all the same.
    dm->CloseHwSystem(system, &status);
    EXPECT_TRUE(status.IsEmpty());
    // The system is already closed, so giving the same address a second time is an internal error.
    // The fresh status keeps it apart from the successful close.
    cEnsStatus again;
    dm->CloseHwSystem(system, &again);
    EXPECT_EQ(again.GetKind(), cEnsStatus::kKindInternal);
}

TEST(Scenario, ABrokenManagerFailsRegistrationAndLeavesNothingLoaded) {
    iDm2ApiIF* dm = AcquireDm();
    ASSERT_NE(dm, nullptr);
    // The second attempt shows that the first left no trace: an entry kept by mistake, or managers
    // noted as loaded, could let the repeated registration answer an index instead of -1.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        cEnsStatus status;
        EXPECT_EQ(Register(dm, kModulePlugIn, 1, "", &status), -1);
        EXPECT_EQ(status.GetKind(), cEnsStatus::kKindInternal);
        // All three managers have to be unmapped, including those that were loaded before the
        // broken one was reached.
        EXPECT_FALSE(IsMapped(kCanLin));
        EXPECT_FALSE(IsMapped(kFlexRay));
        EXPECT_FALSE(IsMapped(kAe));
    }
}

}  // namespace
}  // namespace dmscenario
