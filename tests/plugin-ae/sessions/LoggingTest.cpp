// Capture logging of a receive session on ENET2 while ENET1 transmits;
// tshark, capinfos and mergecap read the files back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "hwmanager/ae/proxy/tAeRequestRecords.h"
#include "kelvrnaeDriver.h"
#include "simulation/kerneldriver/ae/AeSystem.h"
#include "tests/plugin-ae/capture/CaptureFixture.h"
#include "plugin-ae/sessions/AeSessionFixture.h"

namespace {

using keltest::AeSessionFixture;
using keltest::AeTestFrame;

// Joins both ports of the simulated board to one wire and logs on the receive session what the
// transmit session sends. Mode and file are set while rx is stopped, Start begins the log, tx
// writes, and WaitForFramesOut holds the test back until the frames have left the receive queue.
// Stop or Close then ends the file before the external tools open it. A failure in the logging
// thread shows up with a delay: LogError is polled for it, and Stop or Close returns its code.
class AeLoggingTest : public AeSessionFixture {
 protected:
  void SetUp() override {
    AeSessionFixture::SetUp();
    std::string error;
    // Connect counts ports from 0, session creation from 1: ports 0 and 1 here are the interfaces
    // 1 and 2 below. A fatal failure in SetUp keeps the test body from running.
    ASSERT_TRUE(System().Connect(m_board->name, 0, "wire", error)) << error;
    ASSERT_TRUE(System().Connect(m_board->name, 1, "wire", error)) << error;
    rx = MustCreate(2, 6);
    tx = MustCreate(1, 9);
  }
  void SetU32(uint32_t id, uint32_t value, cEnsStatus& status) {
    Facade().SetProperty(rx, id, sizeof value, &value, &status);
  }
  void SetFile(const std::string& path, cEnsStatus& status) {
    Facade().SetProperty(rx, qvPropSession_EnetLogFile, uint32_t(path.size() + 1), path.c_str(), &status);
  }
  bool LogError() {
    // 0xEE is neither 0 nor 1. If the get writes nothing, the result is false, and the status
    // check is what reports the failed get.
    uint8_t value = 0xEE;
    cEnsStatus status;
    Facade().GetProperty(rx, qvPropSession_EnetLogError, 1, &value, &status);
    EXPECT_TRUE(status.IsEmpty());
    return value == 1;
  }
  void StartLogging(const std::string& path) {
    cEnsStatus status;
    // Mode and file come before Start because both are refused while the session runs. A failed
    // ASSERT leaves only this helper; the test itself goes on.
    SetU32(qvPropSession_EnetLogMode, 1, status);
    SetFile(path, status);
    Facade().Start(rx, 0, &status);
    ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
  }
  // Frames of mixed sizes up to the largest payload.
  static std::vector<std::vector<uint8_t>> MixedFrames(uint32_t n) {
    std::vector<std::vector<uint8_t>> frames;
    const uint32_t sizes[] = {60, 1514, 128, 999, 64, 1500};
    for (uint32_t i = 0; i < n; ++i) frames.push_back(AeTestFrame(sizes[i % 6], uint8_t(i)));
    return frames;
  }
  // Waits until the port's receive queue handed `frames` frames out.
  void WaitForFramesOut(uint64_t frames) {
    // 2000 polls 5 ms apart allow about ten seconds. A frame handed out has left the queue but
    // need not be on disk yet, so a test stops or closes the session before it opens the file.
    for (int i = 0; i < 2000; ++i) {
      uint64_t counters[4] = {};
      cEnsStatus status;
      Facade().GetProperty(rx, kelvrnaeProp_QueueCounters, sizeof counters, counters, &status);
      ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
      if (counters[3] >= frames) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    FAIL() << "frames not handed out";
  }

  uint32_t rx = 0, tx = 0;
};

TEST_F(AeLoggingTest, LoggedFramesReadBackWithTheirBytesDirectionAndPortDescription) {
  const std::string path = Path("cap.pcapng");
  StartLogging(path);
  // The caller's reads are refused while the session logs.
  std::vector<uint8_t> buffer(4096);
  uint32_t bytes = 0;
  cEnsStatus read;
  Facade().ReadFrame(rx, buffer.data(), uint32_t(buffer.size()), &bytes, &read, 0);
  EXPECT_EQ(read.GetCode(), kelvornErrReadWhileLogging);
  // Settings that only change while stopped.
  for (uint32_t id : {qvPropSession_EnetLogMode, qvPropSession_EnetLogOperation, qvPropSession_EnetLogOption}) {
    cEnsStatus change;
    SetU32(id, 0, change);
    EXPECT_EQ(change.GetCode(), kelvornErrQueueResizeCommitted) << std::hex << id;
  }
  cEnsStatus file;
  SetFile(Path("other.pcapng"), file);
  EXPECT_EQ(file.GetCode(), kelvornErrQueueResizeCommitted);
  const uint8_t on = 1;
  cEnsStatus anyTime;
  Facade().SetProperty(rx, qvPropSession_EnetLogFlag, 1, &on, &anyTime);
  EXPECT_TRUE(anyTime.IsEmpty());

  const auto frames = MixedFrames(24);
  WriteFrames(tx, frames);
  // Without this wait Stop could come while frames are still on their way, and the file could hold
  // fewer than were sent.
  WaitForFramesOut(frames.size());
  cEnsStatus stop;
  Facade().Stop(rx, 0, &stop);
  ASSERT_TRUE(stop.IsEmpty()) << std::hex << stop.GetCode();
  EXPECT_FALSE(LogError());

  EXPECT_EQ(captest::TsharkBytes(path), frames);
  const auto lines = captest::TsharkFields(path, {"frame.interface_name", "frame.packet_flags_direction"});
  ASSERT_EQ(lines.size(), frames.size());
  for (const auto& line : lines) EXPECT_EQ(line, "ENET2|0x00000001") << line;  // inbound
  const std::string info = captest::RunOracle("capinfos '" + path + "' 2>&1");
  for (const char* expected : {"Description = Direct Mode", "Hardware = Simulated AE board", "Speed = 100000000"})
    EXPECT_NE(info.find(expected), std::string::npos) << expected << "\n" << info;
  // The port's MAC address as the interface option.
  uint8_t mac[6] = {};
  uint32_t size = 0;
  cEnsStatus macStatus;
  m_board->Accessor().GetPortProperty(1, 0x0A10FEE8, mac, 6, &size, macStatus);
  std::ifstream in(path, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A pcapng option starts with two 16-bit fields, here in little-endian order: code 6 for the
  // interface's MAC address and length 6. The explicit 4 is needed because the literal contains
  // zero bytes, at the first of which a plain C string would end.
  const std::string option = std::string("\x06\x00\x06\x00", 4) + std::string(reinterpret_cast<char*>(mac), 6);
  EXPECT_NE(content.find(option), std::string::npos);
  // Reads work again once stopped.
  cEnsStatus after;
  Facade().ReadFrame(rx, buffer.data(), uint32_t(buffer.size()), &bytes, &after, 0);
  EXPECT_TRUE(after.IsEmpty()) << std::hex << after.GetCode();
}

TEST_F(AeLoggingTest, SegmentedLogsAreEachValidAndMergeToEveryFrame) {
  cEnsStatus status;
  const uint8_t multiple = 1;
  Facade().SetProperty(rx, qvPropSession_EnetLogEnableMultipleFiles, 1, &multiple, &status);
  // The 30 frames written later are five rounds of the six sizes in MixedFrames, 5 * 4265 = 21325
  // bytes, so a limit of 4000 forces the log into several files.
  const uint64_t threshold = 4000;
  Facade().SetProperty(rx, qvPropSession_EnetLogFileSizeThreshold, 8, &threshold, &status);
  ASSERT_TRUE(status.IsEmpty());
  // A folder of its own, so that ListFolder returns nothing but segments; the merged file goes
  // outside it.
  const std::string folder = Path("segments");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  StartLogging(folder + "/seg.pcapng");
  const auto frames = MixedFrames(30);
  WriteFrames(tx, frames);
  WaitForFramesOut(frames.size());
  cEnsStatus stop;
  Facade().Stop(rx, 0, &stop);
  ASSERT_TRUE(stop.IsEmpty()) << std::hex << stop.GetCode();
  const auto files = captest::ListFolder(folder);
  ASSERT_GT(files.size(), 1u);
  std::string all;
  for (const auto& f : files) {
    captest::RunOracle("capinfos -c '" + f + "' 2>&1");
    all += " '" + f + "'";
  }
  const std::string merged = Path("merged.pcapng");
  captest::RunOracle("mergecap -w '" + merged + "'" + all + " 2>&1");
  EXPECT_EQ(captest::TsharkFields(merged, {"frame.len"}).size(), frames.size());
}

TEST_F(AeLoggingTest, ALoggingFailureIsReportedByEveryStopUntilTheNextLoggingStart) {
  cEnsStatus notRunning;
  const uint8_t on = 1;
  Facade().SetProperty(rx, qvPropSession_EnetLogReopen, 1, &on, &notRunning);
  EXPECT_EQ(notRunning.GetCode(), kelvornErrInternal);
  StartLogging(Path("reopened.pcapng"));
  cEnsStatus reopen;
  // The reopen itself succeeds. The failure shows later, when the logging thread writes, which is
  // why frames are sent and LogError is polled.
  Facade().SetProperty(rx, qvPropSession_EnetLogReopen, 1, &on, &reopen);
  ASSERT_TRUE(reopen.IsEmpty()) << std::hex << reopen.GetCode();
  WriteFrames(tx, MixedFrames(3));
  // The writer's next write to disk fails in the logging thread.
  for (int i = 0; i < 2000 && !LogError(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(LogError());
  // The second round stops a session that is already stopped: reading the failure through Stop
  // doesn't clear it.
  for (int round = 0; round < 2; ++round) {
    cEnsStatus stop;
    Facade().Stop(rx, 0, &stop);
    EXPECT_EQ(stop.GetCode(), kelvornErrCaptureFileWrite) << round;
  }
  cEnsStatus get, set;
  uint8_t value = 0;
  Facade().GetProperty(rx, qvPropSession_EnetLogReopen, 1, &value, &get);
  EXPECT_EQ(get.GetCode(), kelvornErrPropertyWriteOnly);
  Facade().SetProperty(rx, qvPropSession_EnetLogError, 1, &on, &set);
  EXPECT_EQ(set.GetCode(), kelvornErrDbPropertyReadOnly);
  // A new logging start clears it; clearing the file leaves a valid one.
  cEnsStatus file;
  const std::string path = Path("fresh.pcapng");
  Facade().SetProperty(rx, qvPropSession_EnetLogFile, uint32_t(path.size() + 1), path.c_str(), &file);
  // EnetLogMode is still 1 from StartLogging, so a new file is enough to log again. The empty
  // status shows that Start doesn't pass on the old failure.
  Facade().Start(rx, 0, &file);
  ASSERT_TRUE(file.IsEmpty()) << std::hex << file.GetCode();
  EXPECT_FALSE(LogError());
  Close(rx);
  captest::RunOracle("capinfos -c '" + path + "' 2>&1");
}

TEST_F(AeLoggingTest, CloseReportsAPendingLoggingFailureAndStillReleasesTheQueue) {
  StartLogging(Path("closed.pcapng"));
  const uint8_t on = 1;
  cEnsStatus reopen;
  Facade().SetProperty(rx, qvPropSession_EnetLogReopen, 1, &on, &reopen);
  WriteFrames(tx, MixedFrames(2));
  for (int i = 0; i < 2000 && !LogError(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(LogError());
  cEnsStatus close;
  // Called directly to see its status. The session is gone even though the call reports an error,
  // so the handle is taken out of m_open and not closed a second time.
  Facade().CloseSession(rx, &close);
  EXPECT_EQ(close.GetCode(), kelvornErrCaptureFileWrite);
  std::erase(m_open, rx);
  // TearDown checks that every device port went back; the sanitizer that
  // the queue was freed.
}

TEST_F(AeLoggingTest, AFailedDescriptorReadShowsAsALoggingError) {
  StartLogging(Path("faulted.pcapng"));
  kelsim::ae::tAeFaultSetup fault;
  fault.errorCode = kelvornErrBadArgument;
  // The fault is set after the start and hits one descriptor read. No frame is sent, so the
  // logging thread must be reading on its own account for the fault to show.
  fault.errorCount = 1;
  fault.errorRequest = kelvrnhm_ae_1_0::requests::kReadDescriptors;
  std::string error;
  ASSERT_TRUE(kelsim::ae::SetAeFaults(System(), m_board->name, fault, error)) << error;
  for (int i = 0; i < 2000 && !LogError(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(LogError());
  cEnsStatus stop;
  Facade().Stop(rx, 0, &stop);
  // Stop returns the injected code unchanged, not the file error of the tests above.
  EXPECT_EQ(stop.GetCode(), kelvornErrBadArgument);
}

TEST_F(AeLoggingTest, ClosingALoggingSessionLeavesAValidFile) {
  const std::string path = Path("cleared.pcapng");
  StartLogging(path);
  const auto frames = MixedFrames(5);
  WriteFrames(tx, frames);
  WaitForFramesOut(frames.size());
  // There is no Stop before this, so Close alone has to finish the file.
  Close(rx);
  captest::RunOracle("capinfos -c '" + path + "' 2>&1");
  EXPECT_EQ(captest::TsharkBytes(path), frames);
}

TEST_F(AeLoggingTest, SettingValuesAndSizes) {
  cEnsStatus two;
  SetU32(qvPropSession_EnetLogMode, 2, two);
  EXPECT_EQ(two.GetCode(), kelvornErrBadArgument);
  // Starts at 7 so that the 0 must come from the getter: the refused 2 left the old mode in place.
  uint32_t mode = 7;
  cEnsStatus get;
  Facade().GetProperty(rx, qvPropSession_EnetLogMode, 4, &mode, &get);
  EXPECT_EQ(mode, 0u);
  cEnsStatus shortSet, nullSet, smallGet;
  const uint16_t half = 1;
  Facade().SetProperty(rx, qvPropSession_EnetLogOption, 2, &half, &shortSet);
  EXPECT_EQ(shortSet.GetCode(), kelvornErrBufferTooSmall);
  Facade().SetProperty(rx, qvPropSession_EnetLogFileSizeThreshold, 8, nullptr, &nullSet);
  EXPECT_EQ(nullSet.GetCode(), kelvornErrNullPointer);
  // The file name is cut at its first zero byte; its size includes the NUL.
  const char name[] = "a.pcapng\0junk";
  cEnsStatus set;
  // sizeof name is 14, with the junk and the final NUL, but only the 8 characters before the first
  // zero byte are kept, plus one NUL: 9.
  Facade().SetProperty(rx, qvPropSession_EnetLogFile, sizeof name, name, &set);
  uint32_t size = 0;
  Facade().GetPropertySize(rx, qvPropSession_EnetLogFile, &size, &set);
  EXPECT_EQ(size, 9u);
  char small[4];
  Facade().GetProperty(rx, qvPropSession_EnetLogFile, sizeof small, small, &smallGet);
  EXPECT_EQ(smallGet.GetCode(), kelvornErrBufferTooSmall);
  uint8_t flag = 0;
  Facade().GetProperty(rx, qvPropSession_EnetLogFlag, 1, &flag, &set);
  EXPECT_EQ(flag, 1);
  EXPECT_TRUE(set.IsEmpty());
  // A transmit session has no logging.
  cEnsStatus tx;
  // The status named tx hides the member, hence this->tx for the handle.
  Facade().GetProperty(this->tx, qvPropSession_EnetLogMode, 4, &mode, &tx);
  EXPECT_EQ(tx.GetCode(), kelvornErrPropertyNotServed);
}

}  // namespace
