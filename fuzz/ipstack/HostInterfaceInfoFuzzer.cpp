// The host stack's interface information: the input becomes the attribute
// files of one interface under the simulated "/sys/class/net" ("address",
// "mtu", "flags", "operstate", "ifindex", split at 0xFF bytes), which the
// host-stack client reads when asked for the stack information.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "ipstack/shared/tIpStackInfo.h"
#include "ipstack/stack/OsStack.h"
#include "support/FuzzSandbox.h"

namespace {

using namespace nKELVRNIPSTACK_LIB_23_8;

const char* const kAttributes[] = {"address", "mtu", "flags", "operstate", "ifindex"};

std::vector<std::string> Split(const uint8_t* data, size_t size) {
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF && parts.size() < std::size(kAttributes))
            parts.emplace_back();
        else
            parts.back().push_back(static_cast<char>(data[i]));
    }
    return parts;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kelfuzz::EnterSandbox(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelfuzz::RunScope run;
    const std::string folder = kelfuzz::InRoot("/sys/class/net");
    std::filesystem::create_directories(folder);
    kelfuzz::ClearFolder(folder);
    const std::vector<std::string> parts = Split(data, size);
    for (size_t i = 0; i < parts.size(); ++i)
        kelfuzz::WriteFile(folder + "/fz0/" + kAttributes[i], parts[i]);
    tIpStackInfo info;
    try {
        OsStack::GetInfo(info);
    } catch (const kelerr::Exception& e) {
        if (e.GetCode() != -1) kelfuzz::Fail("unexpected status %d", e.GetCode());
        return 0;
    } catch (const std::invalid_argument&) {
        return 0;  // a number attribute that is not a number
    } catch (const std::out_of_range&) {
        return 0;
    }
    // Success: at most the one interface, named after its folder.
    if (info.vlans.size() > 1) kelfuzz::Fail("%zu records for one interface", info.vlans.size());
    if (info.vlans.size() == 1) {
        const tIpStackInfo::Vlan& vlan = info.vlans.front();
        if (vlan.vlanName != "fz0") kelfuzz::Fail("record named %s", vlan.vlanName.c_str());
        if (vlan.operationalStatus != 0 && vlan.operationalStatus != 1) kelfuzz::Fail("status %d", vlan.operationalStatus);
    }
    return 0;
}
