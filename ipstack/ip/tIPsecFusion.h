#pragma once
// IPsec of one kit interface on the kit's IKE and IPsec engine. The kit's
// IKE is initialised once per process, for the first interface that asks,
// with X.509 credentials from the user's configuration folder; its four
// routines then run on detached threads for the life of the process.
#include <cstdint>
#include <string>

#include "ipstack/ip/iIPsec.h"

namespace nKELVRNIPSTACK_23_8 {

class tIPsecFusion : public iIPsec {
public:
    // Throws -13000 when the credentials cannot be read, the kit refuses
    // them, or the kit's IKE runs for another interface.
    explicit tIPsecFusion(const std::string& kitName);

    // Modes 1 AH, 2 ESP integrity only, 3 ESP integrity and encryption;
    // any other throws -13007.
    int64_t AddPolicy(const std::string& peerAddress, uint32_t mode) override;
    // Brings the policy up, then waits 800 ms for the negotiation.
    void StartPolicy(int64_t policyContext) override;

private:
    std::string m_kitName;
};

// The credential folder: "kel-vorn/certs" under XDG_CONFIG_HOME, else
// under HOME/.config.
std::string CredentialFolder();
// A credential file whole: missing, empty, over 8192 bytes, unreadable, or
// (`secret`) readable by group or others throws -13000 naming the file.
std::string ReadCertificateFile(const std::string& folder, const std::string& fileName, bool secret);

// The value of the first "key=value" line of the IKE settings text; "" when
// there is none.
std::string IkeSetting(const std::string& settings, const std::string& key);

}  // namespace nKELVRNIPSTACK_23_8
