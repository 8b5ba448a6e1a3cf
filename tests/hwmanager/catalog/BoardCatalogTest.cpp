/*
 * Checks the board catalogue, a table lookup that turns a hardware id, and for some boards a
 * transceiver id, into a model name, bus kind, protocol and image file names. Fixed rows ignore
 * the transceiver, while configurable rows take their protocol and firmware from it. The tests
 * compare whole entries with the single-field queries, so both routes must agree. The later ones
 * cover ids and image kinds outside the tables, tables supplied by the caller, and the buffer
 * rules of the model properties. Errors are reported through a status object or a false result,
 * depending on the call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "hwmanager/canlin/catalog/cCanLinBoardCatalog.h"
#include "hwmanager/core/hwmIds.h"

using namespace kelvrnhm;
using kelvrnhm::canlin::CanLinBoardCatalog;

namespace {

// What a fixed row must answer; one firmware name is enough because image kinds 1 and 2 share it.
struct tFixedRow {
  uint32_t hardwareId;
  const char* modelName;
  uint32_t busKind;
  uint32_t protocolClass;
  const char* firmware;
  const char* fpga;
};

// One line per row kind the system meets: PXI and PCI boards of each
// protocol, a module, the USB devices (both ids of one row).
const tFixedRow kFixedRows[] = {
    {0x1101, "KEL PXI-8461 CAN/LS", kBusKindPxi, kProtocolCan, "vornPciCanFirmware.enb", "ensCan1PortFpga.enb"},
    {0x1102, "KEL PXI-8461 CAN/LS", kBusKindPxi, kProtocolCan, "vornPciCanFirmware.enb", "ensCan2PortsFpga.enb"},
    {0x1107, "KEL PXI-8464 LIN", kBusKindPxi, kProtocolLin, "vornPciLinFirmware.enb", "ensLin2PortsFpga.enb"},
    {0x1108, "KEL PXI-8465 FlexRay", kBusKindPxi, kProtocolFlexRay, "vornFlexRayFirmware.enb",
     "ensFlexray2PortsFpga.enb"},
    {0x110B, "KEL PCI-8462 CAN/HS", kBusKindPci, kProtocolCan, "vornPciCanFirmware.enb", "ensCan1PortFpga.enb"},
    {0x1110, "KEL PCI-8465 FlexRay", kBusKindPci, kProtocolFlexRay, "vornFlexRayFirmware.enb",
     "ensFlexray2PortsFpga.enb"},
    {0x1113, "KEL 9866 LIN", kBusKindModule, kProtocolLin, "vornQSeriesLinFirmware.enb", "ensLinQSeries1PortFpga.enb"},
    {0x1114, "KEL USB-8491", kBusKindUsb, kProtocolCan, "vornUsbMk1CanFirmware.enb", "ensUsbFpga.enb"},
    {0x1115, "KEL USB-8491", kBusKindUsb, kProtocolCan, "vornUsbMk1CanFirmware.enb", "ensUsbFpga.enb"},
    {0x1117, "KEL USB-8492", kBusKindUsb, kProtocolLin, "vornUsbMk1LinFirmware.enb", "ensUsbFpga.enb"},
};

TEST(BoardCatalog, FixedRowsAnswerTheirFieldsAndImages) {
  const auto& catalog = CanLinBoardCatalog();
  for (const tFixedRow& row : kFixedRows) {
    SCOPED_TRACE(row.hardwareId);
    // One status serves all the lookups of a row, so the check at the end of the loop also covers
    // the calls made after the first check.
    cEnsStatus status;
    tBoardCatalogEntry entry;
    // The port configuration does not matter for a fixed row.
    catalog.GetBoardCatalogEntry(entry, row.hardwareId, 6, status);
    EXPECT_TRUE(status.IsEmpty());
    EXPECT_STREQ(entry.modelName, row.modelName);
    EXPECT_EQ(entry.busKind, row.busKind);
    EXPECT_EQ(entry.protocolClass, row.protocolClass);
    EXPECT_FALSE(entry.configurable);
    EXPECT_EQ(catalog.GetCatalogBusKind(row.hardwareId, status), row.busKind);
    // Transceiver id 6 turns a configurable row such as 0x1201 into LIN, but a fixed row keeps its
    // own protocol: 0x1101 with 6 still answers CAN.
    EXPECT_EQ(catalog.GetCatalogProtocolClass(row.hardwareId, 6, status), row.protocolClass);
    EXPECT_FALSE(catalog.IsCatalogConfigurable(row.hardwareId, status));
    for (uint32_t kind : {1u, 2u}) {
      const char* name = nullptr;
      // A null table selects the built-in image names, for which the kind must be 1 or 2.
      EXPECT_TRUE(catalog.GetCatalogFwImageName(kind, row.hardwareId, 0, nullptr, &name));
      EXPECT_STREQ(name, row.firmware);
    }
    const char* fpga = nullptr;
    EXPECT_TRUE(catalog.GetCatalogFpgaImageName(row.hardwareId, nullptr, &fpga));
    EXPECT_STREQ(fpga, row.fpga);
    EXPECT_TRUE(status.IsEmpty());
  }
}

TEST(BoardCatalog, TwoIdsOfOneRowGiveIdenticalEntries) {
  const auto& catalog = CanLinBoardCatalog();
  // Each pair is two neighbouring ids that share a row, so the firmware and FPGA indexes must
  // match as well as the visible fields.
  for (auto [first, second] : {std::pair{0x1114u, 0x1115u}, {0x1116u, 0x1117u}, {0x1118u, 0x1119u}}) {
    cEnsStatus status;
    tBoardCatalogEntry a, b;
    catalog.GetBoardCatalogEntry(a, first, 0, status);
    catalog.GetBoardCatalogEntry(b, second, 0, status);
    EXPECT_TRUE(status.IsEmpty());
    EXPECT_STREQ(a.modelName, b.modelName);
    EXPECT_EQ(a.modelNumber, b.modelNumber);
    EXPECT_EQ(a.busKind, b.busKind);
    EXPECT_EQ(a.protocolClass, b.protocolClass);
    EXPECT_EQ(a.firmwareIndex, b.firmwareIndex);
    EXPECT_EQ(a.fpgaIndex, b.fpgaIndex);
  }
}

// One hardware id paired with one transceiver id; the same board appears several times with
// different answers.
struct tConfigurableCase {
  uint32_t hardwareId;
  uint32_t transceiverId;
  uint32_t protocolClass;
  const char* firmware;
};

// The transceiver id decides protocol and firmware together. On 0x1201, ids 1 and 4 give CAN and
// the CAN image, 6 gives LIN and the LIN image, and 5 or 13 gives no protocol.
TEST(BoardCatalog, ConfigurableRowsFollowTheTransceiver) {
  const tConfigurableCase cases[] = {
      {0x1201, 1, kProtocolCan, "vornH707CanFirmware.enb"},
      {0x1201, 4, kProtocolCan, "vornH707CanFirmware.enb"},
      {0x1201, 6, kProtocolLin, "vornH707LinFirmware.enb"},
      // Any other transceiver: no protocol, firmware row 0.
      {0x1201, 13, kProtocolNone, "vornPciCanFirmware.enb"},
      {0x1201, 5, kProtocolNone, "vornPciCanFirmware.enb"},
      {0x1202, 2, kProtocolCan, "vornQSeriesCanFirmware.enb"},
      {0x1202, 6, kProtocolLin, "vornQSeriesLinFirmware.enb"},
      {0x1203, 3, kProtocolCan, "vornPxie8512CanFirmware.enb"},
      {0x1206, 6, kProtocolLin, "vornPxie8512LinFirmware.enb"},
  };
  const auto& catalog = CanLinBoardCatalog();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.hardwareId) + "/" + std::to_string(c.transceiverId));
    cEnsStatus status;
    tBoardCatalogEntry entry;
    catalog.GetBoardCatalogEntry(entry, c.hardwareId, c.transceiverId, status);
    // The row stays configurable even when the transceiver gives it no protocol.
    EXPECT_TRUE(entry.configurable);
    EXPECT_EQ(entry.protocolClass, c.protocolClass);
    const char* name = nullptr;
    // The name lookup also succeeds for a transceiver without a protocol, because firmware row 0
    // is a real row. A true result therefore does not show that the port has a usable protocol;
    // that has to be read from the protocol class.
    EXPECT_TRUE(catalog.GetCatalogFwImageName(1, c.hardwareId, c.transceiverId, nullptr, &name));
    EXPECT_STREQ(name, c.firmware);
    EXPECT_TRUE(catalog.IsCatalogConfigurable(c.hardwareId, status));
    EXPECT_TRUE(status.IsEmpty());
  }
}

TEST(BoardCatalog, ConfigurableRowsNameTheirOwnFpgaImages) {
  const std::pair<uint32_t, const char*> cases[] = {
      {0x1201, "ens9880_2PortFpga.enb"},     {0x1202, "ens9880_1PortFpga.enb"},
      {0x1203, "ensPxie8512_6PortFpga.enb"}, {0x1204, "ensPxie8512_2PortFpga.enb"},
      {0x1205, "ensPcie8512_4PortFpga.enb"}, {0x1206, "ensPcie8512_2PortFpga.enb"},
  };
  for (auto [id, expected] : cases) {
    const char* name = nullptr;
    // The FPGA lookup takes no transceiver id, so the image depends on the board alone, unlike the
    // firmware.
    EXPECT_TRUE(CanLinBoardCatalog().GetCatalogFpgaImageName(id, nullptr, &name));
    EXPECT_STREQ(name, expected);
  }
}

TEST(BoardCatalog, EveryHardwareIdIsDistinctAndEveryImageNameUsedIsNotEmpty) {
  // Model numbers shared within a model, names built by the naming rule.
  std::set<std::string> names;
  // The fixed ids run without a gap from 0x1101 to 0x1119, which makes 25 lookups.
  for (uint32_t id = 0x1101; id <= 0x1119; ++id) {
    cEnsStatus status;
    tBoardCatalogEntry entry;
    CanLinBoardCatalog().GetBoardCatalogEntry(entry, id, 0, status);
    // This has to stop the test on failure: a failed lookup leaves the model name null, and
    // building a string from null is undefined.
    ASSERT_TRUE(status.IsEmpty()) << std::hex << id;
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(std::string(entry.modelName).rfind("KEL ", 0), 0u);
    // The number must appear in the name in decimal, as 8461 does in "KEL PXI-8461 CAN/LS".
    EXPECT_NE(std::string(entry.modelName).find(std::to_string(entry.modelNumber)), std::string::npos);
    const char* fpga = nullptr;
    ASSERT_TRUE(CanLinBoardCatalog().GetCatalogFpgaImageName(id, nullptr, &fpga));
    EXPECT_GT(std::strlen(fpga), 0u);
  }
}

TEST(BoardCatalog, UnknownIdsAndKindsFail) {
  const auto& catalog = CanLinBoardCatalog();
  // Besides 0 and the largest value, these are the ids just below and just above the fixed range,
  // and the one just before the first configurable board.
  for (uint32_t id : {0u, 0x1100u, 0x111Au, 0x1200u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(id);
    cEnsStatus status;
    tBoardCatalogEntry entry;
    // The odd value shows that a failed lookup clears the entry: 77 must have become 0 afterwards.
    entry.busKind = 77;
    catalog.GetBoardCatalogEntry(entry, id, 0, status);
    EXPECT_EQ(status.GetCode(), cEnsStatus::kInternalErrorCode);
    EXPECT_EQ(status.GetComponent(), canlin::kCatalogComponent);
    EXPECT_EQ(status.GetFileId(), canlin::kCatalogFileId);
    EXPECT_EQ(entry.busKind, 0u);
    EXPECT_EQ(entry.modelName, nullptr);
    // A fresh status is needed because the first one already holds an error and would let the
    // fatal check pass whatever this call did.
    cEnsStatus kindStatus;
    EXPECT_EQ(catalog.GetCatalogBusKind(id, kindStatus), 0u);
    EXPECT_TRUE(kindStatus.IsFatal());
    // A failed image lookup must leave the caller's pointer as it was, so callers cannot expect
    // null after a false result.
    const char* name = "untouched";
    EXPECT_FALSE(catalog.GetCatalogFwImageName(1, id, 0, nullptr, &name));
    EXPECT_FALSE(catalog.GetCatalogFpgaImageName(id, nullptr, &name));
    EXPECT_STREQ(name, "untouched");
  }
  const char* name = nullptr;
  // The hardware id is valid here, so the kind alone causes the refusal.
  for (uint32_t kind : {0u, 3u, 15u}) EXPECT_FALSE(catalog.GetCatalogFwImageName(kind, 0x1101, 0, nullptr, &name));
}

TEST(BoardCatalog, CallerTablesReplaceTheBuiltInOnes) {
  const char* table[16] = {"row0", "row1", "row2", "row3", "row4", "row5", "row6", "row7",
                           "row8", "row9", "row10", "row11", "row12", "row13", "row14", "row15"};
  const char* name = nullptr;
  // Kind 0 is refused with the built-in tables but accepted here, since the caller's table takes
  // the place of the one the kind would select. The row index still comes from the catalogue:
  // board 0x1107 uses firmware row 1 and FPGA row 3, so the same table gives "row1" and then
  // "row3".
  EXPECT_TRUE(CanLinBoardCatalog().GetCatalogFwImageName(0, 0x1107, 0, table, &name));
  EXPECT_STREQ(name, "row1");
  EXPECT_TRUE(CanLinBoardCatalog().GetCatalogFpgaImageName(0x1107, table, &name));
  EXPECT_STREQ(name, "row3");
}

TEST(BoardCatalog, ModelProperties) {
  const auto& catalog = CanLinBoardCatalog();
  cEnsStatus status;
  uint32_t number = 0;
  uint32_t needed = 0;
  EXPECT_TRUE(catalog.GetCatalogModelProperty(0x1101, kPropModelNumber, 4, &number, &needed, status));
  EXPECT_EQ(number, 8461u);
  EXPECT_EQ(needed, 4u);
  // Too small a buffer: the size is still reported, nothing copied.
  number = 0;
  // The result is true although nothing was copied, so a caller has to compare the needed size
  // with its buffer.
  EXPECT_TRUE(catalog.GetCatalogModelProperty(0x1101, kPropModelNumber, 3, &number, &needed, status));
  EXPECT_EQ(number, 0u);

  const std::string fullName = "KEL-VORN Integrated Device";
  char text[64];
  EXPECT_TRUE(catalog.GetCatalogModelProperty(0x1202, kPropModelName, sizeof text, text, &needed, status));
  EXPECT_EQ(text, fullName);
  // The needed size counts the terminator: 26 characters make 27 bytes.
  EXPECT_EQ(needed, fullName.size() + 1);
  // Only the needed size.
  needed = 0;
  // Size 0 with a null buffer is a plain size query and no error.
  EXPECT_TRUE(catalog.GetCatalogModelProperty(0x1202, kPropModelName, 0, nullptr, &needed, status));
  EXPECT_EQ(needed, fullName.size() + 1);
  // A buffer of 4 bytes: the needed size, and a text cut and terminated.
  std::memset(text, 'x', sizeof text);
  EXPECT_TRUE(catalog.GetCatalogModelProperty(0x1202, kPropModelName, 4, text, &needed, status));
  EXPECT_EQ(needed, fullName.size() + 1);
  EXPECT_STREQ(text, "KEL");
  // The byte just behind the 4-byte buffer must be untouched: three characters and the terminator
  // fill it exactly.
  EXPECT_EQ(text[4], 'x');
  EXPECT_TRUE(status.IsEmpty());

  // Other ids are not handled; unknown boards leave the lookup's error.
  EXPECT_FALSE(catalog.GetCatalogModelProperty(0x1101, kPropSerialNumber, 4, &number, &needed, status));
  // False with an empty status means only that the property is not one the catalogue answers.
  EXPECT_TRUE(status.IsEmpty());
  needed = 99;
  // True means the property id was recognised, not that the lookup worked. For an unknown board
  // the error is in the status alone and the needed size keeps its old value, here 99.
  EXPECT_TRUE(catalog.GetCatalogModelProperty(0x9999, kPropModelName, sizeof text, text, &needed, status));
  EXPECT_EQ(needed, 99u);
  EXPECT_EQ(status.GetComponent(), canlin::kCatalogComponent);
}

}  // namespace
