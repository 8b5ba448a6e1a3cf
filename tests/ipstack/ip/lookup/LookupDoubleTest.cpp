// The lookup against a double of the public API: a small system table the
// test fills, calls recorded, failures of chosen calls.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/status/kelerrStatus.h"
#include "ipstack/ip/DeviceEnumeration.h"
#include "kelvorn.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"

namespace {

constexpr uint32_t kSystemRef = 1;

// Properties are keyed by reference and property number together. A key missing from `values`
// makes both property calls fail, while an entry in `results` changes only what qvGetProperty
// answers, so the size query before it still succeeds.
struct tApiDouble {
    tApiStatus openResult = 0;
    std::map<std::pair<uint32_t, uint32_t>, std::string> values;   // (ref, property) -> bytes
    std::map<std::pair<uint32_t, uint32_t>, tApiStatus> results;  // forced result of qvGetProperty
    int opens = 0;
    int closes = 0;

    void Set(uint32_t ref, uint32_t property, const std::string& bytes) { values[{ref, property}] = bytes; }
    void SetU32(uint32_t ref, uint32_t property, uint32_t value) {
        Set(ref, property, std::string(reinterpret_cast<const char*>(&value), sizeof value));
    }
    void SetRefs(uint32_t ref, uint32_t property, const std::vector<uint32_t>& refs) {
        Set(ref, property, std::string(reinterpret_cast<const char*>(refs.data()), refs.size() * sizeof(uint32_t)));
    }
    // A port with its device's serial number and its one-based number.
    void Port(uint32_t ref, uint32_t protocol, const std::string& name, uint32_t serial, uint32_t portNum) {
        SetU32(ref, qvPropIntf_Protocol, protocol);
        // The terminator is stored as part of the value, so "ENET1" has a size of 6 bytes.
        Set(ref, qvPropIntf_Name, name + '\0');
        SetU32(ref, qvPropDev_SerNum, serial);
        SetU32(ref, qvPropIntf_PortNum, portNum);
    }
};

tApiDouble gApi;

}  // namespace

extern "C" {
tApiStatus qvSystemOpen(uint32_t* systemRef) {
    // Counted even when openResult makes the open fail, so opens and closes can match only where
    // the opens succeeded.
    ++gApi.opens;
    *systemRef = kSystemRef;
    return gApi.openResult;
}
tApiStatus qvSystemClose(uint32_t systemRef) {
    // A close with another reference is not counted and shows up as a missing close.
    if (systemRef == kSystemRef) ++gApi.closes;
    return 0;
}
tApiStatus qvGetPropertySize(tSessionRef ref, uint32_t property, uint32_t* size) {
    const auto found = gApi.values.find({ref, property});
    if (found == gApi.values.end()) return kelvornErrInterfaceNotFound - 1;  // any error other than not-found
    *size = uint32_t(found->second.size());
    return 0;
}
tApiStatus qvGetProperty(tSessionRef ref, uint32_t property, uint32_t size, void* value) {
    const auto forced = gApi.results.find({ref, property});
    // A negative forced result fails before the buffer is touched. A positive one falls through,
    // so the value is copied first and the warning returned with it.
    if (forced != gApi.results.end() && forced->second < 0) return forced->second;
    const auto found = gApi.values.find({ref, property});
    // The size must match exactly; a larger buffer is refused too.
    if (found == gApi.values.end() || found->second.size() != size) return kelvornErrInterfaceNotFound - 1;
    std::memcpy(value, found->second.data(), size);
    return forced != gApi.results.end() ? forced->second : 0;
}
}

namespace nKELVRNIPSTACK_23_8 {
namespace {

constexpr uint32_t kCan = 0, kEthernet = 3;

class LookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The double is global, so values, forced results and counters of the previous test have
        // to go first.
        gApi = tApiDouble{};
        // Device 10 (serial 111): CAN "ENET1", Ethernet "ENET2" and "ENET1".
        // Device 20 (serial 222): Ethernet "ENET1" as its first port.
        gApi.SetRefs(kSystemRef, qvPropSys_DevRefs, {10, 20});
        gApi.SetRefs(10, qvPropDev_IntfRefsAll, {101, 102, 103});
        gApi.SetRefs(20, qvPropDev_IntfRefsAll, {201});
        gApi.Port(101, kCan, "CANPORT", 111, 1);
        gApi.Port(102, kEthernet, "ENET2", 111, 2);
        gApi.Port(103, kEthernet, "ENET1", 111, 3);
        gApi.Port(201, kEthernet, "ENET1", 222, 1);
    }

    // If the lookup succeeds, the test is marked failed but goes on with a default status.
    static kelerr::Status Failure(const std::string& name) {
        try {
            FindInterfaceByName(name);
        } catch (const kelerr::Exception& e) {
            return e.GetStatus();
        }
        ADD_FAILURE() << name << " was found";
        return kelerr::Status{};
    }
};

TEST_F(LookupTest, EthernetPortsDeviceByDeviceSkippingOtherProtocols) {
    EXPECT_EQ(GetEthernetPortRefs(kSystemRef), (std::vector<uint32_t>{102, 103, 201}));
}

TEST_F(LookupTest, FirstDeviceWinsAndPortNumberBecomesIndex) {
    // Port 103 is the first Ethernet match on device 10, and its port number 3 becomes index 2.
    // Port 201 has the same name but comes later.
    const tPortId id = FindInterfaceByName("ENET1");
    EXPECT_EQ(id.serialNum, 111u);
    EXPECT_EQ(id.portIndex, 2u);
    EXPECT_EQ(gApi.closes, 1);

    // With the devices swapped, port 201 comes first and its number 1 becomes index 0, so the
    // listed order decides and not the reference's value.
    gApi.SetRefs(kSystemRef, qvPropSys_DevRefs, {20, 10});
    const tPortId first = FindInterfaceByName("ENET1");
    EXPECT_EQ(first.serialNum, 222u);
    EXPECT_EQ(first.portIndex, 0u);
}

TEST_F(LookupTest, NamesNotFound) {
    // In turn: different case, a CAN port's name, a prefix, a longer name and the empty name. The
    // match is exact and covers Ethernet ports only.
    for (const char* name : {"enet1", "CANPORT", "ENET", "ENET11", ""})
        EXPECT_EQ(Failure(name).GetCode(), kelvornErrInterfaceNotFound) << name;
    // The lookups ended in exceptions, yet the system reference was closed for each open.
    EXPECT_EQ(gApi.closes, gApi.opens);

    // The list is present with size 0, which differs from a missing property: that would give
    // another error code.
    gApi.SetRefs(kSystemRef, qvPropSys_DevRefs, {});
    EXPECT_EQ(Failure("ENET1").GetCode(), kelvornErrInterfaceNotFound);
}

TEST_F(LookupTest, ApiErrorsThrownWarningsDropped) {
    gApi.openResult = kelvornErrInterfaceNotFound - 2;
    EXPECT_EQ(Failure("ENET1").GetCode(), kelvornErrInterfaceNotFound - 2);
    // An open that failed leaves nothing to close, although the double did write a reference.
    EXPECT_EQ(gApi.closes, 0);

    gApi.openResult = 0;
    // Port 102 is read before the matching 103, so its error ends the lookup instead of being
    // skipped.
    gApi.results[{102, qvPropIntf_Name}] = kelvornErrInterfaceNotFound - 3;
    const kelerr::Status failed = Failure("ENET1");
    EXPECT_EQ(failed.GetCode(), kelvornErrInterfaceNotFound - 3);
    EXPECT_NE(std::string(failed.GetJson()).find("qvGetProperty(portRef, qvPropIntf_Name"), std::string::npos)
        << failed.GetJson();
    EXPECT_EQ(gApi.closes, 1);

    // The name "ENET2" still arrives with the warning, does not match, and the search reaches port
    // 103.
    gApi.results[{102, qvPropIntf_Name}] = 1;  // a warning: the work goes on
    EXPECT_EQ(FindInterfaceByName("ENET1").serialNum, 111u);
}

}  // namespace
}  // namespace nKELVRNIPSTACK_23_8
