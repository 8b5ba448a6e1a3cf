// IPsec and IKE on the kit.
#include "ipstack/ip/tIPsecFusion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "ipstack/ip/FusionHelpers.h"
#include "ipstack/tcpip/sockets.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

// Upper limit in bytes for each file ReadCertificateFile reads, the settings file included.
constexpr size_t kMaxCredentialSize = 8192;
constexpr const char* kSettingsFile = "ike.conf";

#define IPSEC_LOCATION(text) \
    (::kelerr::SourceLocation{__FILE__, __LINE__, ::nKELVRNIPSTACK_LIB_23_8::kStackProcessComponent, text})

// Puts only the file's name into the status, not its folder or the reason for the refusal.
[[noreturn]] void ThrowForFile(const std::string& fileName) {
    kelerr::Status status;
    status.SetCodeWithLocation(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
    status.AppendString("credential_file", fileName.c_str());
    throw kelerr::Exception(std::move(status));
}

// A negated kit error (`constant` names it), with the kit's text.
[[noreturn]] void ThrowNegated(int error, const kelerr::SourceLocation& location) {
    kelerr::Status status;
    // Kit error 5 becomes status code -5, while the kit's text is looked up with the positive
    // number.
    status.SetCodeWithLocation(-error, location);
    AppendKitInternalError(status, error);
    throw kelerr::Exception(std::move(status));
}

}  // namespace

// Returns the text after '=' from the first line that starts with exactly `key`. Nothing is
// trimmed: "identity=a=b" yields "a=b", and "identity =a" does not match. A missing key and an
// empty value look the same to the caller.
std::string IkeSetting(const std::string& settings, const std::string& key) {
    size_t at = 0;
    while (at < settings.size()) {
        size_t end = settings.find('\n', at);
        if (end == std::string::npos) end = settings.size();
        const std::string line = settings.substr(at, end - at);
        // The length check keeps line[key.size()] in range, and the '=' test stops "identity" from
        // matching "identity2=x".
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == '=')
            return line.substr(key.size() + 1);
        // After a last line without a newline this is one past the end, which ends the loop.
        at = end + 1;
    }
    return "";
}

namespace {

// The process's IKE: initialised once, for one kit interface.
struct IkeState {
    std::mutex mutex;
    bool initialised = false;
    std::string kitName;
};

// A function-local static is created on first use, also when threads race for it, and every
// tIPsecFusion shares it.
IkeState& Ike() {
    static IkeState state;
    return state;
}

// Full-length prefixes, so that an address object stands for one host, not a subnet.
int KitPrefixOf(const KitSocketAddress& address) { return address.Family() == FNS_AF_INET ? 32 : 128; }

}  // namespace

// A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask, and the folder under HOME is used.
std::string CredentialFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (xdg != nullptr && xdg[0] == '/') base = xdg;
    else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') base = std::string(home) + "/.config";
    return base + "/kel-vorn/certs";
}

// Opens first and checks the open descriptor, so the checks apply to the very file that is read,
// even if the path is replaced meanwhile. `secret` refuses files that group or others may read:
// mode 0640 fails, 0600 passes.
std::string ReadCertificateFile(const std::string& folder, const std::string& fileName, bool secret) {
    const std::string path = folder + "/" + fileName;
    // O_NOFOLLOW refuses a symbolic link as the file itself; links in the folder part of the path
    // are still followed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) ThrowForFile(fileName);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) ThrowForFile(fileName);
    if (secret && (info.st_mode & (S_IRGRP | S_IROTH)) != 0) ThrowForFile(fileName);
    if (info.st_size <= 0 || static_cast<size_t>(info.st_size) > kMaxCredentialSize) ThrowForFile(fileName);
    // One byte more than allowed, so a file that grew after fstat shows up as 8193 bytes and is
    // refused. It also leaves room for every read, so a result of 0 can only mean end of file.
    std::string bytes(kMaxCredentialSize + 1, '\0');
    size_t filled = 0;
    for (;;) {
        const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ThrowForFile(fileName);
        if (n == 0) break;
        filled += static_cast<size_t>(n);
        if (filled > kMaxCredentialSize) ThrowForFile(fileName);
    }
    if (filled == 0) ThrowForFile(fileName);
    bytes.resize(filled);
    return bytes;
}

// The first object initialises IKE for the whole process; later ones for the same interface return
// at once, and another interface throws. The mutex is held throughout, so a concurrent constructor
// waits for the outcome.
tIPsecFusion::tIPsecFusion(const std::string& kitName) : m_kitName(kitName) {
    IkeState& ike = Ike();
    std::lock_guard<std::mutex> lock(ike.mutex);
    if (ike.initialised) {
        if (ike.kitName == kitName) return;
        ThrowStatusWithText(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
    }
    const std::string folder = CredentialFolder();
    const std::string ca = ReadCertificateFile(folder, "cacert.pem", false);
    const std::string cert = ReadCertificateFile(folder, "fusioncert.pem", false);
    const std::string key = ReadCertificateFile(folder, "fusionkeyrsa.pem", true);
    const std::string settings = ReadCertificateFile(folder, kSettingsFile, true);
    const std::string passPhrase = IkeSetting(settings, "pass_phrase");
    const std::string identity = IkeSetting(settings, "identity");
    if (identity.empty()) ThrowForFile(kSettingsFile);

    // Holds pointers into the strings above, which therefore have to stay alive and unchanged
    // across the initialise call.
    fns_ike_credentials credentials{};
    credentials.ike_ca_cert = reinterpret_cast<const uint8_t*>(ca.data());
    credentials.ike_ca_cert_length = static_cast<uint32_t>(ca.size());
    credentials.ike_cert = reinterpret_cast<const uint8_t*>(cert.data());
    credentials.ike_cert_length = static_cast<uint32_t>(cert.size());
    credentials.ike_key = reinterpret_cast<const uint8_t*>(key.data());
    credentials.ike_key_length = static_cast<uint32_t>(key.size());
    credentials.ike_pass_phrase = passPhrase.c_str();
    char buffer[256] = {};
    const int result = fnsIkeWithX509Initialize(kitName.c_str(), 0, buffer, sizeof buffer, 0, 2, identity.c_str(),
                                                static_cast<int>(identity.size()), &credentials);
    if (result != 0) ThrowKitFailureWithCode(kelvrnipstackErrInternal, result, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
    // Started only once the kit is initialised. The threads are detached, so nothing joins them or
    // waits for them to end.
    for (auto routine : {fnsIkeRcvDaemon, fnsIkeSendDaemon, fnsIkeClockTick, fnsIKESACreateTask})
        std::thread(routine, nullptr).detach();
    // Set last, so after a failed file check or initialise call a later object tries again from
    // the start.
    ike.initialised = true;
    ike.kitName = kitName;
}

// Builds an IKE policy for the peer, then a transport policy between the local source and the
// peer, then adds the mode's suite. Each failure removes what was built before it throws. The
// returned handle is what StartPolicy needs to bring the policy up.
int64_t tIPsecFusion::AddPolicy(const std::string& peerAddress, uint32_t mode) {
    struct ModeValues {
        int flags[3];
        int suite[8];
    };
    // Indexed by mode - 1. The flags go to fnsIkeIPsecTransportPolicyNew and the suite values, in
    // order, to fnsIkeIPsecSuiteAdd, so both parts of a row must describe the same protection.
    // Modes 2 and 3 differ only in the first flag and in the pair 12, 16.
    static constexpr ModeValues kModes[] = {
        {{0, 0, 1}, {2, 32, 0, 0, 0, 0, 0, 1}},
        {{0, 1, 0}, {0, 0, 0, 0, 14, 32, 0, 1}},
        {{1, 1, 0}, {0, 0, 12, 16, 14, 32, 0, 1}},
    };
    if (mode < 1 || mode > 3)
        ThrowStatusWithText(kelvrnipstackErrInvalidArgument, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInvalidArgument));
    const ModeValues& values = kModes[mode - 1];

    // 1. The peer's kit socket address.
    fnsAddrInfo hints{};
    hints.ai_flags = 12;
    fnsAddrInfo* list = nullptr;
    int error = fnsGetAddrInfo(peerAddress.c_str(), "0", &hints, &list);
    if (error != 0) {
        if (list != nullptr) fnsFreeAddrInfo(list);
        ThrowNegated(error, IPSEC_LOCATION("-1 * fnsErr"));
    }
    KitSocketAddress peer;
    int peerLength = 0;
    if (list != nullptr && list->ai_addr != nullptr) {
        // Only the first address of the list is used, and the copy is capped at the size of the
        // kit socket address.
        peerLength = std::min<int>(list->ai_addrlen, sizeof peer.bytes);
        std::memcpy(peer.bytes, list->ai_addr, static_cast<size_t>(peerLength));
    }
    if (list != nullptr) fnsFreeAddrInfo(list);
    const auto* peerAddressBytes = reinterpret_cast<const sockaddr*>(peer.bytes);

    // 2-5. The IKE policy towards the peer.
    error = 0;
    fns_ipsec_address* peerObject = fnsIPsecIPsecIPAddrNew(peerAddressBytes, peerLength, KitPrefixOf(peer), &error);
    // The kit may return null without setting an error; FNS_EINVAL then stands in, because a
    // negated 0 would read as success.
    if (peerObject == nullptr || error != 0) ThrowNegated(error != 0 ? error : FNS_EINVAL, IPSEC_LOCATION("-1*IPsecErr"));
    const fns_ike_policy ikePolicy = fnsIkePolicyNew(0, 21600, 0, 0, &error);
    if (ikePolicy == 0) {
        fnsIPsecIPsecIPAddrDelete(peerObject);
        ThrowNegated(error != 0 ? error : FNS_EINVAL, IPSEC_LOCATION("-1*IPsecErr"));
    }
    // The delete calls in the two lambdas below repeat these values to name the same suite, so
    // change all three together.
    error = fnsIkeSuiteAdd(ikePolicy, 5, 0, 12, 16, 14, 32, 14);
    if (error != 0) {
        fnsIkePolicyDel(ikePolicy);
        fnsIPsecIPsecIPAddrDelete(peerObject);
        ThrowNegated(error, IPSEC_LOCATION("-1*IPsecErr"));
    }
    const auto dropIke = [&] {
        fnsIkePolicyDel(ikePolicy);
        fnsIkeSuiteDel(ikePolicy, 5, 0, 12, 16, 14, 32, 14);
    };
    const auto dropIkeSuiteFirst = [&] {
        fnsIkeSuiteDel(ikePolicy, 5, 0, 12, 16, 14, 32, 14);
        fnsIkePolicyDel(ikePolicy);
    };
    error = 0;
    const int mapped = fnsIkePeerToPolicyMapNew(ikePolicy, peerObject, 1, 0, 0, 2, &error);
    // Released right after the mapping call, whether it worked or not; the transport policy below
    // makes its own object for the peer.
    fnsIPsecIPsecIPAddrDelete(peerObject);
    if (error != 0 || mapped != 0) {
        dropIke();
        ThrowNegated(error != 0 ? error : FNS_EINVAL, IPSEC_LOCATION("-1*IPsecErr"));
    }

    // 6-9. The transport policy between the local source and the peer.
    fns_ipsec_address* remote = fnsIPsecIPsecIPAddrNew(peerAddressBytes, peerLength, KitPrefixOf(peer), &error);
    fns_ipsec_address* local = nullptr;
    fns_ipsec_policy policy = 0;
    // From here up to the enable call, failures are collected in `ok` instead of thrown, so that
    // one cleanup path serves them all. They all end as status -1, without the kit's error.
    bool ok = remote != nullptr;
    if (ok) {
        KitSocketAddress source;
        int sourceLength = sizeof source.bytes;
        // The kit chooses the local address for reaching this peer, so the policy fits that source
        // only.
        ok = fnsDnsRslvSelectSource(peerAddressBytes, reinterpret_cast<sockaddr*>(source.bytes), &sourceLength) == 0;
        if (ok) {
            local = fnsIPsecIPsecIPAddrNew(reinterpret_cast<const sockaddr*>(source.bytes), sourceLength,
                                           KitPrefixOf(source), &error);
            ok = local != nullptr;
        }
    }
    if (ok) {
        fns_ipsec_selector selector{};
        fns_ike_sa_info sa{};
        fnsIPsecInitProtoSelectorNoPorts(0, &selector);
        fnsIkeIPsecSAInfoInit(&sa, 9000, 204800, 8, 0, 0);
        policy = fnsIkeIPsecTransportPolicyNew(1, &sa, local, remote, &selector, values.flags[0], values.flags[1],
                                               values.flags[2], &error);
        ok = policy != 0;
    }
    if (!ok && policy != 0) fnsIkeIPsecPolicyDel(policy);
    // Both address objects are released on success too; only the policy is kept.
    if (local != nullptr) fnsIPsecIPsecIPAddrDelete(local);
    if (remote != nullptr) fnsIPsecIPsecIPAddrDelete(remote);
    if (ok && fnsIkeIPsecPolicyEnable(policy) != 0) {
        fnsIkeIPsecPolicyDel(policy);
        ok = false;
    }
    if (!ok) {
        dropIkeSuiteFirst();
        kelerr::Status status;
        status.SetCodeWithLocation(-1, IPSEC_LOCATION("-1"));
        throw kelerr::Exception(std::move(status));
    }

    // 10. The mode's suite.
    const int* s = values.suite;
    error = fnsIkeIPsecSuiteAdd(policy, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]);
    if (error != 0) {
        // Undone in reverse order of creation: transport policy, IKE suite, IKE policy.
        fnsIkeIPsecPolicyDel(policy);
        dropIkeSuiteFirst();
        ThrowNegated(error, IPSEC_LOCATION("-1*IPsecErr"));
    }
    // The IKE policy and its peer mapping stay in the kit; the caller only gets the transport
    // policy's handle.
    return static_cast<int64_t>(policy);
}

void tIPsecFusion::StartPolicy(int64_t policyContext) {
    const int error = fnsIkeIPsecPolicyBringUp(static_cast<fns_ipsec_policy>(policyContext));
    // The kit's text says why (IPsec traffic is not available in this build).
    if (error != 0) ThrowNegated(error, IPSEC_LOCATION("-1*IPsecErr"));
    // Blocks the caller for 800 ms after a successful bring-up. When a signal interrupts
    // nanosleep, it writes the remaining time back into `left`, so the loop sleeps just the rest
    // instead of starting over.
    timespec left{0, 800 * 1000 * 1000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace nKELVRNIPSTACK_23_8
