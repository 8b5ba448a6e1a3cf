#pragma once
// The SOME/IP engine: the applications of the stack process by id. The
// process creates none; the IPC server holds an empty reference to it.
#include <cstdint>
#include <memory>
#include <string>

#include "ipstack/someip/tVSomeIpInstance.h"

namespace nKELVRNIPSTACK_23_8 {

class tSomeIpEngine {
public:
    virtual ~tSomeIpEngine() = default;

    // The application registered under `id`; throws kelerr::Exception
    // -13000 for an unknown id.
    virtual std::shared_ptr<tVSomeIpInstance> GetInstance(uint64_t id) = 0;
    // A new application; its id, or 0 when nothing was created.
    virtual uint64_t CreateInstance(const std::string& applicationName) = 0;
    virtual void DestroyInstance(uint64_t id) = 0;
    virtual void Shutdown() = 0;
};

}  // namespace nKELVRNIPSTACK_23_8
