/*
 * Compiles a filter expression once, in the constructor, and keeps the instructions as plain
 * bytes, so nothing allocated by libpcap outlives construction.
 */
#include "ipstack/ip/tPcapFilterCompiler.h"

#include <pcap/pcap.h>

#include <cstring>

#include "ipstack/shared/IpStackLocation.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

constexpr int kSnapshotLength = 0x4000;
constexpr int kOptimise = 1;

// Releases the compiled program however the copy ends.
struct tCodeGuard {
    bpf_program* program;
    ~tCodeGuard() { pcap_freecode(program); }
};

}  // namespace

tPcapFilterCompiler::tPcapFilterCompiler(const std::string& expression) {
    // The instructions are copied byte for byte, so their size in memory must equal the eight
    // bytes that readers of Program() count on.
    static_assert(sizeof(bpf_insn) == 8);
    bpf_program compiled{};
    // The one-call form is kept on purpose; libpcap marks it deprecated.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const int compiledResult = pcap_compile_nopcap(kSnapshotLength, DLT_EN10MB, &compiled, expression.c_str(),
                                                   kOptimise, PCAP_NETMASK_UNKNOWN);
#pragma GCC diagnostic pop
    if (compiledResult < 0) {
        kelerr::Status status;
        status.SetCodeWithLocation(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
        throw kelerr::Exception(std::move(status));
    }
    // From here on an exception from resize still frees the compiled program.
    tCodeGuard guard{&compiled};
    // bf_len counts instructions, not bytes: 4 instructions make 32 bytes.
    m_program.resize(size_t(compiled.bf_len) * sizeof(bpf_insn));
    if (!m_program.empty()) std::memcpy(m_program.data(), compiled.bf_insns, m_program.size());
}

}  // namespace nKELVRNIPSTACK_23_8
