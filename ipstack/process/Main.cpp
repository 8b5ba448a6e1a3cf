// kelvrnipstackp: runs one named IP stack and serves it over IPC.
#include "ipstack/ip/tIpStack.h"
#include "ipstack/process/ProcessEntry.h"
#include "ipstack/process/StackProcess.h"

int main(int argc, char** argv) {
    using namespace nKELVRNIPSTACK_23_8;
    tStackProcessParts parts;
    parts.stackFactory = [] { return std::shared_ptr<iIpStack>(CreateIpStack("fusion")); };
    return RunStackProcess(argc, argv, std::move(parts));
}
