#pragma once
// A six-byte hardware address built from its text form.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "ipstack/shared/IpStackLocation.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

class tMacAddress {
public:
    // Parses six colon-separated hexadecimal bytes ("0a:1b:..."); what follows
    // the sixth is ignored. Anything else throws kelerr::Exception -1.
    explicit tMacAddress(const std::string& text) {
        unsigned char b[6] = {};
        if (std::sscanf(text.c_str(), "%hhx:%hhx:%hhx:%hhx:%hhx:%hhx", &b[0], &b[1], &b[2], &b[3], &b[4],
                        &b[5]) != 6) {
            kelerr::Status status;
            status.SetCodeWithLocation(-1, kelerr::SourceLocation{__FILE__, __LINE__, kClientComponent, "-1"});
            throw kelerr::Exception(std::move(status));
        }
        for (size_t i = 0; i < m_bytes.size(); ++i) m_bytes[i] = b[i];
    }

    const std::array<uint8_t, 6>& Bytes() const { return m_bytes; }
    bool IsZero() const {
        for (uint8_t b : m_bytes)
            if (b != 0) return false;
        return true;
    }

private:
    std::array<uint8_t, 6> m_bytes{};
};

}  // namespace nKELVRNIPSTACK_LIB_23_8
