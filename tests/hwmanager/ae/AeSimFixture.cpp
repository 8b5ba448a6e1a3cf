/*
 * Builds simulated boards, opens each through a real device accessor, makes started queues on them
 * and sends frames. Board has to come first, since Reader and Writer build on the device whose
 * shared accessor it fills in and opens. Send then needs a queue from Writer. Problems surface as
 * gtest failures, not as return codes, apart from the null pointer Reader and Writer give when no
 * queue was made.
 */
#include "hwmanager/ae/AeSimFixture.h"

#include "hwmanager/ae/formats/EnetFormats.h"
#include "kelvornStatus.h"

namespace keltest {

using namespace kelvrnhm_ae_1_0;

AeSimBoard& AeSimFixture::Board(kelsim::ae::tAeBoardSetup setup) {
  auto board = std::make_unique<AeSimBoard>();
  std::string error;
  EXPECT_TRUE(kelsim::ae::CreateAeBoard(m_system, setup, board->name, error)) << error;
  kelsim::tBoardInfo info;
  EXPECT_TRUE(m_system.FindBoard(board->name, info, error)) << error;
  cEnsStatus status;
  board->accessor = new cDeviceAccessor(status);
  nKELAPAL000::tStatus platform;
  board->device.accessor = kelhtl::SharedPtr<iDeviceAccessor>(board->accessor, platform);
  board->accessor->Open(info.nodePath.c_str(), status);
  EXPECT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
  // The vector holds pointers, so the returned reference stays valid when later boards make it
  // grow.
  m_boards.push_back(std::move(board));
  return *m_boards.back();
}

void AeSimFixture::Send(cDobUqueWrite* writer, const std::vector<std::vector<uint8_t>>& frames) {
  std::vector<tEnetTxDescriptor> d(frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    // Descriptors carry addresses, not bytes, so the frames must stay alive while the queue uses
    // them.
    d[i].payloadAddress = reinterpret_cast<uintptr_t>(frames[i].data());
    d[i].payloadLength = static_cast<uint32_t>(frames[i].size());
  }
  cEnsStatus status;
  writer->WriteDescriptors(d.data(), static_cast<uint32_t>(d.size()), status, 0.0);
  ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
}

cDobUqueRead* AeSimBoard::Reader(uint32_t port, bool monitor, bool commit) {
  cEnsStatus status;
  kelvrnhm_ae_1_0::cDobMaker maker(&device, port, status);
  auto* reader = dynamic_cast<cDobUqueRead*>(
      maker.CreateDob(nullptr, 2, 9, monitor ? 1 : 0, monitor ? 0 : 1, -1, status));
  EXPECT_NE(reader, nullptr);
  if (reader == nullptr) return nullptr;
  objects.emplace_back(reader);
  // Without commit the queue stays unstarted, which lets a test first set properties that are
  // fixed at commit, such as the queue size.
  if (commit) {
    reader->Commit(status);
    reader->Start(status, 0);
  }
  EXPECT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
  return reader;
}

cDobUqueWrite* AeSimBoard::Writer(uint32_t port) {
  cEnsStatus status;
  kelvrnhm_ae_1_0::cDobMaker maker(&device, port, status);
  auto* writer = dynamic_cast<cDobUqueWrite*>(maker.CreateDob(nullptr, 3, 9, 0, 0, -1, status));
  EXPECT_NE(writer, nullptr);
  if (writer == nullptr) return nullptr;
  objects.emplace_back(writer);
  writer->Commit(status);
  writer->Start(status, 0);
  EXPECT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
  return writer;
}

std::vector<uint8_t> AeTestFrame(uint32_t length, uint8_t tag) {
  std::vector<uint8_t> frame(length, 0);
  for (uint32_t i = 0; i < 6 && i < length; ++i) frame[i] = 0xFF;
  const uint8_t source[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
  for (uint32_t i = 0; i < 6 && 6 + i < length; ++i) frame[6 + i] = source[i];
  // Both EtherType bytes go in or neither: a 13-byte frame keeps byte 12 at zero. In the payload,
  // tag 3 makes byte 14 hold 17, and values wrap past 255.
  if (length > 13) {
    frame[12] = 0x88;
    frame[13] = 0xB5;
  }
  for (uint32_t i = 14; i < length; ++i) frame[i] = static_cast<uint8_t>(i + tag);
  return frame;
}

}  // namespace keltest
