/*
 * Checks the lookup that replaces a default installation folder with one listed in
 * kelrelocations.conf under the root named by KELVORN_SYSROOT. A positive answer is the folder's
 * length without its terminator, 0 keeps the default and -1 reports a failure. The fixture points
 * the variable at a temporary root, and tests rewrite the file between questions, so each answer
 * has to reflect the file as it is at that moment. The last two tests turn to the built shared
 * library, its exported symbol and its loading by name.
 */
#include "simulation/relocations/RelocationTable.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string>
#include <sys/stat.h>

using keltest::ScopedEnv;
using keltest::TempDir;

namespace {

class RelocationFile : public ::testing::Test {
protected:
    // Declared before sysroot, whose initializer needs the path; members are built in declaration
    // order.
    TempDir root;
    ScopedEnv sysroot{"KELVORN_SYSROOT", root.path()};

    void Write(const std::string& text) { keltest::writeFile(root.file("kelrelocations.conf"), text); }

    // The answer and, when positive, the buffer's text.
    std::pair<int, std::string> Ask(const char* key, int size = 255) {
        // Holds at least one byte so that a zero or negative size can be passed on unchanged with
        // a valid pointer. The x filling would show up in the text if no terminator were written.
        std::string buffer(static_cast<size_t>(size > 0 ? size : 1), 'x');
        int answer = kelrelocations::RelocatedDir(key, buffer.data(), size);
        return {answer, answer > 0 ? std::string(buffer.c_str()) : std::string()};
    }
};

TEST_F(RelocationFile, AnswersListedKeysAndKeepsTheRest) {
    // Covers what the parser tolerates: a comment, an empty line, blanks around key and folder,
    // and a carriage return. For a repeated key the first line wins.
    Write("# simulated installation\n"
          "libdir = /opt/build/lib  \n"
          "\n"
          "\tdatarootdir=/sim/usr/share\r\n"
          "libdir=/second/ignored\n");
    struct Case { const char* key; int answer; const char* folder; };
    // "LIBDIR" and "lib" show that a key matches only as a whole and in its exact case.
    const Case cases[] = {
        {"libdir", 14, "/opt/build/lib"},
        {"datarootdir", 14, "/sim/usr/share"},
        {"bindir", 0, ""},
        {"LIBDIR", 0, ""},
        {"lib", 0, ""},
    };
    for (const Case& c : cases) {
        auto [answer, folder] = Ask(c.key);
        EXPECT_EQ(answer, c.answer) << c.key;
        EXPECT_EQ(folder, c.folder) << c.key;
    }
}

TEST_F(RelocationFile, MissingFileOrNoRootKeepsEveryDefault) {
    EXPECT_EQ(Ask("libdir").first, 0);
    Write("libdir=/opt/lib\n");
    // A positive answer first, so the 0 after the variable is removed cannot be blamed on the
    // file.
    ASSERT_EQ(Ask("libdir").first, 8);
    ScopedEnv unset("KELVORN_SYSROOT", std::nullopt);
    EXPECT_EQ(kelrelocations::RelocationFilePath(), "");
    EXPECT_EQ(Ask("libdir").first, 0);
}

TEST_F(RelocationFile, BadContentFails) {
    struct Case { const char* text; const char* why; };
    // The last text does not list libdir at all: one malformed line fails the question for any key
    // instead of counting as not listed.
    const Case cases[] = {
        {"libdir=relative/lib\n", "relative folder"},
        {"libdir=\n", "empty folder"},
        {"libdir /opt/lib\n", "line without '='"},
        {"bindir=/usr/bin\n=/opt\n", "empty key"},
    };
    for (const Case& c : cases) {
        Write(c.text);
        EXPECT_EQ(Ask("libdir").first, -1) << c.why;
    }
    // A NUL byte inside the file is malformed content.
    Write(std::string("libdir=/opt\0/x\n", 15));
    EXPECT_EQ(Ask("libdir").first, -1);
}

TEST_F(RelocationFile, FolderMustFitTheBufferWithItsNul) {
    Write("libdir=/opt/lib\n");  // 8 characters
    // Eight characters and the terminator need exactly 9 bytes; with 8 the answer is a failure,
    // not a cut-off folder.
    EXPECT_EQ(Ask("libdir", 9).first, 8);
    EXPECT_EQ(Ask("libdir", 8).first, -1);
    std::string longFolder = "/" + std::string(300, 'a');
    Write("libdir=" + longFolder + "\n");
    EXPECT_EQ(Ask("libdir").first, -1);
}

TEST_F(RelocationFile, BadArgumentsAndUnreadableFilesFail) {
    Write("libdir=/opt/lib\n");
    char buffer[16];
    EXPECT_EQ(kelrelocations::RelocatedDir(nullptr, buffer, 16), -1);
    EXPECT_EQ(kelrelocations::RelocatedDir("libdir", nullptr, 16), -1);
    EXPECT_EQ(kelrelocations::RelocatedDir("libdir", buffer, 0), -1);

    std::remove(root.file("kelrelocations.conf").c_str());
    // The file was removed first because a folder cannot take a name in use; the folder goes again
    // below so that Write can create the file.
    ASSERT_EQ(mkdir(root.file("kelrelocations.conf").c_str(), 0755), 0);
    EXPECT_EQ(Ask("libdir").first, -1) << "a folder where the file should be";
    rmdir(root.file("kelrelocations.conf").c_str());

    // One byte over the limit and all of it a comment, so only the size can cause the failure.
    Write(std::string(kelrelocations::kMaxRelocationFileSize + 1, '#'));
    EXPECT_EQ(Ask("libdir").first, -1) << "oversized file";
}

TEST(RelocationLibrary, ExportsOnlyTheEntryPoint) {
    int status = -1;
    std::string symbols = keltest::runCommand(
        std::string("nm -D --defined-only ") + KEL_RELOCATIONS_LIBRARY + " | awk '{print $3}'", &status);
    ASSERT_EQ(status, 0);
    // The whole output is compared, so any further exported symbol fails the test.
    EXPECT_EQ(symbols, "get_relocated_dir\n");
}

TEST(RelocationLibrary, LoadsByNameAndAnswersFromTheRoot) {
    TempDir root;
    keltest::writeFile(root.file("kelrelocations.conf"), "sysconfdir=" + root.path() + "/etc\n");
    ScopedEnv sysroot("KELVORN_SYSROOT", root.path());

    // Given without a path, so the dynamic loader has to find the library by its own search.
    void* handle = dlopen("libkelrelocations.so.0", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    using Hook = int (*)(const char*, char*, int);
    auto hook = reinterpret_cast<Hook>(dlsym(handle, "get_relocated_dir"));
    ASSERT_NE(hook, nullptr);
    char buffer[255];
    std::string expected = root.path() + "/etc";
    EXPECT_EQ(hook("sysconfdir", buffer, 255), static_cast<int>(expected.size()));
    EXPECT_EQ(std::string(buffer), expected);
    EXPECT_EQ(hook("bindir", buffer, 255), 0);
    dlclose(handle);
}

}  // namespace
