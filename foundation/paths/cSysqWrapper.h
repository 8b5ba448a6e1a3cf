#pragma once
// The standard-folder wrapper the product folder table is built over: both
// standard-folder getter sets plus directory creation. Stateless; build one
// on the stack for each path.
#include "foundation/kelsysq/kelsysqWrapper.h"

namespace qvpath {

class cSysqWrapper : public kelsysq::SysqWrapper, public kelsysq::SysqWrapper_Linux {
public:
    cSysqWrapper() = default;
    ~cSysqWrapper() override;

    // Creates every missing directory of `path` (mode 0700 for each new
    // level); *existed (may be null) tells whether it was all there. Returns
    // 0; a failure is thrown as kelerr::Exception with the first failing
    // level's code and detail.
    virtual int CreateDirectories(const char* path, bool* existed);
};

}  // namespace qvpath
