// The FlexRay build's catalogue and its bus-tag mapping.
#include <gtest/gtest.h>

#include <string>

#include "hwmanager/core/apal/tDeviceInterfaceProxy.h"
#include "hwmanager/core/entry/HwmBuild.h"
#include "hwmanager/core/hwmIds.h"
#include "hwmanager/flexray/catalog/cFlexRayBoardCatalog.h"
#include "hwmanager/flexray/hwmFlexRayIds.h"
#include "hwmanager/flexray/registry/cFlexRayDeviceProducer.h"

using namespace kelvrnhm;
using kelvrnhm::flexray::FlexRayBoardCatalog;

namespace {

// Checks each catalogue question for the two known boards. They share the model number, the
// firmware image and the FPGA image, and differ in bus kind and model name.
TEST(FlexRayCatalog, BothBoardsAndTheirImages) {
  struct tCase {
    uint32_t id;
    uint32_t busKind;
    const char* model;
  };
  for (const tCase& c : {tCase{flexray::kPxiFlexRayBoard, kBusKindPxi, "KEL PXI-8465 FlexRay"},
                         tCase{flexray::kPciFlexRayBoard, kBusKindPci, "KEL PCI-8465 FlexRay"}}) {
    SCOPED_TRACE(c.id);
    cEnsStatus status;
    tBoardCatalogEntry entry;
    FlexRayBoardCatalog().GetBoardCatalogEntry(entry, c.id, 7, status);
    EXPECT_TRUE(status.IsEmpty());
    EXPECT_STREQ(entry.modelName, c.model);
    EXPECT_EQ(entry.modelNumber, 8465u);
    EXPECT_EQ(entry.busKind, c.busKind);
    EXPECT_EQ(entry.protocolClass, kProtocolFlexRay);
    EXPECT_FALSE(entry.configurable);
    EXPECT_FALSE(FlexRayBoardCatalog().IsCatalogConfigurable(c.id, status));
    EXPECT_EQ(FlexRayBoardCatalog().GetCatalogBusKind(c.id, status), c.busKind);

    // Both firmware kinds lead to the same image, so a FlexRay board needs one firmware file.
    for (uint32_t kind : {1u, 2u}) {
      const char* firmware = nullptr;
      ASSERT_TRUE(FlexRayBoardCatalog().GetCatalogFwImageName(kind, c.id, 0, nullptr, &firmware));
      EXPECT_STREQ(firmware, "vornFlexRayFirmware.enb");
    }
    const char* fpga = nullptr;
    ASSERT_TRUE(FlexRayBoardCatalog().GetCatalogFpgaImageName(c.id, nullptr, &fpga));
    EXPECT_STREQ(fpga, "ensFlexRay2PortsFpga.enb");

    char name[64] = {};
    uint32_t size = 0;
    EXPECT_TRUE(FlexRayBoardCatalog().GetCatalogModelProperty(c.id, kPropModelName, sizeof name, name, &size, status));
    EXPECT_EQ(std::string(name), c.model);
    // The reported size includes the terminating null: "KEL PXI-8465 FlexRay" has 20 characters
    // and gives 21.
    EXPECT_EQ(size, std::string(c.model).size() + 1);
    EXPECT_TRUE(status.IsEmpty());
  }
}

TEST(FlexRayCatalog, OtherIdsAreAnInternalErrorOfComponent28) {
  // A CAN board's id and ids next to the FlexRay ones.
  for (uint32_t id : {0x1101u, 0x1108u, 29616u, 29630u, 0u}) {
    SCOPED_TRACE(id);
    cEnsStatus status;
    tBoardCatalogEntry entry;
    // Set to a nonzero value first, so the checks below prove that a failed lookup clears the
    // entry. The image name query behaves differently: it returns false and leaves the caller's
    // pointer alone.
    entry.modelNumber = 5;
    FlexRayBoardCatalog().GetBoardCatalogEntry(entry, id, 0, status);
    EXPECT_EQ(status.GetCode(), cEnsStatus::kInternalErrorCode);
    EXPECT_EQ(status.GetComponent(), 28u);
    EXPECT_EQ(entry.modelName, nullptr);
    EXPECT_EQ(entry.modelNumber, 0u);
    const char* fpga = "unchanged";
    EXPECT_FALSE(FlexRayBoardCatalog().GetCatalogFpgaImageName(id, nullptr, &fpga));
    EXPECT_STREQ(fpga, "unchanged");
  }
  // An error held already is kept.
  cEnsStatus held;
  held.SetError(7, 1, 1, -1);
  const cEnsStatus before = held;
  tBoardCatalogEntry entry;
  // This id would raise an error of its own, so an unchanged status shows that the error held
  // before wins.
  FlexRayBoardCatalog().GetBoardCatalogEntry(entry, 0x1101, 0, held);
  EXPECT_EQ(held, before);
}

// A tag outside the table is answered with the unknown bus type, and the call has no status
// through which it could report an error.
TEST(FlexRayCatalog, OnlyPciAndUsbTagsAreKnownBuses) {
  const flexray::cFlexRayDeviceProducer producer;
  EXPECT_EQ(producer.BusTypeFromApalTag(kApalTagPci), kBusTypePci);
  EXPECT_EQ(producer.BusTypeFromApalTag(kApalTagUsb), kBusTypeUsb);
  // The chassis and controller-module tags the CAN/LIN build knows.
  EXPECT_EQ(producer.BusTypeFromApalTag(1667522929), kBusTypeUnknown);
  EXPECT_EQ(producer.BusTypeFromApalTag(544369017), kBusTypeUnknown);
  EXPECT_EQ(producer.BusTypeFromApalTag(0), kBusTypeUnknown);
}

// A failed system call of the platform layer names the build's component,
// as far as the platform record holds it (9 characters).
TEST(FlexRayCatalog, PlatformRecordsNameTheFlexRayComponent) {
  struct tCase {
    const kelvrnhm::tHwmBuild* build;
    const char* component;
  };
  for (const tCase& c : {tCase{&flexray::kFlexRayBuild, "kelvrnhm_"}, tCase{&kCanLinBuild, "kelvrnhm"}}) {
    // The chosen build is shared state of the process: the proxy is not told about it and still
    // reports its component name. Each round therefore selects the build before opening.
    SelectHwmBuild(*c.build);
    nKELAPAL000::tStatus status;
    nKELAPAL000::tDeviceInterfaceProxy proxy;
    // The path does not exist, so the open fails and fills the status record that is examined
    // below.
    proxy.open("/nonexistent-kelvorn-node", status);
    EXPECT_LT(status.code, 0);
    EXPECT_STREQ(status.component, c.component);
    // rfind with position 0 tests for a prefix. The CAN/LIN name passes as well, because
    // "kelvrnhm" begins the FlexRay component name too.
    EXPECT_EQ(std::string(flexray::kFlexRayComponentName).rfind(status.component, 0), 0u);
  }
  // Puts the CAN/LIN build back, so that later tests in this process do not run with the FlexRay
  // selection.
  SelectHwmBuild(kCanLinBuild);
}

}  // namespace
