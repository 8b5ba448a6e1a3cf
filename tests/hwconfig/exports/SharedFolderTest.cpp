// The folders that several local users share: the log folder they all
// write into, and the shared folders as the install step makes them.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "hwconfig/SysrootEnvironment.h"
#include "hwconfig/exports/OtherUsers.h"
#include "kelvornStatus.h"
#include "kelvrnhc.h"
#include "support/TestSupport.h"

namespace {

using hwconfigtest::kNobody;
using hwconfigtest::kPlanter;
using hwconfigtest::RunAs;

// The folders of the simulated root `root` above the product's, as on a
// Debian host: open to all, /var/local root's and writable by group staff.
::testing::AssertionResult LayHostFolders(const std::string& root) {
    constexpr gid_t kStaff = 50;
    for (const std::string& folder : {root + "/var", root + "/var/local"}) ::mkdir(folder.c_str(), 0755);
    for (const std::string& folder : {root, root + "/var"})
        if (::chmod(folder.c_str(), 0755) != 0) return ::testing::AssertionFailure() << "cannot open " << folder;
    const std::string local = root + "/var/local";
    if (::chown(local.c_str(), 0, kStaff) != 0 || ::chmod(local.c_str(), 02775) != 0)
        return ::testing::AssertionFailure() << "cannot lay " << local;
    return ::testing::AssertionSuccess();
}

// The log folder (type 2, kind 6) on a host of several users, whichever
// folder root asked for first: every user gets it, writes its own file there
// and cannot remove another's; others can neither list the product folder
// nor enter a private one.
TEST(SharedLogFolder, EveryUserWritesItsOwnLogAndTheRestStaysPrivate) {
    if (!keltest::isRoot()) GTEST_SKIP() << "needs root to call as other users";
    const std::string root = hwconfigtest::SysrootEnvironment::Root();
    const std::string kelware = root + "/var/local/kelware";
    const std::string product = kelware + "/kelvorn";
    ASSERT_TRUE(LayHostFolders(root));
    const auto ask = [](uint32_t type, int32_t kind) {
        char buffer[512];
        return VornGetPath(type, kind, buffer, sizeof buffer) == 0 ? 0 : 1;
    };
    struct tFirst {
        uint32_t type;
        int32_t kind;
        const char* privateFolder;  // made by it, below the product folder
    };
    const tFirst firsts[] = {{2, 6, nullptr}, {1, 1, nullptr}, {1, 2, "/firmware"}, {2, 4, "/busMonitor"}};
    for (const auto& [type, kind, privateFolder] : firsts) {
        SCOPED_TRACE(testing::Message() << "root asked first for " << type << ", " << kind);
        std::filesystem::remove_all(kelware);
        ASSERT_EQ(RunAs(0, [&] { return ask(type, kind); }), 0);
        for (const uid_t user : {kNobody, kPlanter}) {
            EXPECT_EQ(RunAs(user,
                            [&] {
                                char buffer[512];
                                if (VornGetPath(2, 6, buffer, sizeof buffer) != 0) return 1;
                                const std::string file = std::string(buffer) + "/" + std::to_string(user) + ".log";
                                const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                                if (fd < 0) return 2;
                                const bool written = ::write(fd, "logged\n", 7) == 7;
                                ::close(fd);
                                return written ? 0 : 3;
                            }),
                      0)
                << "user " << user;
        }
        const std::string nobodysLog = product + "/log/" + std::to_string(kNobody) + ".log";
        EXPECT_NE(RunAs(kPlanter, [&] { return ::unlink(nobodysLog.c_str()); }), 0) << "another user's log removed";
        EXPECT_EQ(::access(nobodysLog.c_str(), F_OK), 0);
        EXPECT_NE(RunAs(kNobody,
                        [&] {
                            DIR* listed = ::opendir(product.c_str());
                            if (listed) ::closedir(listed);
                            return listed ? 0 : 1;
                        }),
                  0)
            << "the product folder listed by another user";
        if (privateFolder) {
            const std::string folder = product + privateFolder;
            EXPECT_NE(RunAs(kNobody, [&] { return ::access(folder.c_str(), X_OK); }), 0) << folder << " entered";
        }
    }
}

// The shared folders as the install step makes them (root's, from the
// tmpfiles configuration): every user gets each shared folder, however many
// users there are, and none of them owns it.
TEST(SharedLogFolder, FoldersTheInstallMakesServeEveryUser) {
    if (!keltest::isRoot()) GTEST_SKIP() << "needs root to call as other users";
    if (::access("/usr/bin/systemd-tmpfiles", X_OK) != 0) GTEST_SKIP() << "no systemd-tmpfiles to make the folders";
    const std::string root = hwconfigtest::SysrootEnvironment::Root();
    std::filesystem::remove_all(root + "/tmp");
    std::filesystem::remove_all(root + "/var/local/kelware");
    ASSERT_TRUE(LayHostFolders(root));
    int made = 0;
    ASSERT_EQ(keltest::runCommand("/usr/bin/systemd-tmpfiles --create --root=" + root + " " KEL_SOURCE_DIR
                                  "/cmake/kel-vorn-tmpfiles.conf 2>&1",
                                  &made),
              "");
    ASSERT_EQ(made, 0);
    keltest::ScopedEnv tmpdir("TMPDIR", std::nullopt);
    struct tShared {
        uint32_t type;
        int32_t kind;
        bool writable;  // every user adds its own files
    };
    const tShared shared[] = {{3, 1, true}, {2, 6, true}, {2, 1, false}, {1, 1, false}};
    for (const auto& [type, kind, writable] : shared) {
        for (const uid_t user : {kNobody, kPlanter}) {
            SCOPED_TRACE(testing::Message() << "folder " << type << ", " << kind << ", user " << user);
            EXPECT_EQ(RunAs(user,
                            [&] {
                                char buffer[512];
                                if (VornGetPath(type, kind, buffer, sizeof buffer) != 0) return 1;
                                if (!writable) return 0;
                                const std::string own = std::string(buffer) + "/" + std::to_string(user);
                                const int fd = ::open(own.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                                if (fd < 0) return 2;
                                ::close(fd);
                                return 0;
                            }),
                      0);
        }
    }
    for (const char* folder : {"/tmp/kelvorn", "/var/local/kelware/kelvorn", "/var/local/kelware/kelvorn/log"}) {
        struct stat info {};
        ASSERT_EQ(::lstat((root + folder).c_str(), &info), 0) << folder;
        EXPECT_EQ(info.st_uid, 0u) << folder;
    }
}

// Root's product folder made without its log folder: a user who may not
// make the log is still answered the product folder; asked for the log, it
// is told that it cannot be made, not that something is planted.
TEST(SharedLogFolder, OnlyTheFolderAskedForAnswers) {
    if (!keltest::isRoot()) GTEST_SKIP() << "needs root to call as other users";
    const std::string root = hwconfigtest::SysrootEnvironment::Root();
    const std::string kelware = root + "/var/local/kelware";
    std::filesystem::remove_all(kelware);
    ASSERT_TRUE(LayHostFolders(root));
    for (const std::string& folder : {kelware, kelware + "/kelvorn"}) {
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 0711), 0);
    }
    const auto asked = [](int32_t kind) {
        return RunAs(kNobody, [&] {
            char buffer[512];
            const int32_t status = VornGetPath(2, kind, buffer, sizeof buffer);
            return status == 0 ? 0 : status == kelvornErrUntrustedFile ? 2 : 1;
        });
    };
    EXPECT_EQ(asked(1), 0);
    EXPECT_EQ(asked(6), 1);
}

}  // namespace
