/*
 * Fills a new list with the adapter MAC texts that the shared host information supplies.
 */
#include "foundation/vbx/uuid/vbxUuidNodeSource.h"

#include "foundation/vbx/hostinfo/HostInfo.h"

namespace kel::vbx {

std::vector<WideString> AdapterMacTexts() {
    std::vector<WideString> macs;
    osdep::GetAdapterMacs(macs, osdep::HostInfo::Instance(true));
    return macs;
}

}  // namespace kel::vbx
