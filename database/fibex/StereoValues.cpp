// Frame-triggering values read from one of their possible sources.
#include <cstring>

#include "database/fibex/ToCClusterX12.h"
#include "database/fibex/ToStereoValues.h"

namespace kelvornfx {

cXmlElement* ExtensionBlock(const cXmlElement* element) {
    return element->GetChild("fx:MANUFACTURER-EXTENSION")->GetChild("kel:KEL-VORN-EXTENSION");
}

bool IsJ1939Application(const cXmlElement* element) {
    return std::strcmp(ExtensionBlock(element)->GetChildText("kel:APPLICATION-PROTOCOL"), "J1939") == 0;
}

// On false, extended is left as it was. Only the exact text "true" makes the identifier extended.
bool ToIdentifier::Read(const cXmlElement* element, const ToCClusterX12*) {
    if (!element->GetChildI32("fx:IDENTIFIER-VALUE", identifier)) return false;
    extended = std::strcmp(element->GetChild("fx:IDENTIFIER-VALUE")->GetAttribute("EXTENDED-ADDRESSING"), "true") == 0;
    return true;
}

// Startup wins when both flags are true, and a flag that is present but false counts like an
// absent one. If neither is true, behavior keeps its earlier value, and the result is still true.
bool ToFlexFrameBehavior::Read(const cXmlElement* element, const ToCClusterX12*) {
    const cXmlElement* extension = ExtensionBlock(element);
    if (!extension->IsValid()) return true;
    bool flag = false;
    if (extension->GetChildBool("kel:VORN-STARTUP", flag) && flag)
        behavior = kFlexStartup;
    else if (extension->GetChildBool("kel:VORN-SYNC", flag) && flag)
        behavior = kFlexSync;
    return true;
}

bool ToAppProtocol::Read(const cXmlElement* element, const ToCClusterX12*) {
    protocol = IsJ1939Application(element) ? 1 : 0;
    return true;
}

// CAN-20 gives 0 whatever the extension says. CAN-FD takes the first mode that is 1 or 2, from the
// extension and then the cluster, else 2: extension 0 and cluster 1 give 1. A null cluster counts
// as mode 0.
bool ToCanIoMode::Read(const cXmlElement* element, const ToCClusterX12* cluster) {
    std::uint32_t extensionMode = 0;
    const bool hasExtensionMode = ExtensionBlock(element)->GetChildU32("kel:CAN-FD-MODE", extensionMode);
    const char* behavior = element->GetChildText("fx:CAN-FRAME-TX-BEHAVIOR");
    const bool can20 = std::strcmp(behavior, "CAN-20") == 0;
    const bool canFd = std::strcmp(behavior, "CAN-FD") == 0;
    const std::uint32_t clusterMode = cluster ? cluster->canFdMode : 0;
    const auto isFdMode = [](std::uint32_t m) { return m == 1 || m == 2; };
    if (can20) {
        mode = 0;
    } else if (canFd) {
        if (hasExtensionMode && isFdMode(extensionMode))
            mode = extensionMode;
        else
            mode = isFdMode(clusterMode) ? clusterMode : 2;
    } else if (hasExtensionMode) {
        // Without a known behavior text the extension's mode is taken as it is, with no isFdMode
        // test. If that is missing too, false is returned and mode stays untouched.
        mode = extensionMode;
    } else {
        return false;
    }
    return true;
}

}  // namespace kelvornfx
