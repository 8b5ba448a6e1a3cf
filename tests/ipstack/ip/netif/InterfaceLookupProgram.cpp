// Looks a bus-interface name up as the stack process does, in a process of
// its own (the calling test runs it as another user), and prints the
// status's code and detail on one line: "0 {}" when the port was found.
#include <cstdio>

#include "foundation/status/kelerrStatus.h"
#include "ipstack/ip/DeviceEnumeration.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    try {
        nKELVRNIPSTACK_23_8::FindInterfaceByName(argv[1]);
        std::printf("0 {}\n");
    } catch (const kelerr::Exception& failure) {
        std::printf("%d %s\n", failure.GetStatus().GetCode(), failure.GetStatus().GetJson());
    }
    return 0;
}
