// What a client of another user reaches through the stand-in server: the
// files it names only as far as its own user may read them (the rest is
// answered as a missing file), and of the open databases only its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ClientOfUser.h"
#include "RemoteClientFixture.h"
#include "foundation/paths/cPath.h"
#include "foundation/paths/cSysqWrapper.h"
#include "kelvorn.h"
#include "kelvornc.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "remote/client/cPathGetter.h"
#include "remote/stubs/RemoteStubs.h"
#include "support/TestSupport.h"
#include "support/WireOracle.h"

namespace {

using remotetest::kNobody;
using remotetest::StatusAsUser;

constexpr char kDbc[] = "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: NODE\n\n"
                        "BO_ 256 Short: 8 NODE\n"
                        " SG_ Short_a : 0|8@1+ (1,0) [0|255] \"\" NODE\n";

// A folder every user may enter holding a database every user may read,
// one only root may read, AUTOSAR files in folders of their own, and a
// folder of the unprivileged user with a link to the root-only database and
// an AUTOSAR file.
class SharedFolder {
public:
    SharedFolder() {
        char pattern[] = "/tmp/kelrpcd-files.XXXXXX";
        if (::mkdtemp(pattern) == nullptr) ADD_FAILURE() << "no folder";
        folder_ = pattern;
        ::chmod(folder_.c_str(), 0755);
        Write("open.dbc", 0644);
        Write("secret.dbc", 0600);
        const std::string own = Path("nobody");
        if (::mkdir(own.c_str(), 0755) != 0 || ::chown(own.c_str(), kNobody, kNobody) != 0 ||
            ::symlink(Path("secret.dbc").c_str(), Path("nobody/link.dbc").c_str()) != 0)
            ADD_FAILURE() << "no folder of the unprivileged user";
        const std::string arxml = std::string(KEL_SHARED_DIR) + "/corpus/arxml/system-4.2.arxml";
        for (const auto& [folder, mode] : {std::pair{"autosar", 0644}, {"autosar-secret", 0600}, {"nobody", 0644}}) {
            ::mkdir(Path(folder).c_str(), 0755);
            Copy(arxml, std::string(folder) + "/system.arxml", static_cast<mode_t>(mode));
        }
    }
    ~SharedFolder() { std::filesystem::remove_all(folder_); }

    std::string Path(const std::string& name) const { return folder_ + "/" + name; }

    void Copy(const std::string& from, const std::string& name, mode_t mode) const {
        std::filesystem::copy_file(from, Path(name), std::filesystem::copy_options::overwrite_existing);
        ::chmod(Path(name).c_str(), mode);
    }

private:
    void Write(const std::string& name, mode_t mode) {
        keltest::writeFile(Path(name), kDbc);
        ::chmod(Path(name).c_str(), mode);
    }

    std::string folder_;
};

// A cache file the local API made for database `base` (its own SQLite form).
std::string CacheFileOf(const std::string& base) {
    const std::string folder = nVORNRAPIC100::cPathGetter().GetPathForKind(qvcPathKind_DbCache);
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename();
        if (name.rfind(base + "_", 0) == 0 && entry.path().extension() == ".db") return entry.path();
    }
    return {};
}

// Aliases of the system's alias file for the scope.
class Aliases {
public:
    explicit Aliases(std::vector<std::pair<std::string, std::string>> aliases) : aliases_(std::move(aliases)) {
        for (const auto& [alias, path] : aliases_) EXPECT_EQ(qvdbAddAlias(alias.c_str(), path.c_str(), 500000), 0);
    }
    ~Aliases() {
        for (const auto& [alias, path] : aliases_) EXPECT_EQ(qvdbRemoveAlias(alias.c_str()), 0);
    }

private:
    std::vector<std::pair<std::string, std::string>> aliases_;
};

class ServerFiles : public remotetest::RemoteClientFixture {
protected:
    void SetUp() override {
        remotetest::RemoteClientFixture::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    }

    // The status of opening `name` over a connection of user `uid`.
    int32_t OpenAs(uid_t uid, const std::string& name) {
        return StatusAsUser(uid, [&] {
            keltest::Binding binding(keltest::interfaceBindingText(m_server->address()));
            uint32_t ref = 0;
            const int32_t status = kelvornRemote::dbOpenDatabase(binding.get(), name.c_str(),
                                                                 static_cast<uint32_t>(name.size() + 1), &ref);
            return status == 0 && ref == 0 ? int32_t{-6} : status;
        });
    }

    // The status of the signature of `path` over a connection of user
    // `uid`; for a signature made, 1 when it saw something (a field not
    // zero), else 0.
    int32_t SignatureAs(uid_t uid, const std::string& path, bool databaseFile) {
        return StatusAsUser(uid, [&] {
            keltest::Binding binding(keltest::interfaceBindingText(m_server->address()));
            std::vector<uint8_t> signature(64, 0);
            const int32_t status = kelvornRemote::GetFileSignature64(
                binding.get(), databaseFile ? 1 : 0, 0, 500000, path.c_str(), static_cast<uint32_t>(path.size() + 1),
                signature.data(), static_cast<uint32_t>(signature.size()));
            if (status != 0) return status;
            const std::string text(reinterpret_cast<const char*>(signature.data()));
            return text.find_first_not_of("0-") == std::string::npos ? int32_t{0} : int32_t{1};
        });
    }
};

// Another user opens and signs only what its user may read; root-only
// files, also behind a link in the user's own folder, answer as missing.
TEST_F(ServerFiles, AnotherUserReachesOnlyWhatItsUserMayRead) {
    keltest::ShortTimeouts timeouts;
    const SharedFolder files;
    const Aliases aliases({{"rpcdOpenAlias", files.Path("open.dbc")}, {"rpcdSecretAlias", files.Path("secret.dbc")}});
    StartServer();
    // What the local API answers root for what is not there.
    const int32_t missing = OpenAs(0, files.Path("missing.dbc"));
    ASSERT_LT(missing, 0);
    const int32_t unknownAlias = OpenAs(0, "rpcdNoSuchAlias");
    ASSERT_LT(unknownAlias, 0);
    struct Case {
        const char* name;
        uid_t uid;
        std::string database;
        int32_t status;
    };
    const Case opens[] = {
        {"another user opens a file it may read", kNobody, files.Path("open.dbc"), 0},
        {"another user opens a root-only file", kNobody, files.Path("secret.dbc"), missing},
        {"another user opens it through its own link", kNobody, files.Path("nobody/link.dbc"), missing},
        {"another user opens an alias of a file it may read", kNobody, "rpcdOpenAlias", 0},
        {"another user opens an alias of a root-only file", kNobody, "rpcdSecretAlias", unknownAlias},
        {"root opens the root-only file", 0, files.Path("secret.dbc"), 0},
        {"root opens the alias of the root-only file", 0, "rpcdSecretAlias", 0},
    };
    for (const Case& c : opens) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OpenAs(c.uid, c.database), c.status);
    }
    // An SQLite file the local API opens for writing, by its path.
    const std::string cache = CacheFileOf("open");
    ASSERT_FALSE(cache.empty());
    files.Copy(cache, "writable.db", 0666);
    files.Copy(cache, "readable.db", 0644);
    files.Copy(cache, "nobody/own.db", 0666);
    const Case others[] = {
        {"another user opens an SQLite file it may write", kNobody, files.Path("writable.db"),
         OpenAs(0, files.Path("writable.db"))},
        {"another user opens an SQLite file it may only read", kNobody, files.Path("readable.db"),
         OpenAs(0, files.Path("missing.db"))},
        {"another user opens an SQLite file of a folder it may change", kNobody, files.Path("nobody/own.db"),
         OpenAs(0, files.Path("missing.db"))},
    };
    for (const Case& c : others) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OpenAs(c.uid, c.database), c.status);
    }
    for (const bool databaseFile : {true, false}) {
        SCOPED_TRACE(databaseFile ? "signature of a database file" : "signature of a file");
        const int32_t missingSignature = SignatureAs(0, files.Path("missing.dbc"), databaseFile);
        EXPECT_LT(missingSignature, 0);
        EXPECT_EQ(SignatureAs(kNobody, files.Path("open.dbc"), databaseFile), 1);
        EXPECT_EQ(SignatureAs(kNobody, files.Path("secret.dbc"), databaseFile), missingSignature);
        EXPECT_EQ(SignatureAs(kNobody, files.Path("nobody/link.dbc"), databaseFile), missingSignature);
        EXPECT_EQ(SignatureAs(0, files.Path("secret.dbc"), databaseFile), 1);
    }
    // The signature of an AUTOSAR database is that of the .arxml files of
    // its folder (a missing folder has none), which must be one the user
    // cannot change.
    const int32_t missingFolder = SignatureAs(0, files.Path("no-such-folder/system.arxml"), true);
    EXPECT_EQ(missingFolder, 0);
    EXPECT_EQ(SignatureAs(kNobody, files.Path("autosar/system.arxml"), true), 1);
    EXPECT_EQ(SignatureAs(kNobody, files.Path("autosar-secret/system.arxml"), true), missingFolder);
    EXPECT_EQ(SignatureAs(kNobody, files.Path("nobody/system.arxml"), true), missingFolder);
    EXPECT_EQ(SignatureAs(0, files.Path("nobody/system.arxml"), true), 1);
    // The server's links to the files it opened for the user are gone.
    const std::string links =
        nVORNRAPIC100::cPathGetter().GetPathForKind(qvcPathKind_DbCache) + "/.kelsim-rpcd";
    EXPECT_TRUE(std::filesystem::is_directory(links));
    EXPECT_TRUE(std::filesystem::is_empty(links));
}

// The server's working folder while a scope runs (it starts the server
// there): a folder only root may pass, so only the server reaches it.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& folder) : before_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() { std::filesystem::current_path(before_); }

private:
    std::filesystem::path before_;
};

// Ways users could change after the check, or that lead into the
// server's own folders, reach nothing: a folder of the user's own that it
// made read-only (it may make it writable again), a folder another user or
// a group could change, and the server's working folder, through its
// /proc/self link (named or behind a link of the user's) or by a relative
// name.
TEST_F(ServerFiles, NoWayUsersCanChangeOrIntoTheServersOwnFolders) {
    keltest::ShortTimeouts timeouts;
    const SharedFolder files;
    const std::string hidden = files.Path("private/work");
    std::filesystem::create_directories(hidden);
    ::chmod(files.Path("private").c_str(), 0700);
    ::chmod(hidden.c_str(), 0755);
    files.Copy(files.Path("open.dbc"), "private/work/hidden.dbc", 0644);
    files.Copy(files.Path("autosar/system.arxml"), "private/work/system.arxml", 0644);
    {
        const WorkingFolder inside(hidden);
        StartServer();
    }
    ASSERT_EQ(OpenAs(0, files.Path("open.dbc")), 0);
    const std::string cache = CacheFileOf("open");
    ASSERT_FALSE(cache.empty());
    // Folders others than root could change: the user's own, made
    // read-only; another user's (it may act with the user); one a group
    // may write.
    struct Folder {
        const char* name;
        uid_t owner;
        gid_t group;
        mode_t mode;
    };
    constexpr uid_t kAnotherUser = kNobody - 1;
    const Folder folders[] = {
        {"sealed", kNobody, kNobody, 0555}, {"another", kAnotherUser, kAnotherUser, 0755}, {"group", 0, kAnotherUser, 0775}};
    for (const Folder& folder : folders) {
        ASSERT_EQ(::mkdir(files.Path(folder.name).c_str(), 0755), 0);
        files.Copy(cache, std::string(folder.name) + "/own.db", 0666);
        files.Copy(files.Path("autosar/system.arxml"), std::string(folder.name) + "/system.arxml", 0644);
        ASSERT_EQ(::chown(files.Path(folder.name).c_str(), folder.owner, folder.group), 0);
        ASSERT_EQ(::chmod(files.Path(folder.name).c_str(), folder.mode), 0);
    }
    ASSERT_EQ(::symlink("/proc/self/cwd/hidden.dbc", files.Path("nobody/cwd.dbc").c_str()), 0);
    const int32_t missing = OpenAs(0, files.Path("missing.dbc"));
    const int32_t missingSqlite = OpenAs(0, files.Path("missing.db"));
    const int32_t missingSignature = SignatureAs(0, files.Path("missing.dbc"), false);
    const int32_t missingFolder = SignatureAs(0, files.Path("no-such-folder/system.arxml"), true);
    ASSERT_EQ(OpenAs(0, "/proc/self/cwd/hidden.dbc"), 0) << "the server reaches its working folder";
    ASSERT_EQ(OpenAs(0, "hidden.dbc"), 0);
    struct Case {
        const char* name;
        int32_t status;
        int32_t expected;
    };
    const Case cases[] = {
        {"an SQLite file in the user's read-only folder", OpenAs(kNobody, files.Path("sealed/own.db")), missingSqlite},
        {"an AUTOSAR file there", SignatureAs(kNobody, files.Path("sealed/system.arxml"), true), missingFolder},
        {"an SQLite file in another user's folder", OpenAs(kNobody, files.Path("another/own.db")), missingSqlite},
        {"an AUTOSAR file there", SignatureAs(kNobody, files.Path("another/system.arxml"), true), missingFolder},
        {"an SQLite file in a folder a group may write", OpenAs(kNobody, files.Path("group/own.db")), missingSqlite},
        {"an AUTOSAR file there", SignatureAs(kNobody, files.Path("group/system.arxml"), true), missingFolder},
        {"a file of the server's working folder", OpenAs(kNobody, "/proc/self/cwd/hidden.dbc"), missing},
        {"a link of the user's to it", OpenAs(kNobody, files.Path("nobody/cwd.dbc")), missing},
        {"its name relative to the server's working folder", OpenAs(kNobody, "hidden.dbc"), missing},
        {"the signature of that name", SignatureAs(kNobody, "hidden.dbc", false), missingSignature},
        {"an AUTOSAR file by such a name", SignatureAs(kNobody, "system.arxml", true), missingFolder},
        {"its signature", SignatureAs(kNobody, "/proc/self/cwd/hidden.dbc", false), missingSignature},
        {"an AUTOSAR file there", SignatureAs(kNobody, "/proc/self/cwd/system.arxml", true), missingFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.status, c.expected);
    }
}

// Two servers on one cache folder (two loopback addresses, one system):
// one server's pins of a file never replace or remove the other's while it
// reads through them (a link leads to a file the resolving process holds).
TEST_F(ServerFiles, TwoServersOnOneCacheFolderKeepTheirLinksApart) {
    keltest::ShortTimeouts timeouts;
    const SharedFolder files;
    StartServer();
    const keltest::RpcdProcess second({}, keltest::silentAddress());
    const std::string path = files.Path("open.dbc");
    const auto failedOpens = [&](const std::string& address) {
        return StatusAsUser(kNobody, [&] {
            keltest::Binding binding(keltest::interfaceBindingText(address));
            int32_t failures = 0;
            for (int i = 0; i < 200; ++i) {
                uint32_t ref = 0;
                if (kelvornRemote::dbOpenDatabase(binding.get(), path.c_str(), static_cast<uint32_t>(path.size() + 1),
                                                  &ref) != 0 ||
                    kelvornRemote::dbCloseDatabase(binding.get(), ref, 0) != 0)
                    ++failures;
            }
            return failures;
        });
    };
    std::atomic<int32_t> failures{0};
    std::vector<std::thread> clients;
    for (const std::string& address : {m_server->address(), second.address()})
        clients.emplace_back([&, address] { failures += failedOpens(address); });
    for (std::thread& client : clients) client.join();
    EXPECT_EQ(failures.load(), 0);
}

// Whether a database is open is told of the connection's own databases
// only, and another's database cannot be opened by its registered name.
TEST_F(ServerFiles, AConnectionIsToldOnlyOfItsOwnDatabases) {
    keltest::ShortTimeouts timeouts;
    const SharedFolder files;
    StartServer();
    keltest::Binding owner(keltest::interfaceBindingText(m_server->address()));
    const std::string secret = files.Path("secret.dbc");
    uint32_t db = 0;
    ASSERT_EQ(kelvornRemote::dbOpenDatabase(owner.get(), secret.c_str(), static_cast<uint32_t>(secret.size() + 1), &db),
              0);
    char name[256] = {};
    ASSERT_EQ(kelvornRemote::dbGetProperty(owner.get(), db, qvPropDatabase_Name, sizeof name, name), 0);
    const std::string registered = name;
    ASSERT_FALSE(registered.empty());
    const auto isOpen = [&](tRpcBinding* binding) {
        uint8_t open = 0;
        const int32_t status = kelvornRemote::dbIsDatabaseOpen(binding, static_cast<uint32_t>(registered.size()),
                                                               registered.c_str(), &open);
        return status != 0 ? status : open;
    };
    EXPECT_EQ(isOpen(owner.get()), 1);
    EXPECT_EQ(remotetest::AnswerOfAConnectionOf(0, m_server->address(), false, isOpen), 0);
    EXPECT_EQ(remotetest::AnswerOfAConnectionOf(kNobody, m_server->address(), false, isOpen), 0);
    EXPECT_EQ(OpenAs(kNobody, registered), OpenAs(kNobody, "rpcdNoSuchAlias"));
    // The database list is that of the system's aliases, not of the open
    // databases: another connection's database is not in it.
    const auto listed = [&](tRpcBinding* binding) {
        char aliases[4096] = {}, paths[4096] = {};
        uint32_t count = 0;
        const int32_t status =
            kelvornRemote::dbGetDatabaseList(binding, sizeof aliases, aliases, sizeof paths, paths, &count);
        if (status != 0) return status;
        return std::string(aliases).find(registered) != std::string::npos ||
                       std::string(paths).find("secret") != std::string::npos
                   ? int32_t{1}
                   : int32_t{0};
    };
    EXPECT_EQ(remotetest::AnswerOfAConnectionOf(kNobody, m_server->address(), false, listed), 0);
    EXPECT_EQ(kelvornRemote::dbCloseDatabase(owner.get(), db, 0), 0);
    EXPECT_EQ(isOpen(owner.get()), 0);
}

// The system's AUTOSAR import configuration for the scope: a log beside
// each imported file.
class LogBesideTheSource {
public:
    LogBesideTheSource() {
        constexpr int kConfigFolderKind = 15;
        qvpath::cSysqWrapper wrapper;
        const std::filesystem::path folder = qvpath::cPath(kConfigFolderKind, wrapper).GetPath();
        std::filesystem::create_directories(folder);
        path_ = folder / "kelvornar-importConfig.xml";
        if (std::filesystem::exists(path_)) before_ = keltest::readFile(path_);
        keltest::writeFile(path_, "<?xml version=\"1.0\"?>\n<Configuration>\n  <Logging><LogFile>UseFileName</LogFile>"
                                  "</Logging>\n</Configuration>\n");
    }
    ~LogBesideTheSource() {
        if (before_)
            keltest::writeFile(path_, *before_);
        else
            std::filesystem::remove(path_);
    }

private:
    std::string path_;
    std::optional<std::string> before_;
};

// An import for another user writes no log beside its file (the server
// would write it with its own rights in a folder of the user's choosing):
// a file of that name stays as it was, none is made. Root's import writes
// it.
TEST_F(ServerFiles, AnImportForAnotherUserWritesNoLogBesideItsFile) {
    keltest::ShortTimeouts timeouts;
    const SharedFolder files;
    const LogBesideTheSource logs;
    for (const char* folder : {"peer-log", "peer-nolog", "root-log"}) {
        ASSERT_EQ(::mkdir(files.Path(folder).c_str(), 0755), 0);
        files.Copy(files.Path("autosar/system.arxml"), std::string(folder) + "/" + folder + ".arxml", 0644);
    }
    const std::string rootsFile = files.Path("peer-log/peer-log.arxml.txt");
    keltest::writeFile(rootsFile, "root's notes\n");
    StartServer();
    // The corpus file breaks a rule of its release: each import ends in the
    // same failure, after its log was begun.
    const int32_t imported = OpenAs(0, files.Path("root-log/root-log.arxml"));
    EXPECT_TRUE(std::filesystem::exists(files.Path("root-log/root-log.arxml.txt")));
    EXPECT_EQ(OpenAs(kNobody, files.Path("peer-log/peer-log.arxml")), imported);
    EXPECT_EQ(OpenAs(kNobody, files.Path("peer-nolog/peer-nolog.arxml")), imported);
    EXPECT_EQ(keltest::readFile(rootsFile), "root's notes\n");
    EXPECT_FALSE(std::filesystem::exists(files.Path("peer-nolog/peer-nolog.arxml.txt")));
    // The copies the server read for the user and the log are gone.
    const std::string links =
        nVORNRAPIC100::cPathGetter().GetPathForKind(qvcPathKind_DbCache) + "/.kelsim-rpcd";
    EXPECT_TRUE(std::filesystem::is_empty(links));
}

}  // namespace
