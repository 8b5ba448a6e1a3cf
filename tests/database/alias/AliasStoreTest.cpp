/*
 * Exercises the process-wide alias store, which maps short names to database files and keeps them
 * in kelvornAlias.xml. Aliases are added through the fixture's add, which uses the export and
 * returns a status code, while the direct calls throw and go through codeOf where the code
 * matters. The store holds its folder and its parsed list between calls, so a test that has to see
 * the file as a new process would calls releaseAliasStore first. Results are checked both through
 * the lookup calls and in the raw text of the file, whose magnum counter tells the store when to
 * parse again.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "AliasTestSupport.h"
#include "database/alias/cAutoAliasList.h"
#include "database/objects/ObjectModel.h"
#include "database/props/ClassPropertyReaders.h"
#include "foundation/settings/ReplaceFile.h"
#include "support/SmallTmpfs.h"
#include "kelvornProperties.h"

using namespace kelvorndb::alias;
using aliastest::AliasStoreTest;
using aliastest::codeOf;

// Even a property size query, which needs no alias, opens the store and so creates the file. It
// stays empty until the first add writes a list with magnum 1.
TEST_F(AliasStoreTest, FirstOperationCreatesTheFileAndFirstAddWritesMagnumOne) {
    uint32_t size = 0;
    aliasGetPropertySize(qvPropAlias_BaudRate64, &size);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(aliasFilePath(), aliasFile());
    EXPECT_EQ(keltest::readFile(aliasFile()), "");

    ASSERT_EQ(add("Bus", database("bus.xml")), 0);
    const std::string text = keltest::readFile(aliasFile());
    EXPECT_NE(text.find("magnum=\"1\""), std::string::npos) << text;
    EXPECT_NE(text.find("alias=\"Bus\""), std::string::npos) << text;
}

// A failed open must not be remembered. Writing the .keep file creates the folder, and the same
// call then succeeds without another releaseAliasStore or SetAliasFileDir.
TEST_F(AliasStoreTest, MissingFolderFailsAndTheNextCallRetries) {
    releaseAliasStore();
    SetAliasFileDir(dir_.file("not-there").c_str());
    uint32_t size = 0;
    EXPECT_EQ(codeOf([&] { aliasGetPropertySize(qvPropAlias_CanIoMode, &size); }), kelvornErrAliasFileOpen);
    keltest::writeFile(dir_.file("not-there/.keep"), "");
    EXPECT_EQ(codeOf([&] { aliasGetPropertySize(qvPropAlias_CanIoMode, &size); }), 0);
    EXPECT_EQ(size, 4u);
}

// Once an operation has opened the store, SetAliasFileDir has no effect on it until
// releaseAliasStore. The second add therefore still lands in the first folder, and no file appears
// in the other one.
TEST_F(AliasStoreTest, FolderIsFixedAtTheFirstOperation) {
    ASSERT_EQ(add("Bus", database("bus.xml")), 0);
    keltest::writeFile(dir_.file("other/.keep"), "");
    SetAliasFileDir(dir_.file("other").c_str());
    ASSERT_EQ(add("Second", database("second.xml")), 0);
    EXPECT_NE(keltest::readFile(aliasFile()).find("Second"), std::string::npos);
    EXPECT_FALSE(std::ifstream(dir_.file("other/kelvornAlias.xml")).good());
}

TEST_F(AliasStoreTest, BackEndArgumentChecks) {
    char buffer[16];
    uint64_t baud = 0;
    uint8_t flag = 0;
    uint32_t value = 0;
    struct {
        const char* what;
        std::function<void()> call;
    } cases[] = {
        {"add without name", [] { aliasAdd64(nullptr, "/a.xml", 0); }},
        {"add without path", [] { aliasAdd("A", nullptr, 0); }},
        {"set without name", [&] { aliasSetProperty(nullptr, qvPropAlias_CanIoMode, 4, &value); }},
        {"set with empty name", [&] { aliasSetProperty("", qvPropAlias_CanIoMode, 4, &value); }},
        {"set without value", [] { aliasSetProperty("A", qvPropAlias_CanIoMode, 4, nullptr); }},
        {"size without output", [] { aliasGetPropertySize(qvPropAlias_CanIoMode, nullptr); }},
        {"get with empty name", [&] { aliasGetProperty("", qvPropAlias_CanIoMode, 4, &value); }},
        {"get without output", [] { aliasGetProperty("A", qvPropAlias_CanIoMode, 4, nullptr); }},
        {"remove with empty name", [] { aliasRemove(""); }},
        {"alias of an empty path", [&] { aliasGet64("", 0, sizeof buffer, buffer); }},
        {"alias without buffer", [] { aliasGet64("/a.xml", 0, 16, nullptr); }},
        {"database of an empty name", [&] { databaseGet64("", sizeof buffer, buffer, &baud, &flag); }},
        {"database without buffer", [&] { databaseGet64("A", 16, nullptr, &baud, &flag); }},
    };
    // codeOf turns the thrown status into a number, so a call that wrongly returns shows up as 0
    // beside the name of its case.
    for (const auto& c : cases) EXPECT_EQ(codeOf(c.call), kelvornErrNullPointer) << c.what;
    EXPECT_FALSE(std::ifstream(aliasFile()).good()) << "argument checks come before the file is opened";
    // The buffer size is the list's check, made on the open store.
    EXPECT_EQ(codeOf([&] { aliasGet64("/a.xml", 0, 0, buffer); }), kelvornErrNullPointer);
    // "A" was never added, yet the expected code is the null pointer one and not the unknown alias
    // one, so the size has to be checked before the name is looked up.
    EXPECT_EQ(codeOf([&] { databaseGet64("A", 0, buffer, &baud, &flag); }), kelvornErrNullPointer);
}

// Covers a path that already has an alias, a property value out of range, an unknown name and a
// source that does not open. The text is compared as a whole, so even a raised magnum without any
// other change would fail the test.
TEST_F(AliasStoreTest, FailedChangesLeaveTheFileAlone) {
    ASSERT_EQ(add("Bus", database("bus.xml")), 0);
    const std::string before = keltest::readFile(aliasFile());
    const uint32_t mode = 3;
    EXPECT_EQ(add("Other", database("bus.xml")), kelvornErrAliasPathInUse);
    EXPECT_EQ(codeOf([&] { aliasSetProperty("Bus", qvPropAlias_CanIoMode, 4, &mode); }), kelvornErrBadArgument);
    EXPECT_EQ(codeOf([] { aliasRemove("Nobody"); }), kelvornErrAliasUnknown);
    // The source is a file that exists but makes the open fail. The add passes on the code of that
    // open instead of one of its own.
    keltest::writeFile(dir_.file("db/broken.xml"), "fail\n");
    EXPECT_EQ(add("Broken", dir_.file("db/broken.xml")), kelvornErrDbRowNotFound)
        << "the file must open as a database";
    EXPECT_EQ(keltest::readFile(aliasFile()), before);
}

namespace {

// The CAN I/O mode every cluster reports while the reader below is installed.
uint32_t g_clusterCanIoMode = 0;

// Answers without looking at the row, so every cluster gives the same mode. Any other property is
// an error, which makes an unexpected query visible as a failed add.
void clusterReader(const kelvorndb::DbRowHandle&, uint32_t propertyId, kelvorndb::PropertyValue& value,
                   cEnsStatus& status) {
    if (propertyId == qvPropClst_CanIoMode)
        value = g_clusterCanIoMode;
    else
        status.SetError(14, 98, __LINE__, kelvornErrPropertyNotServed);
}

// Serves the cluster references of a database, the step that leads from the database row to the
// cluster whose mode is read. The caller must pass a value that already holds a vector of row
// handles, because std::get throws on any other alternative.
void databaseReader(const kelvorndb::DbRowHandle& row, uint32_t propertyId, kelvorndb::PropertyValue& value,
                    cEnsStatus& status) {
    if (propertyId == qvPropDatabase_ClstRefs)
        kelvorndb::getChildRefs(qvClassCluster, qvClassDatabase, row,
                                std::get<std::vector<kelvorndb::DbRowHandle>>(value), status);
    else
        status.SetError(14, 98, __LINE__, kelvornErrPropertyNotServed);
}

}  // namespace

// The database and cluster readers stand in for the real property readers.
TEST_F(AliasStoreTest, DbcAliasTakesTheCanIoModeOfItsFirstCluster) {
    // The readers are registered per class and outlive the test body, so both are set back to
    // nullptr at the end. Otherwise later tests in this process would get the scripted answers.
    kelvorndb::setClassPropertyReader(qvClassNumDatabase, &databaseReader);
    kelvorndb::setClassPropertyReader(qvClassNumCluster, &clusterReader);
    struct {
        uint32_t mode;
        int32_t expected;
        // Modes 0 and 1 leave the CAN FD baud rate at 0, mode 2 sets it to 1000000, and mode 3 is
        // refused, so the add itself fails with kelvornErrInternal.
        uint64_t canFdBaud;
    } cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 1000000}, {3, kelvornErrInternal, 0}};
    for (const auto& c : cases) {
        g_clusterCanIoMode = c.mode;
        const std::string name = "Dbc" + std::to_string(c.mode);
        const int32_t added = add(name, database(name + ".dbc"), 1000000);
        EXPECT_EQ(added, c.expected) << c.mode;
        // After a failed add there is no alias to query, and aliasGetProperty would throw out of
        // the test.
        if (c.expected != 0 || added != 0) continue;
        // Both outputs start at 99, a value no case expects, so a getter that returns without
        // writing is noticed.
        uint32_t mode = 99;
        uint64_t canFd = 99;
        aliasGetProperty(name.c_str(), qvPropAlias_CanIoMode, 4, &mode);
        aliasGetProperty(name.c_str(), qvPropAlias_CanFdBaudRate64, 8, &canFd);
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(canFd, c.canFdBaud);
    }
    // A DBC database without a cluster has no mode to offer.
    keltest::writeFile(dir_.file("db/empty.dbc"), "");
    EXPECT_EQ(add("Empty", dir_.file("db/empty.dbc")), kelvornErrFileOpen);
    kelvorndb::setClassPropertyReader(qvClassNumCluster, nullptr);
    kelvorndb::setClassPropertyReader(qvClassNumDatabase, nullptr);
}

// Adding an alias opens the database to inspect it and closes it again. When the caller already
// has it open, that must be a counted open and close: the count ends at 1 as before, and the slot
// stays in use.
TEST_F(AliasStoreTest, InspectionLeavesTheCallersDatabaseOpen) {
    const std::string path = database("shared.xml");
    cEnsStatus status;
    tDbObjectRef ref = 0;
    dbaOpenDatabase(0, path.c_str(), &ref, &status);
    ASSERT_FALSE(status.IsFatal());
    ASSERT_EQ(add("Shared", path), 0);
    const kelvorndb::DbIndex index = kelvorndb::refRegistry().lookup(ref).index;
    EXPECT_TRUE(kelvorndb::openDbTable().inUse(index)) << "the alias store must not force-close it";
    EXPECT_EQ(kelvorndb::openDbTable().openCount(index), 1);
}

TEST_F(AliasStoreTest, PropertiesPersistThroughTheFile) {
    ASSERT_EQ(add("Bus", database("bus.xml"), 500000), 0);
    const uint64_t canFd = 2000000;
    const uint32_t iso = 1, ignore = 1;
    // The three spellings "bus", "BUS" and "Bus" must all reach the one record, since names are
    // matched without regard to case. The alias keeps the spelling it was added with, as the
    // lookup by path shows further down.
    aliasSetProperty("bus", qvPropAlias_CanFdBaudRate64, 8, &canFd);
    aliasSetProperty("BUS", qvPropAlias_CanFdIsoMode, 4, &iso);
    aliasSetProperty("Bus", qvPropAlias_IgnoreAppProtocol, 4, &ignore);
    // A fresh process state reads everything back from the file.
    releaseAliasStore();
    uint64_t readCanFd = 0;
    uint32_t readIso = 0;
    aliasGetProperty("Bus", qvPropAlias_CanFdBaudRate64, 8, &readCanFd);
    aliasGetProperty("Bus", qvPropAlias_CanFdIsoMode, 4, &readIso);
    char path[256];
    uint64_t baud = 0;
    uint8_t flag = 0;
    databaseGet64("Bus", sizeof path, path, &baud, &flag);
    EXPECT_EQ(readCanFd, canFd);
    EXPECT_EQ(readIso, iso);
    EXPECT_EQ(baud, 500000u);
    EXPECT_EQ(flag, 1u);
    EXPECT_EQ(std::string(path), dir_.file("db/bus.xml"));
    char alias[8];
    // The reverse lookup takes the path together with the baud rate, here the 500000 given to add.
    // The buffer of 8 bytes has room for "Bus" and its NUL.
    aliasGet64(path, 500000, sizeof alias, alias);
    EXPECT_STREQ(alias, "Bus");
    // One add and three property changes make four writes, so magnum is 4. Releasing the store and
    // reading values do not raise it.
    EXPECT_NE(keltest::readFile(aliasFile()).find("magnum=\"4\""), std::string::npos);
}

TEST_F(AliasStoreTest, ListsAndSizes) {
    uint32_t aliasSize = 0, pathSize = 0;
    // An empty list still needs one byte for each string, the terminating NUL.
    aliasGetListSizes(nullptr, &aliasSize, &pathSize);
    EXPECT_EQ(aliasSize, 1u);
    EXPECT_EQ(pathSize, 1u);

    const std::string a = database("a.xml"), b = database("b.ldf");
    ASSERT_EQ(add("A", a), 0);
    ASSERT_EQ(add("Bee", b), 0);
    const std::string names = "A,Bee", paths = a + "," + b;
    // Sizes count the commas and the NUL: "A,Bee" has 5 characters, so 6 is reported. A user name
    // in front of localhost still means this machine, as do a null and an empty host.
    aliasGetListSizes("user@localhost", &aliasSize, &pathSize);
    EXPECT_EQ(aliasSize, names.size() + 1);
    EXPECT_EQ(pathSize, paths.size() + 1);

    std::vector<char> nameBuffer(aliasSize), pathBuffer(pathSize);
    uint32_t count = 0;
    aliasGetList("", aliasSize, nameBuffer.data(), pathSize, pathBuffer.data(), &count);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(std::string(nameBuffer.data()), names);
    EXPECT_EQ(std::string(pathBuffer.data()), paths);

    // A buffer given as NULL or of size 0 is skipped.
    count = 0;
    aliasGetList(nullptr, 0, nameBuffer.data(), pathSize, nullptr, &count);
    EXPECT_EQ(count, 2u);

    // The joined length without room for the NUL does not fit.
    count = 7;
    std::vector<char> tight(names.size());
    // The buffer has 5 bytes for the 5 characters of "A,Bee". It receives "A,Be" and a NUL, the
    // call reports the error, and the count is reset from 7 to 0.
    EXPECT_EQ(codeOf([&] { aliasGetList(nullptr, static_cast<uint32_t>(tight.size()), tight.data(), 0, nullptr,
                                        &count); }),
              kelvornErrBufferTooSmall);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(std::string(tight.data(), tight.size() - 1), names.substr(0, names.size() - 1));
    EXPECT_EQ(tight.back(), '\0');
    EXPECT_EQ(codeOf([&] { aliasGetList(nullptr, aliasSize, nameBuffer.data(), 3, pathBuffer.data(), &count); }),
              kelvornErrBufferTooSmall);
    EXPECT_EQ(std::string(nameBuffer.data()), names) << "names are copied before the paths fail";

    for (const char* remote : {"127.0.0.2", "LOCALHOST", "me@host"}) {
        count = 5;
        aliasSize = pathSize = 0;
        EXPECT_EQ(codeOf([&] { aliasGetList(remote, 4, nameBuffer.data(), 4, pathBuffer.data(), &count); }),
                  kelvornErrInternal)
            << remote;
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(nameBuffer[0], '\0');
        EXPECT_EQ(codeOf([&] { aliasGetListSizes(remote, &aliasSize, &pathSize); }), kelvornErrInternal);
        EXPECT_EQ(aliasSize, 1u);
        EXPECT_EQ(pathSize, 1u);
    }
}

// An alias whose database file is gone is filtered out when the list is read, and a read never
// rewrites the alias file. The size is therefore 5, for "Kept" and its NUL, while the text still
// holds "Gone" until the next add saves the list.
TEST_F(AliasStoreTest, DeletedFileLeavesTheListAtOnceAndTheFileAtTheNextWrite) {
    const std::string gone = database("gone.xml");
    ASSERT_EQ(add("Gone", gone), 0);
    ASSERT_EQ(add("Kept", database("kept.xml")), 0);
    std::remove(gone.c_str());
    uint32_t aliasSize = 0, pathSize = 0;
    aliasGetListSizes(nullptr, &aliasSize, &pathSize);
    EXPECT_EQ(aliasSize, std::string("Kept").size() + 1);
    EXPECT_NE(keltest::readFile(aliasFile()).find("Gone"), std::string::npos) << "no write yet";
    ASSERT_EQ(add("Third", database("third.xml")), 0);
    EXPECT_EQ(keltest::readFile(aliasFile()).find("Gone"), std::string::npos);
}

// An add starts from what the file holds now, not from the list kept in memory. Saving the
// remembered list instead would undo removals made by other processes.
TEST_F(AliasStoreTest, RemovedAliasStaysRemovedWhenTheFileWasEmptied) {
    ASSERT_EQ(add("Old", database("old.xml")), 0);
    // Someone empties the file; the next write must not bring "Old" back.
    keltest::writeFile(aliasFile(), "");
    ASSERT_EQ(add("New", database("new.xml")), 0);
    const std::string text = keltest::readFile(aliasFile());
    EXPECT_EQ(text.find("Old"), std::string::npos) << text;
    EXPECT_NE(text.find("New"), std::string::npos);
    EXPECT_EQ(codeOf([] { aliasRemove("Old"); }), kelvornErrAliasUnknown);
}

// The store compares the magnum in the file with the one it knows and parses the records again
// when they differ. Anyone who changes the file must therefore raise the counter, or a process
// that already has the list will not see the change.
TEST_F(AliasStoreTest, OwnWriteIsNotParsedAgain) {
    ASSERT_EQ(add("Bus", database("bus.xml")), 0);
    // Same magnum, other record: this process trusts its list.
    std::string text = keltest::readFile(aliasFile());
    const std::string other = database("other.xml");
    // A replace of length 0 is an insertion, here just before the closing tag. The record carries
    // just a name and a path, so the later successful lookup also shows that the other attributes
    // may be absent.
    text.replace(text.find("</KEL-Vorn_Alias_List>"), 0, "  <KEL-Vorn_Alias alias=\"Sneaked\" filepath=\"" + other + "\"/>\n");
    keltest::writeFile(aliasFile(), text);
    char path[64];
    EXPECT_EQ(codeOf([&] { databaseGet64("Sneaked", sizeof path, path, nullptr, nullptr); }), kelvornErrAliasUnknown);
    // A new magnum makes the process read the file again.
    text.replace(text.find("magnum=\"1\""), 10, "magnum=\"9\"");
    keltest::writeFile(aliasFile(), text);
    EXPECT_EQ(codeOf([&] { databaseGet64("Sneaked", sizeof path, path, nullptr, nullptr); }), 0);
    EXPECT_EQ(std::string(path), other);
}

// Both handles are kept alive on purpose: while the first is held, a second request has to return
// the same store object rather than open the file and take the lock once more.
TEST_F(AliasStoreTest, OpenStoreIsSharedWhileHeld) {
    auto first = openAliasStore();
    auto second = openAliasStore();
    EXPECT_EQ(first.get(), second.get()) << "a nested operation must not wait for its own lock";
}

// dbaOpenDatabase accepts an alias in place of a path. The alias's two baud rates become the
// defaults of the open database, and its name appears in the cache path.
TEST_F(AliasStoreTest, DatabaseOpensByAliasWithItsSettings) {
    const std::string path = database("bus.xml");
    ASSERT_EQ(add("BusAlias", path, 250000), 0);
    const uint64_t canFd = 4000000;
    aliasSetProperty("BusAlias", qvPropAlias_CanFdBaudRate64, 8, &canFd);

    cEnsStatus status;
    tDbObjectRef ref = 0;
    dbaOpenDatabase(0, "BusAlias", &ref, &status);
    ASSERT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
    kelvorndb::DbRowHandle row = kelvorndb::refRegistry().lookup(ref);
    const kelvorndb::OpenDatabaseRecord* record = kelvorndb::openDbTable().find(row.index);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->defaultBaudRate, 250000u);
    EXPECT_EQ(record->defaultCanFdBaudRate, canFd);
    EXPECT_NE(record->cachePath.find("BusAlias"), std::string::npos) << record->cachePath;

    // A name that is neither an alias nor a file gives the alias error, not a file error.
    dbaOpenDatabase(0, "NoSuchAlias", &ref, &status);
    EXPECT_EQ(status.GetCode(), kelvornErrAliasUnknown);
}

namespace {

// Builds one record line as the file holds it. Name and path are inserted without XML escaping, so
// callers must pass text free of quotes, ampersands and angle brackets.
std::string aliasEntry(const std::string& name, const std::string& path) {
    return "  <KEL-Vorn_Alias alias=\"" + name + "\" filepath=\"" + path +
           "\" baudrate=\"500000\" canfdbaudrate=\"0\" caniomode=\"0\" ignoreapplicationprotocol=\"0\" "
           "canfdisomode=\"0\"/>\n";
}

}  // namespace

// Such characters would not survive the file: XML 1.0 does not allow \001 at all, and a parser
// turns a literal tab or line break inside an attribute into a space. The path must be refused
// before anything is written, so that the other aliases stay readable.
TEST_F(AliasStoreTest, ControlCharactersAreRefusedAndOtherAliasesStay) {
    ASSERT_EQ(add("First", database("first.xml")), 0);
    const std::string before = keltest::readFile(aliasFile());
    for (const char* bad : {"\001", "\t", "\n"}) {
        // No file is created under this name, so the expected code has to come from the path text
        // itself.
        const std::string path = dir_.file(std::string("db/a") + bad + "b.xml");
        EXPECT_EQ(add("Bad", path), kelvornErrAliasPathRule) << int(bad[0]);
    }
    EXPECT_EQ(keltest::readFile(aliasFile()), before);
    ASSERT_EQ(add("Second", database("second.xml")), 0);
    releaseAliasStore();  // as another process reads it
    char path[512];
    EXPECT_EQ(codeOf([&] { databaseGet64("First", sizeof path, path, nullptr, nullptr); }), 0);
    EXPECT_EQ(codeOf([&] { databaseGet64("Second", sizeof path, path, nullptr, nullptr); }), 0);
}

// A file with text after its end tag must stop every change. Saving whatever could still be parsed
// might drop aliases for good, so add and remove both fail and the bytes stay as they were.
TEST_F(AliasStoreTest, DamagedFileIsReportedAndNeverRewritten) {
    ASSERT_EQ(add("First", database("first.xml")), 0);
    ASSERT_EQ(add("Second", database("second.xml")), 0);
    // What an in-place rewrite cut short used to leave: the old tail after the end.
    const std::string torn = keltest::readFile(aliasFile()) + "lias=\"Old\"/>\n</KEL-Vorn_Alias_List>\n";
    keltest::writeFile(aliasFile(), torn);
    releaseAliasStore();
    EXPECT_EQ(add("Third", database("third.xml")), kelvornErrAliasFileDamaged);
    EXPECT_EQ(codeOf([] { aliasRemove("First"); }), kelvornErrAliasFileDamaged);
    EXPECT_EQ(keltest::readFile(aliasFile()), torn);
}

// A list without a magnum attribute still counts as a list. The add must merge its records into
// the new file instead of treating it as empty. The database for "First" really exists, because
// records of missing files are dropped at a write.
TEST_F(AliasStoreTest, FileWithoutCounterKeepsItsEntries) {
    const std::string first = database("first.xml");
    keltest::writeFile(aliasFile(), "<?xml version=\"1.0\"?>\n<KEL-Vorn_Alias_List version=\"1.0\">\n" +
                                        aliasEntry("First", first) + "</KEL-Vorn_Alias_List>\n");
    releaseAliasStore();
    ASSERT_EQ(add("Second", database("second.xml")), 0);
    const std::string text = keltest::readFile(aliasFile());
    EXPECT_NE(text.find("alias=\"First\""), std::string::npos) << text;
    EXPECT_NE(text.find("alias=\"Second\""), std::string::npos) << text;
}

namespace {

ReplaceStep g_killAt = ReplaceStep::TemporaryCreated;
// SIGKILL cannot be caught, so no destructor, handler or cleanup runs after the chosen step, just
// as in a real crash.
void killHere(ReplaceStep step) {
    if (step == g_killAt) ::raise(SIGKILL);
}

}  // namespace

// A writer killed at any step leaves the old file or the new one, and the
// store goes on working.
TEST_F(AliasStoreTest, KilledWriterLeavesOldOrNewFile) {
    // The rename divides the cases: before it the old file is untouched, after it the new one is
    // in place. The folder sync changes nothing here, because a killed process does not lose what
    // the kernel already holds; it matters when the system goes down.
    const struct {
        ReplaceStep step;
        bool newFile;
    } steps[] = {
        {ReplaceStep::TemporaryCreated, false}, {ReplaceStep::TemporaryWritten, false},
        {ReplaceStep::TemporarySynced, false},  {ReplaceStep::Renamed, true},
        {ReplaceStep::FolderSynced, true},
    };
    ASSERT_EQ(add("First", database("first.xml")), 0);
    const std::string second = database("second.xml");
    for (const auto& s : steps) {
        releaseAliasStore();
        const std::string before = keltest::readFile(aliasFile());
        // Every round must begin without "Second", or finding it afterwards would prove nothing.
        // Rounds that end with the new file remove it again at the bottom of the loop.
        ASSERT_EQ(before.find("Second"), std::string::npos);
        // Nothing may be held across the fork: the child has to open the store itself rather than
        // work on a copy of the parent's.
        releaseAliasStore();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Set after the fork, so the step and the hook exist in the child alone and the
            // parent's later writes run through.
            g_killAt = s.step;
            SetReplaceStepHookForTests(&killHere);
            add("Second", second);
            ::_exit(3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // An add that never reaches the step falls through to _exit(3) and fails here, so a step
        // that is no longer reported cannot pass unnoticed.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << int(s.step);
        const std::string after = keltest::readFile(aliasFile());
        if (s.newFile)
            EXPECT_NE(after.find("alias=\"Second\""), std::string::npos) << int(s.step);
        else
            EXPECT_EQ(after, before) << int(s.step);
        char path[512];
        // The parent opens the store anew after the kill. A lock or temporary file left by the
        // child must not get in its way.
        EXPECT_EQ(codeOf([&] { databaseGet64("First", sizeof path, path, nullptr, nullptr); }), 0) << int(s.step);
        if (s.newFile) aliasRemove("Second");
    }
}

TEST_F(AliasStoreTest, FullDiskIsReportedAndKeepsTheFile) {
    // The small disk is mounted over the alias folder alone. Databases and cache lie outside it,
    // so after the fill the source for "Second" can still be written and the alias file is what
    // runs out of space.
    keltest::SmallTmpfs disk(dir_.file("alias"), 64);
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    ASSERT_EQ(add("First", database("first.xml")), 0);
    const std::string before = keltest::readFile(aliasFile());
    ASSERT_TRUE(disk.fill());
    EXPECT_EQ(add("Second", database("second.xml")), kelvornErrDiskFull);
    EXPECT_EQ(keltest::readFile(aliasFile()), before);
}

// The first add on a full disk: reported, and the file its open made is
// gone again (an empty file would read back as an empty list).
TEST_F(AliasStoreTest, FullDiskAtTheFirstAddLeavesNoFile) {
    keltest::SmallTmpfs disk(dir_.file("alias"), 64);
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    // Proves that the fixture's set-up has not opened the store, so the add below is the operation
    // that creates the file and has to take it away again.
    ASSERT_FALSE(std::filesystem::exists(aliasFile()));
    ASSERT_TRUE(disk.fill());
    EXPECT_EQ(add("First", database("first.xml")), kelvornErrDiskFull);
    EXPECT_FALSE(std::filesystem::exists(aliasFile()));
}
