#pragma once
// IPsec support of one network interface. Both operations throw
// kelerr::Exception on failure.
#include <cstdint>
#include <string>

namespace nKELVRNIPSTACK_23_8 {

class iIPsec {
public:
    virtual ~iIPsec() = default;

    // Adds a policy for the peer address in `mode` (1 AH, 2 ESP integrity
    // only, 3 ESP integrity and encryption); returns its context, which the
    // client hands back to StartPolicy.
    virtual int64_t AddPolicy(const std::string& peerAddress, uint32_t mode) = 0;
    virtual void StartPolicy(int64_t policyContext) = 0;
};

}  // namespace nKELVRNIPSTACK_23_8
