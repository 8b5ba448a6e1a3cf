// The catalogue and the bus kinds of this build's device producer.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "hwmanager/ae/catalog/cAeBoardCatalog.h"
#include "hwmanager/ae/registry/cAeDeviceProducer.h"
#include "hwmanager/core/hwmIds.h"

namespace {

using namespace kelvrnhm_ae_1_0;

// Every id must give a model number and a name of its own. Both go into sets, so a duplicate among
// the five boards would leave a set smaller than five.
TEST(AeCatalog, FiveEthernetBoardsWithoutImages) {
  std::set<uint32_t> numbers;
  std::set<std::string> names;
  for (uint32_t id : {31261u, 31319u, 31320u, 31353u, 31430u}) {
    SCOPED_TRACE(id);
    tBoardCatalogEntry entry;
    cEnsStatus status;
    AeBoardCatalog().GetBoardCatalogEntry(entry, id, 0, status);
    ASSERT_TRUE(status.IsEmpty());
    EXPECT_EQ(entry.busKind, kAeBusKindPxiExpress);
    EXPECT_EQ(entry.protocolClass, kAeProtocolEthernet);
    numbers.insert(entry.modelNumber);
    names.insert(entry.modelName);
    EXPECT_FALSE(AeBoardCatalog().IsCatalogConfigurable(id, status));
    for (uint32_t kind : {0u, 1u, 2u}) {
      // The pointer starts non-null, so finding null afterwards proves that the call wrote it. A
      // true result with a null name is an answer in itself: the id was handled and there is no
      // image.
      const char* name = "unset";
      EXPECT_TRUE(AeBoardCatalog().GetCatalogFwImageName(kind, id, 0, nullptr, &name));
      EXPECT_EQ(name, nullptr);
    }
    const char* fpga = "unset";
    EXPECT_TRUE(AeBoardCatalog().GetCatalogFpgaImageName(id, nullptr, &fpga));
    EXPECT_EQ(fpga, nullptr);
  }
  EXPECT_EQ(numbers.size(), 5u);
  EXPECT_EQ(names.size(), 5u);
  tBoardCatalogEntry prototype;
  cEnsStatus status;
  AeBoardCatalog().GetBoardCatalogEntry(prototype, 31353, 0, status);
  EXPECT_NE(std::strstr(prototype.modelName, "Q512"), nullptr);
  EXPECT_NE(std::strstr(prototype.modelName, "prototype"), nullptr);
}

TEST(AeCatalog, UnknownIdAndModelTexts) {
  tBoardCatalogEntry entry;
  // The number is set beforehand so that the 0 expected below shows a failed lookup clearing the
  // entry, not leaving old values in it.
  entry.modelNumber = 99;
  cEnsStatus unknown;
  AeBoardCatalog().GetBoardCatalogEntry(entry, 31262, 0, unknown);
  EXPECT_EQ(unknown.GetCode(), cEnsStatus::kInternalErrorCode);
  EXPECT_EQ(unknown.GetComponent(), 24u);
  EXPECT_EQ(unknown.GetFileId(), kAeCatalogFileId);
  EXPECT_EQ(entry.modelNumber, 0u);
  EXPECT_EQ(entry.modelName, nullptr);

  // The model name: size is length + 1, cut and terminated in a short buffer.
  char name[8] = {};
  // The eight-byte buffer is shorter than the model name on purpose. The call still returns true
  // and reports the full size needed, so a caller can allocate that much and ask again.
  uint32_t needed = 0;
  cEnsStatus status;
  EXPECT_TRUE(AeBoardCatalog().GetCatalogModelProperty(31261, kelvrnhm::kPropModelName, sizeof name, name, &needed,
                                                       status));
  tBoardCatalogEntry board;
  AeBoardCatalog().GetBoardCatalogEntry(board, 31261, 0, status);
  EXPECT_EQ(needed, std::strlen(board.modelName) + 1);
  // Seven characters and the terminator fill the buffer. Building a string from the buffer relies
  // on that terminator being there.
  EXPECT_EQ(std::string(name), std::string(board.modelName, sizeof name - 1));
  // Four bytes would be enough for a bus kind, so the false result comes from the property id:
  // this query does not answer it.
  EXPECT_FALSE(AeBoardCatalog().GetCatalogModelProperty(31261, kelvrnhm::kPropBusKind, 4, name, &needed, status));
}

// PCI and USB map to themselves and every other value tried becomes unknown, including 2 and 7.
// The tag lookup follows the same pattern, with 0 and an arbitrary word among the refused tags.
TEST(AeProducer, BusKindsOfThisBuild) {
  EXPECT_EQ(AeBusKind(kelvrnhm::kBusTypePci), kelvrnhm::kBusTypePci);
  EXPECT_EQ(AeBusKind(kelvrnhm::kBusTypeUsb), kelvrnhm::kBusTypeUsb);
  for (uint32_t other : {kelvrnhm::kBusTypeUnknown, kelvrnhm::kBusTypeChassisModule,
                         kelvrnhm::kBusTypeControllerModule, 2u, 7u})
    EXPECT_EQ(AeBusKind(other), kelvrnhm::kBusTypeUnknown) << other;
  // The "busType" tags the scan reads: chassis and controller-module tags
  // are unknown in this build.
  const cAeDeviceProducer producer;
  EXPECT_EQ(producer.BusTypeFromApalTag(kelvrnhm::kApalTagPci), kelvrnhm::kBusTypePci);
  EXPECT_EQ(producer.BusTypeFromApalTag(kelvrnhm::kApalTagUsb), kelvrnhm::kBusTypeUsb);
  for (uint32_t tag : {1667522929u, 544369017u, 0u, 0x12345678u})
    EXPECT_EQ(producer.BusTypeFromApalTag(tag), kelvrnhm::kBusTypeUnknown) << std::hex << tag;
}

}  // namespace
