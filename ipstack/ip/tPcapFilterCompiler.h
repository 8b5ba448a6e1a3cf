#pragma once
// Compiles a receive-filter expression into a BPF program for Ethernet frames.
#include <cstdint>
#include <string>
#include <vector>

namespace nKELVRNIPSTACK_23_8 {

class tPcapFilterCompiler {
public:
    // Throws kelerr::Exception -13000 when libpcap refuses the expression.
    explicit tPcapFilterCompiler(const std::string& expression);

    // The instructions, 8 bytes each (code, jt, jf, k; host byte order).
    const std::vector<uint8_t>& Program() const { return m_program; }

private:
    std::vector<uint8_t> m_program;
};

}  // namespace nKELVRNIPSTACK_23_8
