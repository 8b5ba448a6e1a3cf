// Caches that must not be served: one imported from another file now or
// once at that path, one another user could have planted or changed; sources
// that are not regular files; scratch folders of killed imports.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>

#include "DbTestEnvironment.h"
#include "database/core/DbCoreState.h"
#include "database/core/DbFileType.h"
#include "database/core/OpenDbTable.h"
#include "database/open/CacheNames.h"
#include "database/open/OpenDatabase.h"
#include "kelvornStatus.h"
#include "support/SmallTmpfs.h"

using namespace kelvorndb;

namespace {

// The status of opening `name` (closed again at once).
int32_t openCode(const std::string& name) {
    cEnsStatus status;
    DbIndex index;
    openDatabaseByName(name.c_str(), &index, status);
    // The slot is released at once because a database that is still open is not checked against
    // its source again; left open, the next openCode of the same name would say nothing about the
    // cache.
    if (index.isValid()) {
        cEnsStatus closeStatus;
        closeDatabaseSlot(index, false, closeStatus);
    }
    // Warnings count as success here: a status that is not fatal gives 0 whatever its code, so
    // comparing with 0 means "it opened".
    return status.IsFatal() ? status.GetCode() : 0;
}

// Asks the code under test for the path instead of rebuilding it, so the tests follow any change
// of the naming scheme. The type is fixed to Dbc, so it fits only dbc sources.
std::string cacheOf(const std::string& source) {
    std::string cachePath, registered;
    EXPECT_EQ(makeCachePath(source, DbFileType::Dbc, cachePath, registered), 0);
    return cachePath;
}

// Copies access and modification time down to the nanosecond. The inode and its change time cannot
// be copied this way, and those still tell the two files apart. The ASSERT leaves only this
// helper, so a caller runs on after a failure.
void setTimes(const std::string& path, const struct stat& like) {
    const struct timespec times[2] = {like.st_atim, like.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Follows links; where a link itself must be noticed, the tests call lstat instead.
struct stat statOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

using CacheSafety = DbCacheTest;

// Another file of the same size and time at the same path (cp -p, rsync -t,
// an unpacked archive) is imported again.
TEST_F(CacheSafety, ReplacedSourceWithSameSizeAndTimeIsImportedAgain) {
    const std::string source = file("net.dbc");
    keltest::writeFile(source, keltest::makeTestSource(2, 2));
    ASSERT_EQ(openCode(source), 0);
    const int imports = keltest::testImportCount();
    EXPECT_EQ(openCode(source), 0);
    EXPECT_EQ(keltest::testImportCount(), imports) << "a fresh cache is served";

    // Taken before the rename, since afterwards the old file can no longer be reached by its path.
    const struct stat before = statOf(source);
    const std::string replacement = file("replacement.dbc");
    keltest::writeFile(replacement, keltest::makeTestSource(2, 2));
    setTimes(replacement, before);
    // A rename keeps the modification time set above and puts another inode at the path. Writing
    // the source in place would change the time and make the case trivial.
    ASSERT_EQ(::rename(replacement.c_str(), source.c_str()), 0);
    // Equal size and time are the precondition of this test: with a difference in either, the
    // import below would prove nothing about replaced files.
    ASSERT_EQ(statOf(source).st_size, before.st_size);
    ASSERT_EQ(statOf(source).st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(openCode(source), 0);
    EXPECT_EQ(keltest::testImportCount(), imports + 1);
}

// Two sources whose cache names collide: the cache of the one is not
// served for the other.
TEST_F(CacheSafety, CacheOfAnotherSourceIsNotServed) {
    const std::string first = file("a/net.dbc"), second = file("b/net.dbc");
    keltest::writeFile(first, keltest::makeTestSource(2, 2));
    keltest::writeFile(second, keltest::makeTestSource(2, 2));
    // Content, size and times now agree, so the cache of the first can only be told from one of
    // the second by which file it was made from.
    setTimes(second, statOf(first));
    ASSERT_EQ(openCode(first), 0);
    // As if both names led to one cache file.
    ASSERT_EQ(::link(cacheOf(first).c_str(), (cacheOf(second) + ".tmp").c_str()), 0);
    // One inode is now reachable under both cache names, and the second source finds a complete
    // cache it never made. The detour over ".tmp" works even if something already has the final
    // name, where link would fail.
    ASSERT_EQ(::rename((cacheOf(second) + ".tmp").c_str(), cacheOf(second).c_str()), 0);
    // Counted after the first source's import, so the one extra import belongs to the second
    // source.
    const int imports = keltest::testImportCount();
    EXPECT_EQ(openCode(second), 0);
    EXPECT_EQ(keltest::testImportCount(), imports + 1);
}

// Two sources whose cache names collide open side by side in one process.
TEST_F(CacheSafety, SourcesWhoseCacheNamesCollideOpenSideBySide) {
    // Searches for a collision by remembering the first path seen for each hash text. 200000 paths
    // form about 20 billion pairs, so a chance hit is likely for a hash of around 32 bits.
    std::string first, second;
    std::map<std::string, std::string> byHash;
    for (int i = 0; second.empty() && i < 200000; ++i) {
        const std::string path = file("d" + std::to_string(i) + "/net.dbc");
        const auto [known, fresh] = byHash.emplace(cacheHashText(path), path);
        // The comma makes both assignments depend on the if. Setting second also ends the loop, so
        // the pair found first is kept.
        if (!fresh) first = known->second, second = path;
    }
    ASSERT_FALSE(second.empty()) << "no two paths found whose names collide";
    keltest::writeFile(first, keltest::makeTestSource(2, 2));
    keltest::writeFile(second, keltest::makeTestSource(3, 1));
    // Both databases have to be open at the same time, so openCode, which closes at once, cannot
    // be used here.
    DbIndex a, b;
    cEnsStatus openFirst, openSecond;
    openDatabaseByName(first.c_str(), &a, openFirst);
    openDatabaseByName(second.c_str(), &b, openSecond);
    EXPECT_FALSE(openFirst.IsFatal()) << std::hex << openFirst.GetCode();
    EXPECT_FALSE(openSecond.IsFatal()) << std::hex << openSecond.GetCode();
    EXPECT_NE(cacheOf(first), cacheOf(second));
    EXPECT_EQ(cacheOf(first), cacheOf(first)) << "a source keeps its name";
    // The loop closes copies of the indexes, so a and b keep their values for the comparison after
    // it.
    for (DbIndex index : {a, b}) {
        if (!index.isValid()) continue;
        cEnsStatus closeStatus;
        closeDatabaseSlot(index, false, closeStatus);
    }
    EXPECT_TRUE(a.isValid() && b.isValid() && !(a.value == b.value));
}

TEST_F(CacheSafety, SourcesThatAreNotRegularFilesAreRefused) {
    // The names end in ".dbc", so the refusal comes from the kind of file and not from an unknown
    // extension. A pipe without a writer would block a plain open, and /dev/zero never reaches an
    // end.
    const std::string fifo = file("pipe.dbc"), zero = file("zero.dbc"), folder = file("folder.dbc");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ::alarm(60);  // an open that blocks on the pipe ends the program
    // The link to /dev/zero shows that the kind of the target counts, not just that of the
    // directory entry.
    for (const std::string& source : {fifo, zero, folder})
        EXPECT_EQ(openCode(source), kelvornErrNotRegularFile) << source;
    ::alarm(0);
}

// The cache folder is shared by every user of the machine.
TEST_F(CacheSafety, CacheOthersCouldHaveChangedIsBuiltAgain) {
    const std::string source = file("net.dbc");
    keltest::writeFile(source, keltest::makeTestSource(2, 2));
    const std::string planted = file("planted.db");
    // Each case leaves the content of the cache fresh and changes only who could have touched it,
    // so a new import can have no other cause.
    const struct {
        const char* what;
        std::function<void(const std::string&)> spoil;
    } cases[] = {
        {"writable by others", [](const std::string& cache) { ASSERT_EQ(::chmod(cache.c_str(), 0666), 0); }},
        {"a link",
         [&](const std::string& cache) {
             // The cache moves away unchanged and is reached through the link, so its content and
             // signature would still fit.
             ASSERT_EQ(::rename(cache.c_str(), planted.c_str()), 0);
             ASSERT_EQ(::symlink(planted.c_str(), cache.c_str()), 0);
         }},
    };
    for (const auto& c : cases) {
        // The first round imports here; the second finds the cache rebuilt by the first. That is
        // why the imports are counted only after spoiling.
        ASSERT_EQ(openCode(source), 0) << c.what;
        c.spoil(cacheOf(source));
        const int imports = keltest::testImportCount();
        EXPECT_EQ(openCode(source), 0) << c.what;
        EXPECT_EQ(keltest::testImportCount(), imports + 1) << c.what;
        struct stat info {};
        ASSERT_EQ(::lstat(cacheOf(source).c_str(), &info), 0);
        // lstat shows a link as a link, so following it cannot pass for a rebuilt file. 022 are
        // the write bits of group and others: 0666 & 022 is 022, 0644 & 022 is 0.
        EXPECT_TRUE(S_ISREG(info.st_mode) && (info.st_mode & 022) == 0) << c.what;
    }
}

TEST_F(CacheSafety, CacheFolderOthersMayWriteToIsRefused) {
    const std::string source = file("net.dbc");
    keltest::writeFile(source, keltest::makeTestSource(2, 2));
    // Without the sticky bit, whoever may write to a folder may also rename and delete the files
    // of others in it. No cache exists yet, so the refusal concerns the folder alone.
    ASSERT_EQ(::chmod(cacheDir().c_str(), 0777), 0);
    EXPECT_EQ(openCode(source), kelvornErrUntrustedFile);
    ASSERT_EQ(::chmod(cacheDir().c_str(), 01777), 0);
    EXPECT_EQ(openCode(source), 0) << "a sticky folder keeps others from replacing the cache";
}

// As root: a cache another user planted in a shared (sticky) cache folder
// is never served to a third user, who cannot remove it either.
TEST_F(CacheSafety, CachePlantedByAnotherUserIsNotServed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two other users";
    const std::string source = file("net.dbc");
    keltest::writeFile(source, keltest::makeTestSource(2, 2));
    // The child runs as another user and must pass through this folder to reach the source and the
    // cache.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(cacheDir().c_str(), 01777), 0);
    ASSERT_EQ(openCode(source), 0);
    const std::string cache = cacheOf(source);
    // Only the owner changes; the content stays the fresh cache that root has just built.
    ASSERT_EQ(::chown(cache.c_str(), 12345, 12345), 0);
    // The lock file goes to the child's user, so that the child is not stopped at the lock before
    // it gets to judge the cache.
    ASSERT_EQ(::chown((cache + ".lock").c_str(), 65534, 65534), 0);
    // Giving up root cannot be undone, so it happens in a child, and the test itself stays root
    // for the second half.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, because after setuid the process may no longer change it. Leaving
        // by _exit skips the clean-up of the test program, which belongs to the parent; 100 marks
        // a failed switch of user.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
        const int32_t code = openCode(source);
        ::_exit(code == kelvornErrUntrustedFile ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    // Root may remove it and builds its own.
    const int imports = keltest::testImportCount();
    EXPECT_EQ(openCode(source), 0);
    EXPECT_EQ(keltest::testImportCount(), imports + 1);
    // Owner 0 shows that a new file took the place of the planted one.
    EXPECT_EQ(statOf(cache).st_uid, 0u);
}

TEST_F(CacheSafety, ScratchFoldersOfKilledImportsAreRemoved) {
    const std::string source = file("net.dbc");
    keltest::writeFile(source, keltest::makeTestSource(2, 2));
    // Six characters follow the prefix in this name and the next, as in a scratch folder's name;
    // the third has nine and must be left alone.
    const std::string abandoned = cacheDir() + "/.kelvornImportAbCdEf";
    const std::string busy = cacheDir() + "/.kelvornImportBusy01";
    const std::string other = cacheDir() + "/.kelvornImportOtherName";
    for (const std::string& folder : {abandoned, busy, other}) {
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        // A file inside means that an abandoned folder cannot go by a plain rmdir; its content has
        // to be removed first.
        keltest::writeFile(folder + "/cache.db", std::string(4096, 'x'));
    }
    // An import still running holds its folder's lock.
    const int busyFd = ::open(busy.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(busyFd, 0);
    // A flock belongs to this one open of the folder, so another open of it conflicts even within
    // the same process.
    ASSERT_EQ(::flock(busyFd, LOCK_EX), 0);
    EXPECT_EQ(openCode(source), 0);
    struct stat info {};
    EXPECT_NE(::lstat(abandoned.c_str(), &info), 0) << "left behind by a killed import";
    // Looks at the file inside, so a folder that was emptied but not removed is noticed too.
    EXPECT_EQ(::lstat((busy + "/cache.db").c_str(), &info), 0) << "still in use";
    EXPECT_EQ(::lstat(other.c_str(), &info), 0) << "not a scratch folder's name";
    ::close(busyFd);
}

}  // namespace

namespace {

TEST_F(CacheSafety, FullDiskIsReportedAsSuch) {
    // The small disk is mounted over the cache folder only; the source lies outside it and can
    // still be written.
    keltest::SmallTmpfs disk(cacheDir(), 256);
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    const std::string source = file("net.dbc");
    keltest::writeFile(source, keltest::makeTestSource(400, 20));
    // Filled only now, just before the open, so the import is what runs out of space.
    ASSERT_TRUE(disk.fill());
    EXPECT_EQ(openCode(source), kelvornErrDiskFull);
}

}  // namespace
