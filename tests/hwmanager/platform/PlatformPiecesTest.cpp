/*
 * Tests small platform helpers: number formatting, console trace output, the trace object, shared
 * library loading and link name formatting. Console output is observed by pointing the kelsdbg
 * write hook at Capture, which collects the text in a global string. The library and link name
 * tests also pin how a status carries an error forward: a call given a failed status leaves its
 * target as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hwmanager/core/platform/tSharedLibrary.h"
#include "hwmanager/core/platform/tTrace.h"
#include "ipstack/tcpip/kelsdbg/kelsdbg.h"

using namespace nKELAPAL000;

namespace {

TEST(FormatUnsignedTest, BasesAndPrefixes) {
  struct Case {
    uint64_t value;
    unsigned base;
    const char* text;
  };
  // Base 10 has no prefix and base 16 gets "0x"; the other bases here are written in decimal
  // before a "#", so 8 in base 8 is "8#10". Digits above 9 are capital letters, up to Z for 35 in
  // base 36.
  const Case cases[] = {{255, 16, "0xFF"},      {0, 10, "0"},   {8, 8, "8#10"},
                        {10, 16, "0xA"},        {5, 2, "2#101"}, {18446744073709551615ull, 10, "18446744073709551615"},
                        {35, 36, "36#Z"}};
  for (const Case& c : cases) {
    char buffer[80];
    // Filled with a visible character so that a missing terminator makes the comparison fail.
    std::memset(buffer, 'x', sizeof buffer);
    char* end = formatUnsigned(buffer, c.value, c.base);
    EXPECT_STREQ(buffer, c.text);
    // The returned pointer stands on the terminator: for 255 in base 16 that is buffer + 4.
    EXPECT_EQ(end, buffer + std::strlen(c.text));
  }
}

std::string g_printed;
// The hook is a plain function pointer and can hold no state, hence the global string.
void Capture(const char* text) { g_printed += text; }

class ConsoleDestinationTest : public ::testing::Test {
 protected:
  // The hook is process-wide, so the previous one is saved here and put back in TearDown.
  void SetUp() override {
    g_printed.clear();
    saved_hook = kelsdbg_writeHook;
    kelsdbg_writeHook = &Capture;
  }
  void TearDown() override { kelsdbg_writeHook = saved_hook; }
  kelsdbg_WriteHookFn saved_hook = nullptr;
  tConsoleTraceDestination console;
};

TEST_F(ConsoleDestinationTest, WritesTextAndCountedText) {
  console.write("hello %s ");  // printed as data, not as a format
  console.write("abcdef", 3);
  // A count beyond the end of the text stops at the terminator: 10 asked for, 2 written.
  console.write("ab", 10);
  EXPECT_EQ(g_printed, "hello %s abcab");
  EXPECT_STREQ(console.printFunctionName(), "kelsdbg_printf");
}

TEST_F(ConsoleDestinationTest, DescriptionIsTruncatedAndTerminated) {
  struct Case {
    size_t size;
    const char* text;
  };
  // The full text has 19 characters, so 20 bytes hold it exactly with its terminator. Size 5
  // leaves room for 4 characters, and size 1 for the terminator alone.
  for (const Case c : {Case{5, " --d"}, Case{64, " --destination apal"}, Case{20, " --destination apal"},
                       Case{1, ""}}) {
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    size_t needed = 0;
    console.getDescription(buffer, c.size, &needed);
    EXPECT_STREQ(buffer, c.text);
    EXPECT_EQ(needed, 20u);
  }
  size_t needed = 0;
  // A null buffer of size 0 asks only for the size needed.
  console.getDescription(nullptr, 0, &needed);
  EXPECT_EQ(needed, 20u);
}

TEST(TraceObjectTest, InitialStateAndMutexRelease) {
  tConsoleTraceDestination console;
  {
    // The inner scope destroys the trace, with its mutex already created, while the destination it
    // points to still exists.
    tTrace trace(&console);
    // Indexed up to kSettingCount, so the list has to grow with that constant.
    const uint8_t expected[] = {1, 1, 0, 1, 1, 0, 0, 0, 0, 1, 1};
    for (size_t i = 0; i < tTrace::kSettingCount; ++i) EXPECT_EQ(trace.setting(i), expected[i]) << i;
    EXPECT_EQ(trace.level(), 50u);
    EXPECT_EQ(trace.destination(), &console);
    EXPECT_EQ(trace.writePosition(), trace.line());
    trace.useMutex();
    EXPECT_TRUE(trace.mutexCreated());
    EXPECT_EQ(trace.setting(tTrace::kMutexSetting), 1);
  }
  EXPECT_EQ(&tTrace::Instance(), &tTrace::Instance());
  EXPECT_STREQ(tTrace::Instance().destination()->printFunctionName(), "kelsdbg_printf");
}

TEST(SharedLibraryTest, OpenSymbolClose) {
  tSharedLibrary library;
  EXPECT_FALSE(library.IsLoaded());
  tStatus status;
  library.Open("libm.so.6", status);
  ASSERT_EQ(status.code, 0);
  EXPECT_TRUE(library.IsLoaded());
  EXPECT_NE(library.GetSymbol("cos", status), nullptr);
  // This failed lookup leaves its error in the status on purpose; the Close below depends on it.
  EXPECT_EQ(library.GetSymbol("no_such_symbol_here", status), nullptr);
  EXPECT_EQ(status.code, kelapalerr_invalidParameter);
  library.Close(status);  // skipped: the status holds an error
  EXPECT_TRUE(library.IsLoaded());
  // Only a status without an error lets Close do its work.
  tStatus clean;
  library.Close(clean);
  EXPECT_FALSE(library.IsLoaded());
  tStatus afterClose;
  EXPECT_EQ(library.GetSymbol("cos", afterClose), nullptr);
  EXPECT_EQ(afterClose.code, kelapalerr_invalidParameter);

  tSharedLibrary missing;
  tStatus failed;
  missing.Open("libkel_no_such_library.so.9", failed);
  EXPECT_EQ(failed.code, kelapalerr_invalidParameter);
  EXPECT_FALSE(missing.IsLoaded());
}

TEST(RboxLinkNameTest, FormatsThreeBytes) {
  std::string name = "something longer than the name";
  tStatus status;
  // Bytes are written as two capital hex digits with a leading zero, and the longer old text is
  // replaced completely.
  FormatRboxLinkName(1, 0xAB, 0, &name, status);
  EXPECT_EQ(name, "rbox:01:AB:00");
  EXPECT_EQ(status.code, 0);
  FormatRboxLinkName(1, 2, 3, nullptr, status);
  EXPECT_EQ(status.code, kelapalerr_invalidParameter);
  EXPECT_STREQ(status.file, "LinkName");
  EXPECT_STREQ(status.component, "kelvrnhm");
  // The status still holds the error from the null name above, so "rbox:09:09:09" is not written.
  FormatRboxLinkName(9, 9, 9, &name, status);  // status holds an error: unchanged
  EXPECT_EQ(name, "rbox:01:AB:00");
  EXPECT_STREQ(kDefaultRboxLinkName, "rbox:01:00:00");
}

}  // namespace
