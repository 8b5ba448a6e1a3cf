// The automotive-Ethernet board as a program sees it through the public API:
// its two ports are interfaces ENET1 and ENET2 of the system, of their
// device and as interface objects, beside the CAN board of the fixture.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kelvornProperties.h"
#include "tests/plugin/endtoend/SimulatedBusFixture.h"

namespace e2etest {
namespace {

// The API's protocol number of Ethernet interfaces.
constexpr uint32_t kApiProtocolEthernet = 3;

std::vector<uint32_t> References(uint32_t ref, uint32_t id) {
    uint32_t size = 0;
    EXPECT_EQ(qvGetPropertySize(ref, id, &size), 0) << std::hex << id;
    std::vector<uint32_t> refs(size / 4 + 1, 0xFFFFFFFF);
    EXPECT_EQ(qvGetProperty(ref, id, size, refs.data()), 0) << std::hex << id;
    EXPECT_EQ(refs.back(), 0xFFFFFFFF) << "written beyond the size";
    refs.pop_back();
    return refs;
}

std::string Text(uint32_t ref, uint32_t id) {
    char text[256] = {};
    const tApiStatus status = qvGetProperty(ref, id, sizeof text, text);
    EXPECT_EQ(status, 0) << std::hex << ref << " " << id << ": " << StatusText(status);
    return text;
}

uint32_t Word(uint32_t ref, uint32_t id) {
    uint32_t value = 0xDEADBEEF;
    const tApiStatus status = qvGetProperty(ref, id, sizeof value, &value);
    EXPECT_EQ(status, 0) << std::hex << ref << " " << id << ": " << StatusText(status);
    return value;
}

std::set<std::string> Names(const std::vector<uint32_t>& interfaces) {
    std::set<std::string> names;
    for (uint32_t ref : interfaces) names.insert(Text(ref, qvPropIntf_Name));
    return names;
}

class EthernetInterfaces : public SimulatedBusFixture {
protected:
    void SetUp() override {
        SimulatedBusFixture::SetUp();
        UseEthernetBoard();
    }
};

TEST_F(EthernetInterfaces, SystemDeviceAndInterfaceObjectsNameEnet1AndEnet2) {
    uint32_t system = 0;
    ASSERT_EQ(qvSystemOpen(&system), 0);

    const std::vector<uint32_t> ethernet = References(system, qvPropSys_IntfRefsEthernet);
    EXPECT_EQ(Names(ethernet), (std::set<std::string>{"ENET1", "ENET2"}));
    const std::set<std::string> all = Names(References(system, qvPropSys_IntfRefs));
    EXPECT_TRUE(all.count("ENET1") == 1 && all.count("ENET2") == 1 && all.count("CAN1") == 1) << all.size();

    // The device of the Ethernet interfaces lists the same two.
    std::map<std::string, uint32_t> deviceOf;
    for (uint32_t device : References(system, qvPropSys_DevRefs)) {
        for (uint32_t ref : References(device, qvPropDev_IntfRefs)) deviceOf[Text(ref, qvPropIntf_Name)] = device;
    }
    ASSERT_EQ(deviceOf.count("ENET1"), 1u);
    const uint32_t board = deviceOf["ENET1"];
    EXPECT_EQ(deviceOf["ENET2"], board);
    EXPECT_EQ(Names(References(board, qvPropDev_IntfRefs)), (std::set<std::string>{"ENET1", "ENET2"}));
    // Named as the configuration expert names a PXI Express device: the
    // maker, the form factor and the product number.
    const std::string model = "KEL PXIe-" + std::to_string(Word(board, qvPropDev_ProductNum));
    EXPECT_EQ(Text(board, qvPropDev_Name).rfind(model + " ", 0), 0u) << Text(board, qvPropDev_Name);

    // Each interface object: its number, protocol, position and device.
    for (uint32_t ref : ethernet) {
        const std::string name = Text(ref, qvPropIntf_Name);
        SCOPED_TRACE(name);
        EXPECT_EQ(name, "ENET" + std::to_string(Word(ref, qvPropIntf_Num)));
        EXPECT_EQ(Word(ref, qvPropIntf_Protocol), kApiProtocolEthernet);
        EXPECT_EQ(Word(ref, qvPropIntf_PortNum), ref & 0xF);
        EXPECT_EQ(Word(ref, qvPropIntf_DevRef), board);
    }
    EXPECT_EQ(qvSystemClose(system), 0);
}

}  // namespace
}  // namespace e2etest
