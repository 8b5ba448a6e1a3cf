// Looks a bus-interface name up as the stack process does, in a process of
// its own (the calling test runs it as another user), and prints three
// lines: the lookup's code and detail ("0 {}" when the port was found),
// the public API's answer to reading the Ethernet ports' names (the first
// failure, or 0), and its answer to creating a frame input session on the
// named port.
#include <cstdio>

#include "foundation/status/kelerrStatus.h"
#include "ipstack/ip/DeviceEnumeration.h"
#include "kelvorn.h"
#include "kelvornProperties.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    try {
        nKELVRNIPSTACK_23_8::FindInterfaceByName(argv[1]);
        std::printf("0 {}\n");
    } catch (const kelerr::Exception& failure) {
        std::printf("%d %s\n", failure.GetStatus().GetCode(), failure.GetStatus().GetJson());
    }
    uint32_t system = 0;
    tApiStatus names = qvSystemOpen(&system);
    if (names == 0) {
        try {
            for (uint32_t port : nKELVRNIPSTACK_23_8::GetEthernetPortRefs(system)) {
                uint32_t size = 0;
                names = qvGetPropertySize(port, qvPropIntf_Name, &size);
                if (names != 0) break;
            }
        } catch (const kelerr::Exception& failure) {
            names = failure.GetCode();
        }
        qvSystemClose(system);
    }
    std::printf("%d\n", names);
    tSessionRef session = 0;
    const tApiStatus created = qvCreateSession("", "", "", argv[1], qvMode_FrameInStream, &session);
    if (session != 0) qvClear(session);
    std::printf("%d\n", created);
    return 0;
}
