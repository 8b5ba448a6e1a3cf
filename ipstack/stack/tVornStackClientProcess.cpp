// Start, attach, resource release and reaping of a product stack's process.
#include <sys/types.h>

#include "ipstack/idl/IpcServerGuard.h"
#include "ipstack/idl/IpcStatus.h"
#include "ipstack/ipc/tIpcClientIpStack.h"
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

// Whether a stack process answers, or at least listens, under `ipcName`.
bool IsStackProcessRunning(const std::string& ipcName) {
    try {
        tIpcStackConnection probe(ipcName, false, true);
        return true;
    } catch (const thrift::IpcException& failure) {
        return failure.code == kelvrnipstackErrShuttingDown;
    } catch (const TTransportException& failure) {
        return failure.getType() != TTransportException::NOT_OPEN;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

void tVornStackClient::StartStackProcess(const std::string& configuration) {
    if (IsStackProcessRunning(ipcName)) KEL_STACK_THROW(kelvrnipstackErrNameInUse);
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

bool tVornStackClient::IsStackProcessReachable() {
    try {
        tIpcStackConnection probe(ipcName, false, true);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void tVornStackClient::ReleaseStackProcess() {
    pool.reset();
    if (!IsStackProcessReachable())
        ReapStackProcess(static_cast<pid_t>(stackProcessId), m_timings.reapWait);
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
