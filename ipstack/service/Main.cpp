// kelvrnipstackd: the IP-stack service daemon.
#include "ipstack/service/DaemonEntry.h"

int main(int argc, char** argv) { return nKELVRNIPSTACKS_23_8::RunDaemon(argc, argv); }
