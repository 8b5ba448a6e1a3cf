// Extended error information and error texts through the translator, over
// error-text files the tests write into a simulated installation.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <functional>
#include <string>

#include "ExportTestSupport.h"
#include "ipstack/xlator/XlatorTestSupport.h"

namespace exportstest {
namespace {

// Turns status codes into texts through the exports and checks the strings, the result codes and
// the bytes written to the caller's buffer. Fixture tests read two small files written before each
// of them, so the expected strings are known here; another test copies the generated English file
// into an installation of its own. Tests about the last status first call
// qvIpStackGetNumberOfStacks, with null to fail or with a real pointer to succeed, because the
// texts and merges that follow read what that call left in the thread.
constexpr int32_t kUnknownStack = kelvrnipstackErrUnknownStack;
const std::string kEnglish = "Unknown stack.";
const std::string kFrench = "Pile inconnue.";

// gtest builds a new fixture object for each test, so each one starts from its own installation
// and its own SetUp.
class ErrorTexts : public testing::Test {
protected:
    void SetUp() override {
        installation.WriteErrors(installation.ErrorsDir() + "/English/ipstack.txt",
                                 {{kUnknownStack, kEnglish}, {kelvrnipstackErrInvalidArgument, "Invalid argument."}});
        // French knows only the unknown-stack code, while English also has the invalid-argument
        // text that the last-status test expects.
        installation.WriteErrors(installation.ErrorsDir() + "/French/ipstack.txt", {{kUnknownStack, kFrench}});
    }
    xlatortest::SimulatedInstallation installation;
};

// Runs `check` in a child process (the debug toggle lasts for a process).
bool PassesInFreshProcess(const std::function<bool()>& check) {
    // The child gets a copy of the test's memory, so `check` may use variables captured by
    // reference. Only its bool comes back, as exit code 0 or 1; a gtest expectation failing inside
    // the child would not reach the parent. _exit skips exit handlers and the flushing of output
    // buffers copied from the parent.
    const pid_t child = fork();
    if (child == 0) _exit(check() ? 0 : 1);
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    // A child killed by a signal has not exited normally and counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A buffer needs at least two bytes, one character and the terminator; a text that does not fit is
// cut and reported as a warning.
TEST_F(ErrorTexts, BufferSizes) {
    const kelerr::Status status = xlatortest::MakeStatus(kUnknownStack);
    // The text has 14 characters, so 15 bytes hold it with its terminator. With 14 bytes, 13
    // characters remain and the final dot is lost, hence substr(0, fit - 2).
    const uint64_t fit = kEnglish.size() + 1;
    struct Row {
        uint64_t size;
        int32_t result;
        std::string text;
    } rows[] = {
        {2, kelvrnipstackWarnTextCut, "U"},
        {fit, 0, kEnglish},
        {fit - 1, kelvrnipstackWarnTextCut, kEnglish.substr(0, fit - 2)},
        {64, 0, kEnglish},
    };
    for (const Row& row : rows) {
        // One byte more than the call is told about, all 'x', so that zero filling and a write
        // past the end both show.
        std::string buffer(row.size + 1, 'x');
        EXPECT_EQ(qvIpStackGetExtendedErrorString(&status, buffer.data(), row.size), row.result) << row.size;
        EXPECT_STREQ(buffer.c_str(), row.text.c_str()) << row.size;
        // Zeros fill the buffer; the byte after it is untouched.
        for (uint64_t i = row.text.size(); i < row.size; ++i) EXPECT_EQ(buffer[i], '\0') << row.size << " " << i;
        EXPECT_EQ(buffer[row.size], 'x') << row.size;
    }
    // Refused calls must write nothing: both bytes are checked for 'x' after all five calls.
    char small[2] = {'x', 'x'};
    EXPECT_EQ(qvIpStackGetExtendedErrorString(&status, small, 1), kelvrnipstackErrTextBuffer);
    EXPECT_EQ(qvIpStackGetExtendedErrorString(&status, nullptr, 64), kelvrnipstackErrTextBuffer);
    EXPECT_EQ(qvIpStackGetExtendedErrorStringVZ(&status, "fra", small, 1), kelvrnipstackErrTextBuffer);
    // The buffer is large enough here, so only the null status can cause the refusal.
    EXPECT_EQ(qvIpStackGetExtendedErrorString(nullptr, small, 2), kelvrnipstackErrInvalidArgument);
    EXPECT_EQ(qvIpStackGetExtendedErrorStringVZ(nullptr, "eng", small, 2), kelvrnipstackErrInvalidArgument);
    EXPECT_EQ(small[0], 'x');
    EXPECT_EQ(small[1], 'x');
}

// A code without a file of its own falls back to English and still returns 0. The row "fran" shows
// that a longer code is not matched by its first three letters.
TEST_F(ErrorTexts, LanguageCodes) {
    const kelerr::Status status = xlatortest::MakeStatus(kUnknownStack);
    struct Row {
        const char* code;
        std::string text;
    } rows[] = {{"fra", kFrench}, {"eng", kEnglish}, {"ENG", kEnglish}, {"fran", kEnglish}, {nullptr, kEnglish},
                {"deu", kEnglish}};
    for (const Row& row : rows) {
        char buffer[64];
        EXPECT_EQ(qvIpStackGetExtendedErrorStringVZ(&status, row.code, buffer, sizeof buffer), 0);
        EXPECT_EQ(buffer, row.text) << (row.code ? row.code : "null");
    }
}

// Neither file lists -13999, so the text is made from the number, and the call still reports
// success.
TEST_F(ErrorTexts, TranslatorFailureGivesUnknownError) {
    const kelerr::Status status = xlatortest::MakeStatus(-13999);
    char buffer[64];
    EXPECT_EQ(qvIpStackGetExtendedErrorString(&status, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "Unknown error -13999");
}

TEST_F(ErrorTexts, StrerrTakesEitherSignAndAlwaysTerminates) {
    char positive[64], negative[64];
    EXPECT_EQ(qvstrerr_r(13009, positive, sizeof positive), positive);
    EXPECT_EQ(qvstrerr_r(-13009, negative, sizeof negative), negative);
    EXPECT_EQ(std::string(positive), kEnglish);
    EXPECT_STREQ(positive, negative);

    // With one byte or a null buffer the result is null and nothing is written; two bytes are
    // enough for one character and the terminator.
    char small[3] = {'x', 'x', 'x'};
    EXPECT_EQ(qvstrerr_r(13009, small, 1), nullptr);
    EXPECT_EQ(qvstrerr_r(13009, nullptr, 64), nullptr);
    EXPECT_EQ(small[0], 'x');
    EXPECT_EQ(qvstrerr_r(13009, small, 2), small);
    // Compared by length, since a C string comparison would stop at the terminator and miss the
    // third byte, which must still be 'x'. In the literal, \0 ends before the x, as x is no octal
    // digit.
    EXPECT_EQ(std::string(small, 3), std::string("U\0x", 3));
}

TEST_F(ErrorTexts, LastErrorStringLeavesTheLastStatus) {
    int32_t count = 0;
    // Leaves the invalid-argument status that the following calls read; without it their
    // expectations mean nothing, so a mismatch ends the test.
    ASSERT_EQ(qvIpStackGetNumberOfStacks(nullptr), kelvrnipstackErrInvalidArgument);
    char buffer[64];
    EXPECT_EQ(qvgetlasterrorstr(buffer, sizeof buffer), buffer);
    EXPECT_STREQ(buffer, "Invalid argument.");
    EXPECT_EQ(qvgetlasterrornum(), kelvrnipstackErrInvalidArgument);
    // Unlike qvstrerr_r, this call returns the buffer even when it is too small, and leaves its
    // byte alone.
    char one[1] = {'x'};
    EXPECT_EQ(qvgetlasterrorstr(one, 1), one);
    EXPECT_EQ(one[0], 'x');
    // A successful export resets the last status to 0, whose text is empty.
    ASSERT_EQ(qvIpStackGetNumberOfStacks(&count), 0);
    EXPECT_EQ(qvgetlasterrorstr(buffer, sizeof buffer), buffer);
    EXPECT_STREQ(buffer, "");
}

TEST_F(ErrorTexts, OverrideDebugToggleBothWaysOverTheSettingsFile) {
    const std::string settings = installation.Folder("var/local/kelware/systemsettings/kelvrnipstack_features.ini");
    const kelerr::Status status = xlatortest::MakeStatus(kUnknownStack);
    // The buffer is far larger than the plain text so that the debug report fits behind it.
    const auto text = [&status] {
        char buffer[4096];
        qvIpStackGetExtendedErrorString(&status, buffer, sizeof buffer);
        return std::string(buffer);
    };
    // The file says off and the override says on; the second half swaps both, so the override must
    // win in each direction.
    keltest::writeFile(settings, "[kelvrnipstackdebugInformation]\nValue=False\n");
    EXPECT_TRUE(PassesInFreshProcess([&] {
        qvOverrideDebugToggle(1);
        // rfind with position 0 tests only the start, so the plain text has to come first,
        // followed by a newline. The last condition checks that the report's translator entry was
        // not added to the caller's status.
        const std::string debug = text();
        // The detail named the script translator; the debug report follows.
        return debug.rfind(kEnglish + "\n", 0) == 0 &&
               debug.find("Component: kelvrnipstack") != std::string::npos &&
               debug.find("\"translator\":\"wzlator_kelvrnipstack\"") != std::string::npos &&
               std::string(status.GetJson()).find("translator") == std::string::npos;
    }));
    keltest::writeFile(settings, "[kelvrnipstackdebugInformation]\nValue=True\n");
    EXPECT_TRUE(PassesInFreshProcess([&] {
        qvOverrideDebugToggle(0);
        // Exact equality: no report may follow the text, although the file asks for one.
        return text() == kEnglish;
    }));
}

// Uses the file from the build directory instead of the fixture's short ones, so a changed
// description must be changed in these rows too.
TEST(GeneratedErrorTexts, EnglishFileDescribesTheCodes) {
    xlatortest::SimulatedInstallation fresh;
    std::ifstream generated(KEL_BINARY_DIR "/bin/kelvrnipstack-status.txt");
    ASSERT_TRUE(generated.good());
    std::ostringstream content;
    content << generated.rdbuf();
    keltest::writeFile(fresh.ErrorsDir() + "/English/kelvrnipstack.txt", content.str());
    // Socket errors are numbered downwards from kelvrnipstackErrSocketFirst: subtracting 61 gives
    // the code whose text names socket error 61. Number 99 has no description of its own and gets
    // the general form.
    struct Row {
        int32_t code;
        const char* text;
    } rows[] = {
        {kelvrnipstackErrInternal,
         "Internal error: an unexpected exception, a value that does not fit, a table used after library unload, "
         "invalid or conflicting options of the stack process."},
        {kelvrnipstackErrUnknownStack, "Unknown stack handle or name, or the stack does not run."},
        {kelvrnipstackWarnTextCut, "Error text cut to fit the buffer."},
        {kelvrnipstackErrTimeout, "Time-out, or socket not ready."},
        {kelvrnipstackErrSocketFirst - 61, "Connection refused (socket error 61)."},
        {kelvrnipstackErrSocketFirst - 49, "Address already in use (socket error 49)."},
        {kelvrnipstackErrSocketFirst - 77, "Host name or service not known (socket error 77)."},
        {kelvrnipstackErrSocketFirst - 99, "Socket error 99."},
    };
    for (const Row& row : rows) {
        char buffer[256];
        EXPECT_STREQ(qvstrerr_r(row.code, buffer, sizeof buffer), row.text);
    }
}

// The last status fills a status that holds no error, which includes a warning; a status that
// already holds an error keeps its code and detail.
TEST(ExtendedErrorInfo, MergeRules) {
    int32_t count = 0;
    // Success first, so that the last status is known to be 0 with an empty detail.
    ASSERT_EQ(qvIpStackGetNumberOfStacks(&count), 0);
    kelerr::Status fresh;
    EXPECT_EQ(qvIpStackGetExtendedErrorInfo(&fresh), 0);
    EXPECT_EQ(fresh.code, 0);
    EXPECT_STREQ(fresh.GetJson(), "{}");

    ASSERT_EQ(qvIpStackGetNumberOfStacks(nullptr), kelvrnipstackErrInvalidArgument);
    kelerr::Status last;
    nKELVRNIPSTACK_LIB_23_8::GetLastStatus(last);
    // Code 5 is positive and therefore a warning; the time-out code is an error.
    kelerr::Status empty, warning(5), error(kelvrnipstackErrTimeout);
    error.SetJson("{\"mine\":1}");
    EXPECT_EQ(qvIpStackGetExtendedErrorInfo(&empty), 0);
    EXPECT_EQ(qvIpStackGetExtendedErrorInfo(&warning), 0);
    EXPECT_EQ(qvIpStackGetExtendedErrorInfo(&error), 0);
    // Null gives a plain -1, not one of the library's status codes.
    EXPECT_EQ(qvIpStackGetExtendedErrorInfo(nullptr), -1);
    EXPECT_EQ(empty.code, kelvrnipstackErrInvalidArgument);
    EXPECT_STREQ(empty.GetJson(), last.GetJson());
    EXPECT_EQ(warning.code, kelvrnipstackErrInvalidArgument);
    EXPECT_STREQ(warning.GetJson(), last.GetJson());
    EXPECT_EQ(error.code, kelvrnipstackErrTimeout);
    EXPECT_STREQ(error.GetJson(), "{\"mine\":1}");
    // The last status is read, never changed.
    EXPECT_EQ(qvgetlasterrornum(), kelvrnipstackErrInvalidArgument);
}

}  // namespace
}  // namespace exportstest
