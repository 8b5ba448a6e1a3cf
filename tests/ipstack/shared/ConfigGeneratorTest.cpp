// The generated configuration: its document, its text, and what the reader
// makes of it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "ipstack/shared/ConfigTestSupport.h"
#include "ipstack/shared/tIpStackConfigGenerator.h"
#include "kelvrnipstackStatus.h"

namespace {

using namespace ipconfigtest;
using nKELVRNIPSTACK_LIB_23_8::tIpStackConfigGenerator;
using json = nlohmann::json;
using Config = tIpStackConfig;

// What a fresh stack process generates for ENET1, pretty-printed.
const char kGeneratedEnet1[] = R"({
    "schema": "file:///KELVORN_Documentation/vornIpStackSchema-04.json",
    "vornInterfaces": [
        {
            "MACs": [
                {
                    "VLANs": [
                        {
                            "IPv4": {
                                "DAD": false,
                                "mode": "static",
                                "staticAddresses": [
                                    {
                                        "address": "10.0.0.1",
                                        "subnetMask": "255.0.0.0"
                                    }
                                ]
                            },
                            "isTagged": false,
                            "name": ""
                        }
                    ],
                    "address": "generated",
                    "name": ""
                }
            ],
            "name": "ENET1"
        }
    ]
})";

// The text generated for ENET1 by a new process, so that the process-wide
// address counter starts at 1.
std::string GenerateInFreshProcess() {
    int fds[2];
    // This text cannot equal the expected document, so a failed pipe shows up as a failed
    // comparison in the test.
    if (pipe(fds) != 0) return "pipe failed";
    const pid_t child = fork();
    if (child == 0) {
        // The child only writes, so it gives up the read end. The parent does the reverse with the
        // write end.
        close(fds[0]);
        // The generation has to run on the child's side of the fork: the counter it advances is
        // the child's copy, and the parent's stays as it was.
        const std::string text = tIpStackConfigGenerator::Serialize(
            tIpStackConfigGenerator::GenerateConfig("ENET1", -1, "generated", {"", ""}));
        // The exit code reports whether the whole text went into the pipe, so that the parent can
        // tell a truncated document from a wrong one.
        const bool written = write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        // _exit ends the child at once. A plain return would let it carry on with the remaining
        // tests as a second test process.
        _exit(written ? 0 : 1);
    }
    // As long as this process held a write end open, the read loop below would never see the end
    // of the data.
    close(fds[1]);
    std::string text;
    char buffer[4096];
    // A document can arrive in several pieces, so the loop appends until read returns 0 at the end
    // or a negative value on error.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    // Collects the child's exit status and leaves no zombie process. It comes after the reading,
    // so the child is never stuck on a full pipe.
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return text;
}

TEST(ConfigGeneratorTest, FreshProcessGeneratesTheDocumentForOneInterface) {
    const std::string text = GenerateInFreshProcess();
    // The comparison is byte for byte: indent, member order and the missing final newline all
    // count. nlohmann's default object type sorts keys by character code, so capitals come first,
    // as with "IPv4" before "isTagged".
    EXPECT_EQ(text, kGeneratedEnet1);
}

TEST(ConfigGeneratorTest, ReaderAcceptsTheGeneratedText) {
    const std::string text = tIpStackConfigGenerator::Serialize(
        tIpStackConfigGenerator::GenerateConfig("ENET1", -1, "generated", {"", ""}));
    EXPECT_EQ(text.back(), '}');
    const Config config = Read(text);
    // The size checks before an index are fatal, because operator[] on a vector past its end is
    // undefined.
    ASSERT_EQ(config.vornInterfaces.size(), 1u);
    EXPECT_EQ(config.vornInterfaces[0].name, "ENET1");
    EXPECT_TRUE(config.vornInterfaces[0].staticArpTable.empty());
    ASSERT_EQ(config.vornInterfaces[0].MACs.size(), 1u);
    const Config::Mac& mac = config.vornInterfaces[0].MACs[0];
    // The document does not give "ENET1" as the MAC's name. The reader derives it from the
    // interface for the first MAC, and the untagged VLAN takes it over unchanged.
    EXPECT_EQ(mac.name, "ENET1");
    EXPECT_EQ(mac.addressMode, Config::MacAddressMode::generated);
    // The generator writes no "MTU", buffer size or loopback key, so these three checks see the
    // reader's defaults.
    EXPECT_EQ(mac.MTU, 0u);
    EXPECT_EQ(mac.vornTxStreamBufferSize, Config::kDefaultTxStreamBufferSize);
    EXPECT_EQ(mac.loopbackMode, Config::LoopbackMode::externalOnly);
    ASSERT_EQ(mac.VLANs.size(), 1u);
    const Config::Vlan& vlan = mac.VLANs[0];
    EXPECT_EQ(vlan.name, "ENET1");
    EXPECT_FALSE(vlan.isTagged);
    EXPECT_EQ(vlan.ipv4Mode, Config::Ipv4Mode::static_);
    // The generator writes "DAD" as false explicitly. Without that member the reader would store
    // true for a VLAN that has an "IPv4" object.
    EXPECT_FALSE(vlan.ipv4DAD);
    ASSERT_EQ(vlan.ipv4StaticAddresses.size(), 1u);
    // Only the mask is compared. The address depends on how many values earlier tests in this
    // process took from the counter.
    EXPECT_EQ(vlan.ipv4StaticAddresses[0].subnetMask, "255.0.0.0");
    EXPECT_EQ(vlan.ipv6Mode, Config::Ipv6Mode::disabled);
    EXPECT_TRUE(config.proxyServers.empty());
}

TEST(ConfigGeneratorTest, TaggedVlanAndGivenAddress) {
    const json document = tIpStackConfigGenerator::GenerateConfig("P", 5, "02:00:00:00:00:01", {"192.168.1.2", "255.255.255.0"});
    const json& vlan = document["vornInterfaces"][0]["MACs"][0]["VLANs"][0];
    EXPECT_EQ(vlan["isTagged"], true);
    // json compares signed and unsigned numbers by value, so the check against 5 passes for
    // either. This one pins the stored type, which a plain int would not satisfy.
    EXPECT_TRUE(vlan["id"].is_number_unsigned());
    EXPECT_EQ(vlan["id"], 5);
    EXPECT_EQ(vlan["IPv4"]["staticAddresses"][0], (json{{"address", "192.168.1.2"}, {"subnetMask", "255.255.255.0"}}));
    const Config config = Read(tIpStackConfigGenerator::Serialize(document));
    // A tagged VLAN without a name of its own is called after its MAC, with a dot and the id: "P"
    // and 5 give "P.5".
    EXPECT_EQ(config.vornInterfaces.at(0).MACs.at(0).VLANs.at(0).name, "P.5");
    // An address text that is none of the mode words is taken as the MAC address itself.
    EXPECT_EQ(config.vornInterfaces.at(0).MACs.at(0).addressMode, Config::MacAddressMode::explicit_);

    // A VLAN number of -1 makes the VLAN untagged, and the "id" member is then left out, not
    // written as -1.
    json untagged = tIpStackConfigGenerator::GenerateConfig("P", -1, "inherit", {"1.2.3.4", "255.0.0.0"});
    EXPECT_FALSE(untagged["vornInterfaces"][0]["MACs"][0]["VLANs"][0].contains("id"));
    // A new static address replaces the list and keeps the other IPv4 members.
    tIpStackConfigGenerator::SetStaticIpv4Address(untagged, {"5.6.7.8", "255.255.0.0"}, 0);
    EXPECT_EQ(untagged["vornInterfaces"][0]["MACs"][0]["VLANs"][0]["IPv4"],
              (json{{"DAD", false},
                    {"mode", "static"},
                    {"staticAddresses", json::array({json{{"address", "5.6.7.8"}, {"subnetMask", "255.255.0.0"}}})}}));
}

TEST(ConfigGeneratorTest, GeneratedAddressesCountUpAndIgnoreTheGivenMask) {
    // The mask given here differs from the one expected below, which shows that a generated
    // address brings its own mask 255.0.0.0.
    json first = tIpStackConfigGenerator::GenerateConfig("A", -1, "generated", {"", "255.255.0.0"});
    json second = tIpStackConfigGenerator::GenerateConfig("B", -1, "generated", {"", ""});
    // A given address does not take a value of the counter.
    tIpStackConfigGenerator::GenerateConfig("C", -1, "generated", {"1.2.3.4", "255.0.0.0"});
    json third = tIpStackConfigGenerator::GenerateConfig("D", -1, "generated", {"", ""});
    // Returns a copy of the address entry, since a lambda with a deduced return type drops the
    // reference.
    auto addressOf = [](json& document) {
        return tIpStackConfigGenerator::GetVlanValue(document, 0)["IPv4"]["staticAddresses"][0];
    };
    EXPECT_EQ(addressOf(first)["subnetMask"], "255.0.0.0");
    auto lastByte = [&](json& document) {
        const std::string address = addressOf(document)["address"].get<std::string>();
        return std::stoi(address.substr(address.rfind('.') + 1));
    };
    EXPECT_EQ(lastByte(second), (lastByte(first) + 1) % 256);
    // The document for "C" was generated in between, so a difference of exactly one shows that it
    // took no value.
    EXPECT_EQ(lastByte(third), (lastByte(second) + 1) % 256);
}

TEST(ConfigGeneratorTest, GeneratedAddressTextTakesTheCountersLowThreeBytes) {
    EXPECT_EQ(tIpStackConfigGenerator::GeneratedIpv4AddressText(1), "10.0.0.1");
    EXPECT_EQ(tIpStackConfigGenerator::GeneratedIpv4AddressText(256), "10.0.1.0");
    // The top byte 0x01 is dropped, and 0xAB, 0xCD and 0xEF give 171, 205 and 239. Counter values
    // that differ only above the low three bytes therefore share an address.
    EXPECT_EQ(tIpStackConfigGenerator::GeneratedIpv4AddressText(0x01ABCDEF), "10.171.205.239");
}

TEST(ConfigGeneratorTest, AddMacFillsMissingInterfacesWithNull) {
    json document;
    // A default json is null. Indexing it with a key turns it into an object, and push_back turns
    // the new null member into an array.
    document["vornInterfaces"].push_back(json{{"name", "A"}});
    // Index 2 lies past the one existing interface. The array grows to three entries, with null at
    // index 1 and an object holding just "MACs" at index 2.
    tIpStackConfigGenerator::AddMac(document, "m", "inherit", 2);
    ASSERT_EQ(document["vornInterfaces"].size(), 3u);
    EXPECT_TRUE(document["vornInterfaces"][1].is_null());
    EXPECT_EQ(document["vornInterfaces"][2], (json{{"MACs", json::array({json{{"address", "inherit"}, {"name", "m"}}})}}));
    // Comparing pointers shows that the call returns a reference into the document, not a copy.
    // MAC 0 is the one in interface 2, so the lookup passes over an interface without "MACs" and a
    // null one.
    EXPECT_EQ(&tIpStackConfigGenerator::GetMacValue(document, 0), &document["vornInterfaces"][2]["MACs"][0]);

    json wrong = {{"vornInterfaces", 5}};
    try {
        tIpStackConfigGenerator::AddMac(wrong, "m", "inherit", 0);
        ADD_FAILURE() << "no type error";
    } catch (const json::type_error& error) {
        // 305 is nlohmann's id for operator[] on a value of the wrong type. The static call lets
        // the library's exception through and does not turn it into a kelerr one.
        EXPECT_EQ(error.id, 305);
        EXPECT_NE(std::string(error.what()).find("cannot use operator[] with a numeric argument with number"),
                  std::string::npos);
    }
}

TEST(ConfigGeneratorTest, MissingMacOrVlanIsAnInternalError) {
    // The document holds one MAC and one VLAN, so index 1 is the first that does not exist for
    // both lookups.
    json document = tIpStackConfigGenerator::GenerateConfig("A", -1, "generated", {"1.2.3.4", "255.0.0.0"});
    for (int which = 0; which < 2; ++which) {
        try {
            if (which == 0) tIpStackConfigGenerator::GetMacValue(document, 1);
            if (which == 1) tIpStackConfigGenerator::GetVlanValue(document, 1);
            // Reached only when the lookup did not throw.
            ADD_FAILURE() << "no exception for " << which;
        } catch (const kelerr::ExceptionBase& error) {
            EXPECT_EQ(error.GetCode(), kelvrnipstackErrInternal);
            const json detail = json::parse(error.what());
            // The static calls report "kelvrnipstackp", while the chained steps on a generator
            // object report "kelvrnipstackd". The two must stay distinct.
            EXPECT_EQ(detail["component"], "kelvrnipstackp");
            // Only the end of the path is compared, because the part before the file name depends
            // on where the sources were built.
            EXPECT_TRUE(detail["file"].get<std::string>().ends_with("tIpStackConfigGenerator.cpp"));
        }
    }
    // A second VLAN on the same MAC is found by index.
    tIpStackConfigGenerator::AddVlan(document, "v2", 9, 0);
    EXPECT_EQ(tIpStackConfigGenerator::GetVlanValue(document, 1)["name"], "v2");
}

}  // namespace
