// The generator object: chained steps on its own document, the daemon's
// statuses, and the generated addresses it shares with the static calls.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <nlohmann/json.hpp>

#include "foundation/status/kelerrStatus.h"
#include "ipstack/shared/tIpStackConfigGenerator.h"
#include "kelvrnipstackStatus.h"

namespace {

using json = nlohmann::json;
using nKELVRNIPSTACK_LIB_23_8::tIpStackConfigGenerator;

constexpr char kSchema[] = "file:///KELVORN_Documentation/vornIpStackSchema-04.json";

// The text is parsed back so that comparisons work on JSON values: indentation and the order of
// object members then make no difference, unlike in a check of the raw string.
json Document(const tIpStackConfigGenerator& generator) { return json::parse(generator.Serialize()); }

// The address a generated VLAN holds, as its counter value.
uint32_t CounterValue(const json& vlan) {
    // On a const json, operator[] requires the key or index to exist, so the VLAN passed in must
    // already hold at least one static IPv4 address.
    const std::string address = vlan["IPv4"]["staticAddresses"][0]["address"];
    unsigned a = 0, b = 0, c = 0, d = 0;
    // This check does not stop the function. Parts that sscanf could not read stay 0 and still go
    // into the result.
    EXPECT_EQ(std::sscanf(address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d), 4) << address;
    EXPECT_EQ(a, 10u);
    return (b << 16) | (c << 8) | d;
}

TEST(ConfigGeneratorChain, FreshGeneratorHoldsTheSchemaOnly) {
    const tIpStackConfigGenerator generator;
    // The raw text is compared here, so the four-space indent and the missing newline at the end
    // count. No "vornInterfaces" key exists until a step adds one.
    EXPECT_EQ(generator.Serialize(), std::string("{\n    \"schema\": \"") + kSchema + "\"\n}");
}

// Each step returns the generator, and its last argument picks the parent or target. MACs and
// VLANs are counted through the whole document: index 1 reaches "m1" and "tagged", though each is
// the first entry under its own parent.
TEST(ConfigGeneratorChain, ChainedStepsBuildInterfacesMacsAndVlans) {
    tIpStackConfigGenerator generator;
    generator.AddVornInterface("ENET1")
        .AddMac("m0", "generated", 0)
        .AddVornInterface("ENET2")
        .AddMac("m1", "inherit", 1)
        .AddVlan("plain", tIpStackConfigGenerator::kUntagged, 0)
        .AddVlan("tagged", 5, 1)
        .SetIpv6Mode(true, 0)
        .SetIpv6Mode(false, 1);
    // MAC index 1 is the second interface's MAC.
    EXPECT_EQ(generator.GetMac(1)["name"], "m1");
    // nlohmann reads a braced list of pairs that start with a string as an object, so the
    // additional brace level around an interface, MAC or VLAN makes the one-element array. Only
    // the tagged VLAN has an "id", and no "IPv4" key appears because no step set one.
    const json expected = {
        {"schema", kSchema},
        {"vornInterfaces",
         {{{"name", "ENET1"},
           {"MACs",
            {{{"name", "m0"},
              {"address", "generated"},
              {"VLANs", {{{"name", "plain"}, {"isTagged", false}, {"IPv6", {{"mode", "enabled"}}}}}}}}}},
          {{"name", "ENET2"},
           {"MACs",
            {{{"name", "m1"},
              {"address", "inherit"},
              {"VLANs",
               {{{"name", "tagged"}, {"isTagged", true}, {"id", 5}, {"IPv6", {{"mode", "disabled"}}}}}}}}}}}}};
    EXPECT_EQ(Document(generator), expected);
}

TEST(ConfigGeneratorChain, AutoIpAfterStaticDropsTheStaticAddresses) {
    tIpStackConfigGenerator generator;
    generator.AddVornInterface("P").AddMac("", "generated", 0).AddVlan("", tIpStackConfigGenerator::kUntagged, 0);
    generator.SetIpv4Static("1.2.3.4", "255.255.0.0", 0);
    // The outer parentheses keep the macro from splitting its argument at the commas inside the
    // braces.
    EXPECT_EQ(generator.GetVlan(0)["IPv4"],
              (json{{"mode", "static"}, {"staticAddresses", {{{"address", "1.2.3.4"}, {"subnetMask", "255.255.0.0"}}}}}));
    generator.SetIpv4AutoIp(0);
    // The whole "IPv4" object must equal this one member, so a left-over "staticAddresses" list
    // would fail here.
    EXPECT_EQ(generator.GetVlan(0)["IPv4"], (json{{"mode", "autoip"}}));
    // Static again replaces whatever was there.
    generator.SetIpv4Static("5.6.7.8", "255.0.0.0", 0);
    EXPECT_EQ(generator.GetVlan(0)["IPv4"]["staticAddresses"].size(), 1u);
}

TEST(ConfigGeneratorChain, MissingEntriesFailWithTheDaemonsStatusAndChangeNothing) {
    tIpStackConfigGenerator generator;
    const std::string before = generator.Serialize();
    // Runs one step that must fail, then checks the exception and the document. The call is passed
    // as a lambda so that the throw happens inside the try block.
    const auto expectMissing = [&](const char* step, auto&& call) {
        try {
            call();
            ADD_FAILURE() << step << ": no exception";
        } catch (const kelerr::ExceptionBase& error) {
            EXPECT_EQ(error.GetCode(), kelvrnipstackErrInternal) << step;
            // The exception's text is itself a JSON document. "error_constant" in it is compared
            // as text, not as a number.
            const json detail = json::parse(error.what());
            EXPECT_EQ(detail["component"], "kelvrnipstackd") << step;
            EXPECT_EQ(detail["error_constant"], "((int32_t)0xFFFFCD38)") << step;
        }
        // A lookup through the non-const operator[] of json would insert missing keys as null.
        // Comparing the text with the earlier one shows such a side effect even when the step
        // throws as expected.
        EXPECT_EQ(generator.Serialize(), before) << step;
    };
    expectMissing("GetVlan", [&] { generator.GetVlan(0); });
    expectMissing("GetMac", [&] { generator.GetMac(0); });
    expectMissing("AddVlan", [&] { generator.AddVlan("", 1, 0); });
    expectMissing("SetIpv4AutoIp", [&] { generator.SetIpv4AutoIp(0); });
    expectMissing("SetIpv6Mode", [&] { generator.SetIpv6Mode(true, 0); });
    expectMissing("SetIpv4Static", [&] { generator.SetIpv4Static("1.1.1.1", "255.0.0.0", 0); });

    // An interface without MACs, and a MAC without VLANs.
    generator.AddVornInterface("A").AddVornInterface("B").AddMac("m", "inherit", 1);
    const std::string withMac = generator.Serialize();
    // The MAC was added to interface 1 but is found as MAC 0, because interface "A" has none and
    // adds nothing to the count.
    EXPECT_EQ(generator.GetMac(0)["name"], "m");
    EXPECT_THROW(generator.GetVlan(0), kelerr::ExceptionBase);
    EXPECT_EQ(generator.Serialize(), withMac);
}

// Runs `body` in a child process, so that this process's address counter
// stays where the other tests expect it; returns what the body returned.
template <class Body>
std::string InChildProcess(Body&& body) {
    int fds[2];
    // This text is not valid JSON, so a caller that parses the result fails as well.
    if (::pipe(fds) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const std::string text = body();
        // A short write counts as failure and gives exit code 1. The child leaves through _exit,
        // which skips exit handlers and the flushing of stdio buffers copied from the parent.
        const bool written = ::write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[4096];
    // read returns 0 only once all write ends are closed, which is why the parent closes its own
    // first. Reading comes before waitpid, since a child with more output than the pipe holds
    // would otherwise block in write while the parent waits for it.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return text;
}

TEST(ConfigGeneratorChain, GeneratedAddressesShareTheCounterWithTheStaticCalls) {
    // Only text comes back through the pipe, so the child dumps the VLANs as one JSON array and
    // the checks run in the parent, where a failed expectation is counted.
    const json vlans = json::parse(InChildProcess([] {
        tIpStackConfigGenerator generator;
        generator.AddVornInterface("P")
            .AddMac("", "generated", 0)
            .AddVlan("a", tIpStackConfigGenerator::kUntagged, 0)
            .AddVlan("b", 7, 0);
        // Takes counter value 1 for VLAN 0. The static GenerateConfig below takes 2, and the next
        // step on the object takes 3 for VLAN 1.
        generator.SetIpv4StaticGenerated(0);
        json fromStatic = tIpStackConfigGenerator::GenerateConfig("Q", -1, "generated", {"", ""});
        generator.SetIpv4StaticGenerated(1);
        // A missing VLAN still takes a value.
        try {
            // The generator has two VLANs, so index 9 throws. Value 4 is used up all the same, and
            // the probe document that follows gets 5.
            generator.SetIpv4StaticGenerated(9);
        } catch (const kelerr::ExceptionBase&) {
        }
        json probe = tIpStackConfigGenerator::GenerateConfig("R", -1, "generated", {"", ""});
        return json::array({generator.GetVlan(0), tIpStackConfigGenerator::GetVlanValue(fromStatic, 0),
                            generator.GetVlan(1), tIpStackConfigGenerator::GetVlanValue(probe, 0)})
            .dump();
    }));
    // Fatal, because indexing a const json array past its end is undefined.
    ASSERT_EQ(vlans.size(), 4u);
    // The counter's first value is 1: 10.0.0.1.
    EXPECT_EQ(vlans[0]["IPv4"]["staticAddresses"][0]["address"], "10.0.0.1");
    EXPECT_EQ(CounterValue(vlans[1]), 2u);
    EXPECT_EQ(CounterValue(vlans[2]), 3u);
    // The step from 3 to 5 is the proof that the failed call consumed a value.
    EXPECT_EQ(CounterValue(vlans[3]), 5u);
    EXPECT_EQ(vlans[2]["IPv4"]["staticAddresses"][0]["subnetMask"], "255.0.0.0");
    EXPECT_EQ(vlans[2]["IPv4"]["mode"], "static");
}

}  // namespace
