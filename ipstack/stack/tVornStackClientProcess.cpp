// Start, attach, resource release and reaping of a product stack's process.
#include <sys/types.h>

#include "ipstack/idl/IpcServerGuard.h"
#include "ipstack/idl/IpcStatus.h"
#include "ipstack/ipc/tIpcClientIpStack.h"
#include "ipstack/ipc/StackProcessProbe.h"
#include "ipstack/ipc/tIpcClientPool.h"
#include "ipstack/shared/ConfigReport.h"
#include "ipstack/shared/IpStackLocation.h"
#include "ipstack/shared/StatusFileReader.h"
#include "ipstack/shared/utilities.h"
#include "ipstack/stack/StackProcessLaunch.h"
#include "ipstack/stack/ThrowStatus.h"
#include "ipstack/stack/tVornStackClient.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

using apache::thrift::transport::TTransportException;

#define KEL_STACK_THROW(code) ThrowStatus((code), KELVRNIPSTACK_LOCATION(code))

}  // namespace

void tVornStackClient::StartStackProcess(const std::string& configuration) {
    if (IsStackProcessRunning()) KEL_STACK_THROW(kelvrnipstackErrNameInUse);
    const std::string launchPath = StackProcessLaunchPath();
    // No process runs under the name: a status file of it is an ended one's.
    RemoveStatusFile(ipcName);
    tStackProcessChild child = SpawnStackProcess(launchPath, name);
    // From here every failure kills and reaps the child as it leaves.
    try {
        // A child that ends before it listens is reported at once. Once it
        // listens, a name nobody listens on is a child that ended: no retry.
        AwaitStackProcessListener(child, ipcName, m_timings.openWindow);
        auto started = std::make_unique<tIpcClientPool>(ipcName, false);
        pool = std::move(started);
        stackProcessId = child.Pid();
        if (Lease()->GetServerPid() != child.Pid()) KEL_STACK_THROW(kelvrnipstackErrNameInUse);
        Lease()->GetIpStack()->InitializeIpStack(configuration);
    } catch (const thrift::IpcException& failure) {
        if (failure.code == kelvrnipstackErrShuttingDown) KEL_STACK_THROW(kelvrnipstackErrNameInUse);
        throw;
    } catch (const TTransportException&) {
        kelerr::Status status;
        ReadStatusFile(ipcName, status);
        status.SetCodeWithLocation(kelvrnipstackErrIpcBroken, KELVRNIPSTACK_LOCATION(kelvrnipstackErrIpcBroken));
        throw kelerr::Exception(std::move(status));
    }
    child.Release();
}

void tVornStackClient::AttachStackProcess() {
    try {
        pool = std::make_unique<tIpcClientPool>(ipcName, false);
        stackProcessId = Lease()->GetServerPid();
        if (!Lease()->GetIpStack()->IsIpStackInitialized()) KEL_STACK_THROW(kelvrnipstackErrUnknownStack);
    } catch (const thrift::IpcException& failure) {
        if (failure.code == kelvrnipstackErrShuttingDown) KEL_STACK_THROW(kelvrnipstackErrUnknownStack);
        throw;
    } catch (const TTransportException& failure) {
        if (!IsUntrustedServerRefusal(failure)) KEL_STACK_THROW(kelvrnipstackErrUnknownStack);
        // Another user's process serves the name: say so, and who.
        kelerr::Status status;
        status.SetCodeWithLocation(kelvrnipstackErrUnknownStack, KELVRNIPSTACK_LOCATION(kelvrnipstackErrUnknownStack));
        AppendUnreachedServer(status, failure, nullptr, kElaborationStackNotTrusted);
        throw kelerr::Exception(std::move(status));
    }
}

void tVornStackClient::CloseClientResources() { Lease()->CloseAllClientResources(); }

bool tVornStackClient::IsStackProcessRunning() {
    // A listener that leaves the probe unanswered holds the name all the same.
    return ProbeStackProcessAttach(ipcName).outcome != tProbeOutcome::kUnreached;
}

bool tVornStackClient::IsStackProcessReachable() {
    // Our own child serves our user without a cap: a connection it closed
    // is its end.
    const tStackProcessPresence presence = ProbeStackProcessAttach(ipcName);
    return presence.outcome == tProbeOutcome::kAnswered && !presence.ending;
}

void tVornStackClient::ReleaseStackProcess() {
    pool.reset();
    if (!IsStackProcessReachable())
        ReapStackProcess(static_cast<pid_t>(stackProcessId), m_timings.reapWait);
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
