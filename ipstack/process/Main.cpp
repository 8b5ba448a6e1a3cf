// kelvrnipstackp: runs one named IP stack and serves it over IPC.
#include "ipstack/process/ProcessEntry.h"

int main(int argc, char** argv) {
    // No stack type is built into the process yet: a configuration that
    // names an interface fails with -13000.
    return nKELVRNIPSTACK_23_8::RunStackProcess(argc, argv, nKELVRNIPSTACK_23_8::tStackProcessParts{});
}
