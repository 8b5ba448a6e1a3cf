// IPsec objects over the kit's recording IKE and IPsec engine: credential
// checks, the kit calls per mode, roll-back on failure, and the refusal to
// bring a policy up. IKE is initialised once per process, so the cases run
// in order in one test.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/status/kelerrStatus.h"
#include "ipstack/ip/tIPsecFusion.h"
#include "kelvrnipstackStatus.h"
#include "simulation/fusionkit/KitIpsecRecord.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"
#include "tests/simulation/fusionkit/KitLoopback.h"

// The extern "C" makes the array visible to other translation units, which const alone would
// prevent.
extern "C" const char kelsdbg_componentName[] = "kelvrnipstackp";

using namespace nKELVRNIPSTACK_23_8;

namespace {

// Used three times: to encrypt the private key, as the entry in ike.conf, and as the text that
// must not turn up in an error status.
const char kPassPhrase[] = "qzwxec";
// Goes into the certificate's subject as well as into ike.conf, so that both name the same
// identity.
const char kIdentity[] = "kit.example.test.";

// Reports a packet as sent as soon as it is handed over and puts it on no medium, so the devices
// here work without a peer.
int CompleteAtOnce(fns_packet* packet) { return fnsNetDevTxComplete(packet->pkt_device); }

// A started kit device `name` holding `address`/24.
void MakeDevice(const char* name, const char* address) {
    // The stack must run before a device can be created, and the interface must be up before it
    // gets its address. Duplicate address detection is turned off for that address.
    kittest::StartKitOnce();
    fns_netdev_desc d{};
    std::strcpy(d.nd_name, name);
    d.nd_link = FNS_NETDEV_LINK_ETHERNET;
    d.nd_type = FNS_NETDEV_TYPE_ETHERNET;
    d.nd_link_routine = en_scomm;
    d.nd_transmit = CompleteAtOnce;
    int err = 0;
    fns_netdev* device = fnsNetDevCreate(&d, &err);
    ASSERT_NE(device, nullptr) << err;
    ASSERT_EQ(fnsIfBringUp(name, FNS_IF_NO_AUTOCONF, nullptr, nullptr), 0);
    ASSERT_EQ(fnsNetDevIsUp(device), 0);
    sockaddr_in in = kittest::KitIpv4(0, address);
    ASSERT_EQ(fnsIfAddAddress(name, kittest::AsAddress(in), sizeof(in), 24, FNS_IF_ADDR_NO_DAD, 0), 0);
}

// A fatal assertion leaves only the function it stands in, here and in the other helpers. Callers
// therefore wrap them in ASSERT_NO_FATAL_FAILURE to stop as well.
void Openssl(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/openssl");
    std::string output;
    ASSERT_EQ(keltest::RunProgram(args, &output), 0) << output;
}

// The credential folder under `dir`/config: CA, certificate, encrypted key
// and the settings file, the secret ones private.
void MakeCredentials(const keltest::TempDir& dir, std::string& folder) {
    folder = dir.file("config/kel-vorn/certs");
    ASSERT_EQ(keltest::RunProgram({"/usr/bin/mkdir", "-p", folder}), 0);
    const std::string pass = std::string("pass:") + kPassPhrase;
    // Creates the CA in one step, self-signed and with an unencrypted key (-nodes), so signing
    // with it later asks for no pass phrase. That key stays outside the credential folder.
    ASSERT_NO_FATAL_FAILURE(Openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir.file("ca.key"),
                                     "-out", folder + "/cacert.pem", "-days", "2", "-subj", "/CN=kit test ca"}));
    ASSERT_NO_FATAL_FAILURE(Openssl({"genrsa", "-out", dir.file("own.plain"), "2048"}));
    // Only the encrypted copy of the key goes into the folder. The request below is made from the
    // plain one, so the certificate fits both.
    ASSERT_NO_FATAL_FAILURE(Openssl({"rsa", "-in", dir.file("own.plain"), "-aes128", "-passout", pass, "-traditional",
                                     "-out", folder + "/fusionkeyrsa.pem"}));
    ASSERT_NO_FATAL_FAILURE(Openssl({"req", "-new", "-key", dir.file("own.plain"), "-out", dir.file("own.csr"), "-subj",
                                     std::string("/CN=") + kIdentity}));
    ASSERT_NO_FATAL_FAILURE(Openssl({"x509", "-req", "-in", dir.file("own.csr"), "-CA", folder + "/cacert.pem",
                                     "-CAkey", dir.file("ca.key"), "-CAcreateserial", "-out",
                                     folder + "/fusioncert.pem", "-days", "2"}));
    keltest::writeFile(folder + "/ike.conf",
                       std::string("pass_phrase=") + kPassPhrase + "\nidentity=" + kIdentity + "\n");
    // The credential check looks at the file mode: the first refusal case in the test is the key
    // with 0640. The files therefore need 0600 to be accepted.
    ASSERT_EQ(::chmod((folder + "/ike.conf").c_str(), 0600), 0);
    ASSERT_EQ(::chmod((folder + "/fusionkeyrsa.pem").c_str(), 0600), 0);
}

// Returns 0 when nothing is thrown. An object built inside `call` is already destroyed by the time
// this returns.
int32_t CodeOf(const std::function<void()>& call, std::string* json = nullptr) {
    try {
        call();
    } catch (const kelerr::Exception& e) {
        if (json != nullptr) *json = e.GetStatus().GetJson();
        return e.GetCode();
    }
    return 0;
}

// The record only grows at its end, so a caller notes its size, makes its calls and passes that
// size as `first`: with 10 noted and 23 recorded, the last 13 come back. The minimum keeps the
// iterator inside the vector if the record is shorter than `first`, giving an empty result.
std::vector<fusionkit::IpsecCall> CallsSince(size_t first) {
    std::vector<fusionkit::IpsecCall> calls = fusionkit::IpsecCalls();
    calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(std::min(first, calls.size())));
    return calls;
}

std::vector<std::string> Names(const std::vector<fusionkit::IpsecCall>& calls) {
    std::vector<std::string> names;
    for (const auto& call : calls) names.push_back(call.function);
    return names;
}

// Returns the first match as a pointer into `calls`, so the vector has to outlive it. Callers that
// read the result keep the vector in a variable; a temporary is fine only for a comparison with
// null.
const fusionkit::IpsecCall* Find(const std::vector<fusionkit::IpsecCall>& calls, const std::string& function) {
    for (const auto& call : calls)
        if (call.function == function) return &call;
    return nullptr;
}

TEST(IPsecFusion, CredentialsPoliciesPerModeRollBackAndRefusedBringUp) {
    // Two devices in different subnets: sec0 carries the policies, sec1 is there to show that IKE
    // cannot serve a second interface.
    ASSERT_NO_FATAL_FAILURE(MakeDevice("sec0", "192.0.2.101"));
    ASSERT_NO_FATAL_FAILURE(MakeDevice("sec1", "198.51.100.101"));
    // Starts from a stopped IKE, so the initialisation looked for below is the one these objects
    // cause.
    fusionkit::StopIke();
    keltest::TempDir dir;
    std::string folder;
    ASSERT_NO_FATAL_FAILURE(MakeCredentials(dir, folder));
    // The credentials are looked up below XDG_CONFIG_HOME, so the variable has to be set before
    // the first tIPsecFusion is made.
    keltest::ScopedEnv config("XDG_CONFIG_HOME", dir.file("config"));
    EXPECT_EQ(CredentialFolder(), folder);

    // Credential files refused before the kit is called, naming the file.
    const std::string key = keltest::readFile(folder + "/fusionkeyrsa.pem");
    // The original content, with which the two cases that overwrite the CA file restore it.
    const std::string ca = keltest::readFile(folder + "/cacert.pem");
    struct Refusal {
        const char* file;
        std::function<void()> spoil;
        std::function<void()> mend;
    };
    // Four reasons for a refusal: a key readable by the group, a file made too long by 10000 extra
    // characters, an empty file and a missing one. Each case undoes its own damage, so the next
    // one fails for its own reason only.
    const Refusal refusals[] = {
        {"fusionkeyrsa.pem", [&] { ::chmod((folder + "/fusionkeyrsa.pem").c_str(), 0640); },
         [&] { ::chmod((folder + "/fusionkeyrsa.pem").c_str(), 0600); }},
        {"cacert.pem", [&] { keltest::writeFile(folder + "/cacert.pem", ca + std::string(10000, '#')); },
         [&] { keltest::writeFile(folder + "/cacert.pem", ca); }},
        {"cacert.pem", [&] { keltest::writeFile(folder + "/cacert.pem", ""); },
         [&] { keltest::writeFile(folder + "/cacert.pem", ca); }},
        {"fusioncert.pem", [&] { ::rename((folder + "/fusioncert.pem").c_str(), dir.file("away").c_str()); },
         [&] { ::rename(dir.file("away").c_str(), (folder + "/fusioncert.pem").c_str()); }},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.file);
        r.spoil();
        std::string json;
        EXPECT_EQ(CodeOf([] { tIPsecFusion ipsec("sec0"); }, &json), kelvrnipstackErrInternal);
        EXPECT_NE(json.find(std::string("\"credential_file\":\"") + r.file + "\""), std::string::npos) << json;
        // The status may name the file but must not carry the pass phrase.
        EXPECT_EQ(json.find(kPassPhrase), std::string::npos) << json;
        r.mend();
    }
    // Checked after all four refusals: the credential checks come before the IKE initialisation,
    // so none of them left a call in the record.
    EXPECT_EQ(Find(fusionkit::IpsecCalls(), "fnsIkeWithX509Initialize"), nullptr) << "the kit was not called";

    // A pass phrase that does not open the key: the kit's refusal, without
    // the pass phrase in the status.
    keltest::writeFile(folder + "/ike.conf", std::string("pass_phrase=wrongpw\nidentity=") + kIdentity + "\n");
    {
        std::string json;
        // All files pass the checks this time, so the failure comes from opening the key. It has
        // the same code as a refused file.
        EXPECT_EQ(CodeOf([] { tIPsecFusion ipsec("sec0"); }, &json), kelvrnipstackErrInternal);
        EXPECT_NE(json.find("\"internal_error\""), std::string::npos) << json;
        EXPECT_EQ(json.find("wrongpw"), std::string::npos) << json;
    }
    keltest::writeFile(folder + "/ike.conf", std::string("pass_phrase=") + kPassPhrase + "\nidentity=" + kIdentity + "\n");

    // Stays alive to the end of the test. The two constructions below and the policies all meet
    // the IKE that it started for sec0.
    tIPsecFusion ipsec("sec0");
    const auto calls = fusionkit::IpsecCalls();
    const fusionkit::IpsecCall* init = Find(calls, "fnsIkeWithX509Initialize");
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(init->values, (std::vector<long long>{0, 256, 0, 2, 17}));
    // The same interface again shares the kit's IKE; another interface cannot.
    EXPECT_EQ(CodeOf([] { tIPsecFusion again("sec0"); }), 0);
    EXPECT_EQ(CodeOf([] { tIPsecFusion other("sec1"); }), kelvrnipstackErrInternal);

    // What differs between the protection modes: `flags` are the last three values of the
    // transport policy call, `suite` the complete values of the IPsec suite call.
    struct Mode {
        uint32_t mode;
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
        // Marks the end of the record, so that only the calls of this AddPolicy are compared.
        const size_t first = fusionkit::IpsecCalls().size();
        const int64_t context = ipsec.AddPolicy("192.0.2.9", m.mode);
        ASSERT_NE(context, 0);
        const auto made = CallsSince(first);
        // The order shows who needs what. The first address object is the peer for the policy
        // mapping and is deleted once the mapping exists; the next two are the ends of the
        // transport policy and go once that is made. Three are created and three deleted, so a
        // successful call leaves no address object behind.
        EXPECT_EQ(Names(made), (std::vector<std::string>{
                                   "fnsIPsecIPsecIPAddrNew", "fnsIkePolicyNew", "fnsIkeSuiteAdd",
                                   "fnsIkePeerToPolicyMapNew", "fnsIPsecIPsecIPAddrDelete", "fnsIPsecIPsecIPAddrNew",
                                   "fnsIPsecIPsecIPAddrNew", "fnsIPsecInitProtoSelectorNoPorts",
                                   "fnsIkeIPsecTransportPolicyNew",
                                   "fnsIPsecIPsecIPAddrDelete", "fnsIPsecIPsecIPAddrDelete",
                                   "fnsIkeIPsecPolicyEnable", "fnsIkeIPsecSuiteAdd"}));
        for (const auto& call : made) {
            if (call.function == "fnsIPsecIPsecIPAddrNew") {
                // The last value is the prefix length: 32 makes each IPv4 object a single host.
                EXPECT_EQ(call.values.back(), 32);
            }
        }
        EXPECT_EQ(Find(made, "fnsIkePolicyNew")->values, (std::vector<long long>{0, 21600, 0, 0}));
        EXPECT_EQ(Find(made, "fnsIkeSuiteAdd")->values, (std::vector<long long>{5, 0, 12, 16, 14, 32, 14}));
        // Seven values common to all modes, then the mode's flags. Mode 2 thus expects 1, 9000,
        // 204800, 8, 0, 0, 0, 0, 1, 0.
        std::vector<long long> transport{1, 9000, 204800, 8, 0, 0, 0};
        transport.insert(transport.end(), m.flags.begin(), m.flags.end());
        EXPECT_EQ(Find(made, "fnsIkeIPsecTransportPolicyNew")->values, transport);
        // The caller names only the peer; the source text is the address that sec0 was given at
        // the start.
        EXPECT_EQ(Find(made, "fnsIkeIPsecTransportPolicyNew")->texts,
                  (std::vector<std::string>{"192.0.2.101", "192.0.2.9"}));
        EXPECT_EQ(Find(made, "fnsIkeIPsecSuiteAdd")->values, m.suite);
        // The context returned to the caller is the kit's own policy handle as an integer, the
        // same one that StartPolicy receives.
        EXPECT_EQ(Find(made, "fnsIkeIPsecSuiteAdd")->handle, static_cast<uintptr_t>(context));

        // No IPsec traffic here: the bring-up is refused with the kit's reason.
        std::string json;
        const auto start = std::chrono::steady_clock::now();
        // Kit errors are passed on negated, so a positive kit code arrives as a negative status
        // code.
        EXPECT_EQ(CodeOf([&] { ipsec.StartPolicy(context); }, &json), -FNS_EIPSEC_UNAVAILABLE);
        // A successful start holds its thread for 800 ms, as the end of the test shows. A failed
        // one must return before that.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(800)) << "no wait on failure";
        EXPECT_NE(json.find("\"internal_error\""), std::string::npos) << json;
        EXPECT_NE(json.find("IPsec traffic is not available"), std::string::npos) << json;
        EXPECT_NE(json.find("\"api\":\"ipstack\""), std::string::npos) << json;
    }

    // An IPv6 peer: prefix 128 for its address objects.
    {
        const size_t first = fusionkit::IpsecCalls().size();
        // The interface has no IPv6 source towards it: refused, nothing left.
        const fusionkit::IpsecObjects before = fusionkit::LiveIpsecObjects();
        // The peer's address object is made before the missing source address is noticed, so the
        // record shows its creation although nothing of it remains.
        EXPECT_EQ(CodeOf([&] { ipsec.AddPolicy("2001:db8::9", 3); }), -1);
        EXPECT_TRUE(fusionkit::LiveIpsecObjects() == before);
        const auto made = CallsSince(first);
        ASSERT_NE(Find(made, "fnsIPsecIPsecIPAddrNew"), nullptr);
        EXPECT_EQ(Find(made, "fnsIPsecIPsecIPAddrNew")->values.back(), 128);
    }

    // A mode without protection, and a text that is no address.
    for (uint32_t mode : {0u, 4u}) EXPECT_EQ(CodeOf([&] { ipsec.AddPolicy("192.0.2.9", mode); }), -13007) << mode;
    // Only the sign is checked, so any negative code will do for a text that cannot be parsed.
    EXPECT_LT(CodeOf([&] { ipsec.AddPolicy("not an address", 3); }), 0);

    // No source address towards the peer: everything made is deleted again,
    // the IKE policy last.
    const size_t first = fusionkit::IpsecCalls().size();
    std::string json;
    EXPECT_EQ(CodeOf([&] { ipsec.AddPolicy("203.0.113.9", 2); }, &json), -1) << json;
    const auto made = CallsSince(first);
    const std::vector<std::string> names = Names(made);
    // Has to be fatal, because the next line steps back three places from the end.
    ASSERT_GE(names.size(), 3u);
    // Undone in reverse: the suite belongs to the IKE policy and so goes before it.
    EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
              (std::vector<std::string>{"fnsIPsecIPsecIPAddrDelete", "fnsIkeSuiteDel", "fnsIkePolicyDel"}));
    // The source address is needed to build the transport policy, so the failure comes before that
    // call.
    EXPECT_EQ(Find(made, "fnsIkeIPsecTransportPolicyNew"), nullptr);

    // A kit error in the peer object, the IKE policy, its suite, the peer
    // mapping or the mode's suite: the error comes back negated and every
    // object the call made is deleted again.
    for (const char* failing : {"fnsIPsecIPsecIPAddrNew", "fnsIkePolicyNew", "fnsIkeSuiteAdd",
                                "fnsIkePeerToPolicyMapNew", "fnsIkeIPsecSuiteAdd"}) {
        SCOPED_TRACE(failing);
        // Taken anew in each round. The policies of the mode loop were not removed by the test, so
        // the comparison is with the state just before the call and not with zero objects.
        const fusionkit::IpsecObjects before = fusionkit::LiveIpsecObjects();
        fusionkit::FailNextIpsecCall(failing);
        EXPECT_EQ(CodeOf([&] { ipsec.AddPolicy("192.0.2.9", 3); }), -FNS_ENOMEM);
        // Disarms the injected failure. If the armed function was not reached in this round, it
        // would otherwise fail in a later call.
        fusionkit::FailNextIpsecCall("");
        EXPECT_TRUE(fusionkit::LiveIpsecObjects() == before) << "objects left behind";
    }

    // A policy the kit brings up: the call holds its thread for 800 ms.
    fusionkit::AcceptPolicyBringUp(true);
    const int64_t accepted = ipsec.AddPolicy("192.0.2.9", 3);
    ASSERT_NE(accepted, 0);
    // Read after AddPolicy, so that only StartPolicy is timed.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CodeOf([&] { ipsec.StartPolicy(accepted); }), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(800));
    // The switch belongs to the recording engine and not to `ipsec`, so it is put back by hand.
    fusionkit::AcceptPolicyBringUp(false);
}

}  // namespace
