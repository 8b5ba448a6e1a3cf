// The stack process's IKE settings text (pass phrase and identity lines)
// from the user's configuration folder.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ipstack/ip/tIPsecFusion.h"

extern "C" const char kelsdbg_componentName[] = "kelvrnipstackp";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string settings(reinterpret_cast<const char*>(data), size);
    for (const char* key : {"pass_phrase", "identity"}) {
        const std::string value = nKELVRNIPSTACK_23_8::IkeSetting(settings, key);
        // A value is the rest of one line of the text.
        if (value.find('\n') != std::string::npos || value.size() >= size + 1) std::abort();
    }
    return 0;
}
