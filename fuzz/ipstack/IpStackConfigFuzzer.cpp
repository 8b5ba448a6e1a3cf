// The stack configuration reader: the input is a configuration document
// as it arrives from a file or a client's InitializeIpStack request. A
// rejected document gives one of the reader's codes with a valid JSON
// detail; an accepted one gives records that keep the invariants its users
// rely on, the same on a second read.
#include <cstdint>
#include <string>

#include "foundation/status/kelerrStatus.h"
#include "ipstack/shared/tIpStackConfigReader.h"
#include "kelvrnipstackStatus.h"
#include "support/FuzzSandbox.h"

namespace {

using nKELVRNIPSTACK_LIB_23_8::tIpStackConfig;
using nKELVRNIPSTACK_LIB_23_8::tIpStackConfigReader;

bool IsReaderCode(int32_t code) {
    switch (code) {
        case kelvrnipstackErrConfigNotJson:
        case kelvrnipstackErrJsonLibrary:
        case kelvrnipstackErrConfigWrongType:
        case kelvrnipstackErrConfigMissingMember:
        case kelvrnipstackErrConfigBadValue:
        case kelvrnipstackErrConfigNameTooLong: return true;
        default: return false;
    }
}

void CheckReport(const kelerr::ExceptionBase& report) {
    const int32_t code = report.GetCode();
    if (!IsReaderCode(code)) kelfuzz::Fail("the reader answered %d", code);
    const char* detail = report.GetStatus().GetJson();
    kelerrJson_Token token;
    const char* end = kelerrJson_ParseText(detail, &token);
    if (end == nullptr || token.kind != kelerrJson_KindObject || *end != '\0')
        kelfuzz::Fail("the detail of %d is no JSON object: %s", code, detail);
    // Only a failure of the JSON library may come without report items.
    if (code != kelvrnipstackErrJsonLibrary && kelerrJson_FindMember(detail, "translator") == nullptr)
        kelfuzz::Fail("the report of %d names no translator: %s", code, detail);
    if (kelerrJson_FindMember(detail, "error_constant") == nullptr) kelfuzz::Fail("no error constant: %s", detail);
}

void CheckInvariants(const tIpStackConfig& config) {
    for (const tIpStackConfig::VornInterface& vornInterface : config.vornInterfaces) {
        if (vornInterface.name.size() > 8) kelfuzz::Fail("interface name too long");
        for (const tIpStackConfig::Mac& mac : vornInterface.MACs) {
            if (mac.name.size() > 10) kelfuzz::Fail("MAC name too long");
            if (mac.VLANs.empty()) kelfuzz::Fail("a MAC without VLANs");
            for (const tIpStackConfig::Vlan& vlan : mac.VLANs) {
                if (vlan.name.size() > 15) kelfuzz::Fail("VLAN name too long");
                if (vlan.id > 4094 || vlan.priority > 7) kelfuzz::Fail("VLAN id or priority out of range");
                if (!vlan.isTagged && (vlan.id != 0 || vlan.priority != 0)) kelfuzz::Fail("untagged VLAN with an id");
            }
        }
    }
    for (const tIpStackConfig::ProxyServer& proxy : config.proxyServers) {
        if (proxy.listenPort == 0 || proxy.forwardingDestinationPort == 0) kelfuzz::Fail("proxy port 0");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kelfuzz::EnterSandbox(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    tIpStackConfig config;
    try {
        tIpStackConfigReader::Parse(text, config);
    } catch (const kelerr::ExceptionBase& report) {
        CheckReport(report);
        return 0;
    }
    CheckInvariants(config);
    tIpStackConfig again;
    tIpStackConfigReader::Parse(text, again);
    if (!(again == config)) kelfuzz::Fail("a second read gave another record");
    return 0;
}
