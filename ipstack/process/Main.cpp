// kelvrnipstackp: runs one named IP stack and serves it over IPC.
#include "ipstack/ip/tIpStack.h"
#include "ipstack/ip/tNetIf.h"
#include "ipstack/process/ProcessEntry.h"
#include "ipstack/process/StackProcess.h"

int main(int argc, char** argv) {
    using namespace nKELVRNIPSTACK_23_8;
    tStackProcessParts parts;
    // The stack is made once the IPC name is known: a failing port thread
    // writes its status file under it.
    parts.stackFactory = [] {
        SetPortFailureStatusName(GetIpcName());
        return std::shared_ptr<iIpStack>(CreateIpStack("fusion"));
    };
    return RunStackProcess(argc, argv, std::move(parts));
}
