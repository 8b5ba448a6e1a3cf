// The kit's IKE and IPsec calls: credentials made with the openssl command
// are checked, a policy per IPsec mode is set up as the stack process does
// it and the record holds the values passed; nothing can be brought up.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "simulation/fusionkit/KitIpsecRecord.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"
#include "support/Wait.h"
#include "tests/simulation/fusionkit/KitLoopback.h"

using namespace kittest;

namespace {

const char kPassPhrase[] = "qzwxec";
const char kIdentity[] = "kit.example.test.";  // 17 characters

int CompleteAtOnce(fns_packet* packet) { return fnsNetDevTxComplete(packet->pkt_device); }

// A started device "ike0" at 192.0.2.101/24.
void MakeDevice() {
    // Set only after the last step, so a repeated run in the same process reuses the device, while
    // a setup that failed midway does not count as made.
    static bool made = false;
    if (made) return;
    StartKitOnce();
    fns_netdev_desc d{};
    std::strcpy(d.nd_name, "ike0");
    d.nd_link = FNS_NETDEV_LINK_ETHERNET;
    d.nd_type = FNS_NETDEV_TYPE_ETHERNET;
    d.nd_link_routine = en_scomm;
    d.nd_transmit = CompleteAtOnce;
    int err = 0;
    fns_netdev* device = fnsNetDevCreate(&d, &err);
    ASSERT_NE(device, nullptr) << err;
    ASSERT_EQ(fnsIfBringUp("ike0", FNS_IF_NO_AUTOCONF, nullptr, nullptr), 0);
    ASSERT_EQ(fnsNetDevIsUp(device), 0);
    sockaddr_in address = KitIpv4(0, "192.0.2.101");
    ASSERT_EQ(fnsIfAddAddress("ike0", AsAddress(address), sizeof(address), 24, FNS_IF_ADDR_NO_DAD, 0), 0);
    made = true;
}

// CA, certificate and its key (encrypted with kPassPhrase), and a second
// encrypted key that does not belong to the certificate.
struct Credentials {
    std::string ca, cert, key, otherKey;
};

// A fatal assertion only returns from the function it is in, so callers wrap each call in
// ASSERT_NO_FATAL_FAILURE to stop as well. The program's output becomes the failure message.
void Openssl(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/openssl");
    std::string output;
    ASSERT_EQ(keltest::RunProgram(args, &output), 0) << output;
}

void MakeCredentials(const keltest::TempDir& dir, Credentials& out) {
    const std::string pass = std::string("pass:") + kPassPhrase;
    ASSERT_NO_FATAL_FAILURE(Openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                          dir.file("ca.key"), "-out", dir.file("ca.pem"), "-days", "2", "-subj",
                                          "/CN=kit test ca"}));
    // Each key is made in plain form and then written again encrypted. The plain "own" key signs
    // the certificate request without a pass phrase; "other" gets no certificate, which makes it
    // the mismatching key.
    for (const char* name : {"own", "other"}) {
        const std::string plain = dir.file(std::string(name) + ".plain");
        ASSERT_NO_FATAL_FAILURE(Openssl({"genrsa", "-out", plain, "2048"}));
        ASSERT_NO_FATAL_FAILURE(Openssl({"rsa", "-in", plain, "-aes128", "-passout", pass, "-traditional",
                                              "-out", dir.file(std::string(name) + ".key")}));
    }
    ASSERT_NO_FATAL_FAILURE(Openssl({"req", "-new", "-key", dir.file("own.plain"), "-out", dir.file("own.csr"),
                                          "-subj", std::string("/CN=") + kIdentity}));
    ASSERT_NO_FATAL_FAILURE(Openssl({"x509", "-req", "-in", dir.file("own.csr"), "-CA", dir.file("ca.pem"),
                                          "-CAkey", dir.file("ca.key"), "-CAcreateserial", "-out",
                                          dir.file("own.pem"), "-days", "2"}));
    out.ca = keltest::readFile(dir.file("ca.pem"));
    out.cert = keltest::readFile(dir.file("own.pem"));
    out.key = keltest::readFile(dir.file("own.key"));
    out.otherKey = keltest::readFile(dir.file("other.key"));
}

// Stores pointers into the caller's strings, not copies, so the strings must live until the call
// that uses the record returns. A temporary such as the empty CA lasts to the end of the full
// expression, which covers the Initialize call around it.
fns_ike_credentials Record(const std::string& ca, const std::string& cert, const std::string& key,
                           const char* pass) {
    fns_ike_credentials c{};
    c.ike_ca_cert = reinterpret_cast<const uint8_t*>(ca.data());
    c.ike_ca_cert_length = static_cast<uint32_t>(ca.size());
    c.ike_cert = reinterpret_cast<const uint8_t*>(cert.data());
    c.ike_cert_length = static_cast<uint32_t>(cert.size());
    c.ike_key = reinterpret_cast<const uint8_t*>(key.data());
    c.ike_key_length = static_cast<uint32_t>(key.size());
    c.ike_pass_phrase = pass;
    return c;
}

// The identity's length, 17, is passed apart from its text, so a change to kIdentity needs the
// count changed too.
int Initialize(const fns_ike_credentials& c, const char* name = "ike0") {
    char buffer[256] = {};
    return fnsIkeWithX509Initialize(name, 0, buffer, sizeof(buffer), 0, 2, kIdentity, 17, &c);
}

// Matches on the handle as well as the name, because every mode makes the same calls. The result
// is the first match, or null, and points into `calls`, so it is valid only while that vector is
// unchanged.
const fusionkit::IpsecCall* Find(const std::vector<fusionkit::IpsecCall>& calls, const std::string& function,
                                 uintptr_t handle) {
    for (const auto& call : calls) {
        if (call.function == function && call.handle == handle) return &call;
    }
    return nullptr;
}

TEST(KitIpsec, CredentialsAreCheckedAndPoliciesRecordedPerMode) {
    MakeDevice();
    // Clears IKE state that an earlier run in this process may have left; the checks below expect
    // it to be uninitialised.
    fusionkit::StopIke();
    keltest::TempDir dir;
    Credentials made;
    ASSERT_NO_FATAL_FAILURE(MakeCredentials(dir, made));

    // Each refused attempt changes one input of the set that is accepted further down. None of
    // them may leave IKE initialised, or the daemon call and the first good attempt would give
    // other results.
    EXPECT_EQ(Initialize(Record(made.ca, made.cert, made.otherKey, kPassPhrase)), FNS_EINVAL) << "key of another";
    EXPECT_EQ(Initialize(Record(made.ca, made.cert, made.key, "wrong")), FNS_EINVAL) << "pass phrase";
    // The certificate takes the CA's place here; it was signed by the CA's key, not by its own.
    EXPECT_EQ(Initialize(Record(made.cert, made.cert, made.key, kPassPhrase)), FNS_EINVAL) << "not issued by the CA";
    EXPECT_EQ(Initialize(Record("", made.cert, made.key, kPassPhrase)), FNS_EINVAL) << "no CA";
    EXPECT_EQ(Initialize(Record(made.ca, made.cert, made.key, kPassPhrase), "nosuchif"), 6);
    EXPECT_EQ(fnsIkeRcvDaemon(nullptr), FNS_EINVAL) << "IKE is not initialised";
    ASSERT_EQ(Initialize(Record(made.ca, made.cert, made.key, kPassPhrase)), 0);
    EXPECT_EQ(Initialize(Record(made.ca, made.cert, made.key, kPassPhrase)), FNS_EALREADY);

    // The four IKE routines run until IKE stops.
    std::vector<std::future<int>> routines;
    // The async policy gives each routine its own thread at once. With the default policy a
    // routine might be deferred and not run until get().
    for (auto routine : {fnsIkeRcvDaemon, fnsIkeSendDaemon, fnsIkeClockTick, fnsIKESACreateTask}) {
        routines.push_back(std::async(std::launch::async, routine, nullptr));
    }
    EXPECT_TRUE(keltest::waitFor([] { return fusionkit::RunningIkeRoutines() == 4; }));
    // A zero wait only asks for the state: timeout means the routine has started and not returned.
    for (auto& r : routines) EXPECT_EQ(r.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    // The flags are the last three numbers given to the transport policy call, and the suite is
    // the eight numbers given to the IPsec suite call. The mode number itself only labels
    // failures.
    struct Mode {
        int mode;
        std::vector<long long> flags;
        std::vector<long long> suite;
    };
    const Mode modes[] = {
        {1, {0, 0, 1}, {2, 32, 0, 0, 0, 0, 0, 1}},
        {2, {0, 1, 0}, {0, 0, 0, 0, 14, 32, 0, 1}},
        {3, {1, 1, 0}, {0, 0, 12, 16, 14, 32, 0, 1}},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.mode);
        fnsAddrInfo hints{};
        hints.ai_flags = 12;
        fnsAddrInfo* list = nullptr;
        ASSERT_EQ(fnsGetAddrInfo("192.0.2.9", "0", &hints, &list), 0);
        sockaddr_in6 peerAddress{};
        // Copied because the list is freed just below, while peerSocket is still used for both
        // address objects and for source selection. A sockaddr_in6 has room for an IPv4 address
        // too.
        std::memcpy(&peerAddress, list->ai_addr, static_cast<size_t>(list->ai_addrlen));
        const int peerLength = list->ai_addrlen;
        fnsFreeAddrInfo(list);
        const sockaddr* peerSocket = reinterpret_cast<const sockaddr*>(&peerAddress);

        int err = -1;
        fns_ipsec_address* peer = fnsIPsecIPsecIPAddrNew(peerSocket, peerLength, 32, &err);
        ASSERT_NE(peer, nullptr);
        const fns_ike_policy ike = fnsIkePolicyNew(0, 21600, 0, 0, &err);
        ASSERT_NE(ike, 0u);
        ASSERT_EQ(fnsIkeSuiteAdd(ike, 5, 0, 12, 16, 14, 32, 14), 0);
        ASSERT_EQ(fnsIkePeerToPolicyMapNew(ike, peer, 1, 0, 0, 2, &err), 0);
        EXPECT_EQ(err, 0);
        fnsIPsecIPsecIPAddrDelete(peer);
        EXPECT_EQ(fnsIkePeerToPolicyMapNew(ike, peer, 1, 0, 0, 2, &err), -1) << "a deleted address object";

        fns_ipsec_address* remote = fnsIPsecIPsecIPAddrNew(peerSocket, peerLength, 32, &err);
        sockaddr_in6 source{};
        int sourceLength = sizeof(source);
        ASSERT_EQ(fnsDnsRslvSelectSource(peerSocket, reinterpret_cast<sockaddr*>(&source), &sourceLength), 0);
        fns_ipsec_address* local =
            fnsIPsecIPsecIPAddrNew(reinterpret_cast<sockaddr*>(&source), sourceLength, 32, &err);
        ASSERT_NE(local, nullptr);
        fns_ipsec_selector selector;
        ASSERT_EQ(fnsIPsecInitProtoSelectorNoPorts(0, &selector), 0);
        fns_ike_sa_info info;
        ASSERT_EQ(fnsIkeIPsecSAInfoInit(&info, 9000, 204800, 8, 0, 0), 0);
        const fns_ipsec_policy policy =
            fnsIkeIPsecTransportPolicyNew(1, &info, local, remote, &selector, static_cast<int>(m.flags[0]),
                                          static_cast<int>(m.flags[1]), static_cast<int>(m.flags[2]), &err);
        ASSERT_NE(policy, 0u);
        // Both address objects go before the policy is enabled, so the later steps rely on what
        // the policy call took from them.
        fnsIPsecIPsecIPAddrDelete(local);
        fnsIPsecIPsecIPAddrDelete(remote);
        ASSERT_EQ(fnsIkeIPsecPolicyEnable(policy), 0);
        const std::vector<long long>& s = m.suite;
        ASSERT_EQ(fnsIkeIPsecSuiteAdd(policy, int(s[0]), int(s[1]), int(s[2]), int(s[3]), int(s[4]), int(s[5]),
                                      int(s[6]), int(s[7])),
                  0);
        // Bringing the policy up is the one step expected to fail, with its own error code and a
        // message that says why.
        const int refused = fnsIkeIPsecPolicyBringUp(policy);
        EXPECT_EQ(refused, FNS_EIPSEC_UNAVAILABLE);
        EXPECT_NE(std::string(fclStrerror(refused)).find("IPsec traffic is not available"), std::string::npos);

        // A local copy keeps the pointers returned by Find valid. It is taken before the deletions
        // below, so it holds the setup calls of this mode and of the modes before it.
        const std::vector<fusionkit::IpsecCall> calls = fusionkit::IpsecCalls();
        const fusionkit::IpsecCall* transport = Find(calls, "fnsIkeIPsecTransportPolicyNew", policy);
        ASSERT_NE(transport, nullptr);
        // The leading 1, the five numbers of the SA info, the selector's 0, then the flags: mode 1
        // gives 1, 9000, 204800, 8, 0, 0, 0, 0, 0, 1. The addresses are recorded as texts, local
        // before remote.
        std::vector<long long> expected{1, 9000, 204800, 8, 0, 0, 0};
        expected.insert(expected.end(), m.flags.begin(), m.flags.end());
        EXPECT_EQ(transport->values, expected);
        EXPECT_EQ(transport->texts, std::vector<std::string>({"192.0.2.101", "192.0.2.9"}));
        const fusionkit::IpsecCall* suite = Find(calls, "fnsIkeIPsecSuiteAdd", policy);
        ASSERT_NE(suite, nullptr);
        EXPECT_EQ(suite->values, m.suite);
        ASSERT_NE(Find(calls, "fnsIkeIPsecPolicyEnable", policy), nullptr);
        const fusionkit::IpsecCall* ikeSuite = Find(calls, "fnsIkeSuiteAdd", ike);
        ASSERT_NE(ikeSuite, nullptr);
        EXPECT_EQ(ikeSuite->values, std::vector<long long>({5, 0, 12, 16, 14, 32, 14}));
        const fusionkit::IpsecCall* map = Find(calls, "fnsIkePeerToPolicyMapNew", ike);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->values, std::vector<long long>({1, 0, 0, 2}));
        EXPECT_EQ(map->texts, std::vector<std::string>({"192.0.2.9"}));

        // Handles are used once more after deletion to show that they are refused. The suite is
        // removed by repeating the numbers it was added with, before its IKE policy goes.
        EXPECT_EQ(fnsIkeIPsecPolicyDel(policy), 0);
        EXPECT_EQ(fnsIkeIPsecPolicyBringUp(policy), FNS_EINVAL) << "deleted";
        EXPECT_EQ(fnsIkeSuiteDel(ike, 5, 0, 12, 16, 14, 32, 14), 0);
        EXPECT_EQ(fnsIkePolicyDel(ike), 0);
        EXPECT_EQ(fnsIkePolicyDel(ike), FNS_EINVAL);
    }

    // Has to come before get() and before the futures are destroyed, as both wait for routines
    // that return only once IKE stops.
    fusionkit::StopIke();
    for (auto& r : routines) EXPECT_EQ(r.get(), 0);
    EXPECT_EQ(Initialize(Record(made.ca, made.cert, made.key, kPassPhrase)), 0) << "IKE again after a stop";
    fusionkit::StopIke();
}

}  // namespace
