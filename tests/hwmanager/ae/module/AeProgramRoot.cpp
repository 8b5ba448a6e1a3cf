/*
 * Gives the test program a temporary directory of its own as KELVORN_SYSROOT and runs simulated
 * boards in it. The directory is made before main, AeProgramRoot() reads its path once, and a
 * global test environment deletes it after the last test. All tests share the directory, so each
 * TearDown removes the boards it finds for the next test to start without any.
 */
#include "hwmanager/ae/module/AeProgramRoot.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "support/TestSupport.h"

namespace keltest {

namespace {

// Priority 101 is the earliest open to programs, so the variable is set before ordinary static
// initialisers can read it. mkdtemp fills in the X characters in place.
__attribute__((constructor(101))) void SetAeProgramRoot() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/kelvorn-aehm-XXXXXX";
  if (::mkdtemp(pattern.data())) ::setenv("KELVORN_SYSROOT", pattern.c_str(), 1);
}

class AeProgramRootEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    std::error_code ignored;
    if (!AeProgramRoot().empty()) std::filesystem::remove_all(AeProgramRoot(), ignored);
  }
};

::testing::Environment* const kAeProgramRootEnvironment =
    ::testing::AddGlobalTestEnvironment(new AeProgramRootEnvironment);

}  // namespace

// Fixed at the first call; later changes of the variable are not seen. Empty if it was unset,
// which makes SetUp fail.
const std::string& AeProgramRoot() {
  static const std::string root = std::getenv("KELVORN_SYSROOT") ? std::getenv("KELVORN_SYSROOT") : "";
  return root;
}

void AeProgramFixture::SetUp() {
  ASSERT_FALSE(AeProgramRoot().empty());
  m_system = std::make_unique<kelsim::cSimSystem>(AeProgramRoot());
}

void AeProgramFixture::TearDown() {
  // Accessors go first, so no board is removed while one of them still has it open.
  m_accessors.clear();
  std::vector<kelsim::tBoardInfo> boards;
  std::string error;
  m_system->ListBoards(boards, error);
  for (const kelsim::tBoardInfo& board : boards) m_system->RemoveBoard(board.name, error);
}

kelvrnhm_ae_1_0::cDeviceAccessor& AeProgramFixture::OpenBoard(const kelsim::ae::tAeBoardSetup& setup) {
  std::string name, error;
  EXPECT_TRUE(kelsim::ae::CreateAeBoard(*m_system, setup, name, error)) << error;
  kelsim::tBoardInfo info;
  EXPECT_TRUE(m_system->FindBoard(name, info, error)) << error;
  cEnsStatus status;
  // Held by pointer, so the returned reference stays valid when more boards are opened, until
  // TearDown.
  m_accessors.push_back(std::make_unique<kelvrnhm_ae_1_0::cDeviceAccessor>(status));
  m_accessors.back()->Open(info.nodePath.c_str(), status);
  EXPECT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
  return *m_accessors.back();
}

uint64_t AeProgramFixture::BoardRequests(const std::string& board) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  std::string error;
  const bool shown = out != nullptr && kelsim::ae::ShowAeBoard(*m_system, board, out, error);
  // The text and its size are final once the stream is closed, and the buffer is then the caller's
  // to free.
  if (out != nullptr) std::fclose(out);
  const std::string shownText(text != nullptr ? text : "", size);
  std::free(text);
  EXPECT_TRUE(shown) << error;
  const size_t at = shownText.find("requests=");
  // Skips the nine characters of "requests=" and reads digits up to the first other character. A
  // missing entry counts as 0.
  return at == std::string::npos ? 0 : std::stoull(shownText.substr(at + 9));
}

}  // namespace keltest
