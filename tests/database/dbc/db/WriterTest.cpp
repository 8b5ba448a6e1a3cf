// dbaSaveDatabase to a ".dbc" path: the text the DBC writer produces.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "DbcDbFixture.h"
#include "database/dbc/HostLocale.h"

namespace {

// Saves clusters through the DBC writer and checks the resulting text, status codes and files on
// disk. Most tests start from this one source, which mixes standard and extended frames, a
// big-endian signal, multiplexing, floats, comments and attributes; saveSource opens it, saves its
// only cluster and returns the text. The expected lines are what the writer makes of the import,
// not a copy of the source, so several differ from it on purpose. The remaining tests cover saves
// that must fail and what they leave at the target path.
const char* const kSource =
    "VERSION \"\"\n\nNS_ :\n\tCM_\n\nBS_:\n\n"
    "BU_: Engine Gateway\n\n"
    "BO_ 100 Status: 8 Gateway\n"
    " SG_ Speed : 0|16@1+ (0.1,0) [0|6553.5] \"km/h\" Engine\n"
    " SG_ Temp : 7|12@0- (0.5,-40) [-40|100] \"degC\" Engine,Gateway\n"
    " SG_ Mode M : 32|4@1+ (1,0) [0|15] \"\" Engine\n"
    " SG_ Low m1 : 40|8@1+ (1,0) [0|255] \"\" Engine\n\n"
    "BO_ 2147483904 Ext: 8 Engine\n"
    " SG_ F : 0|32@1- (1,0) [0|0] \"\" Gateway\n\n"
    "BO_ 2147483905 Dbl: 8 Engine\n"
    " SG_ D : 0|64@1- (1,0) [0|0] \"\" Gateway\n\n"
    "BO_ 300 Event: 2 Engine\n"
    " SG_ Flag : 0|1@1+ (1,0) [0|1] \"\" Gateway\n\n"
    "CM_ \"Bus \\\"one\\\"\nsecond line\";\n"
    "CM_ BU_ Engine \"the engine\";\n"
    "CM_ BO_ 100 \"status frame\";\n"
    "CM_ SG_ 100 Speed \"vehicle speed\\\";\n"
    "BA_DEF_ BO_ \"GenMsgCycleTime\" INT 0 10000;\n"
    "BA_DEF_ BO_ \"GenMsgDelayTime\" INT 0 10000;\n"
    "BA_DEF_ SG_ \"GenSigStartValue\" FLOAT 0 100000;\n"
    "BA_ \"GenMsgCycleTime\" BO_ 100 50;\n"
    "BA_ \"GenMsgDelayTime\" BO_ 300 20;\n"
    "BA_ \"GenSigStartValue\" SG_ 100 Temp 100;\n"
    "SIG_VALTYPE_ 2147483904 F : 1;\n"
    "SIG_VALTYPE_ 2147483905 D : 2;\n";

// Matches whole lines only, so a line with something extra at either end does not count. The
// second test covers the first line of the text, which has no line break before it. The line may
// itself contain breaks, as the two-line comment below does.
bool hasLine(const std::string& text, const std::string& line) {
    return text.find("\n" + line + "\n") != std::string::npos || text.rfind(line + "\n", 0) == 0;
}

class DbcWriter : public dbcdb::DbcDbTest {
protected:
    // Opens the source and saves its cluster; the saved text.
    std::string saveSource(int32_t* code = nullptr) {
        tDbObjectRef db = open(write("source.dbc", kSource));
        EXPECT_NE(db, 0u);
        dbcdb::Reader r;
        const tDbObjectRef cluster = dbcdb::onlyCluster(r, db);
        int32_t result = save(cluster, file("out.dbc"));
        if (code) *code = result;
        // Any status other than 0, a warning included, gives an empty text. Callers check the code
        // first, or the text checks would fail without showing the cause.
        return result == 0 ? keltest::readFile(file("out.dbc")) : std::string();
    }
};

TEST_F(DbcWriter, SectionsAndLines) {
    int32_t code = 0;
    const std::string text = saveSource(&code);
    ASSERT_EQ(code, 0) << std::hex << code;

    // The symbol list is the writer's own: the source names CM_ alone, yet NS_DESC_ comes before
    // it here.
    EXPECT_EQ(text.rfind("VERSION \"\"\n\nNS_ :\n  NS_DESC_\n  CM_\n", 0), 0u) << text.substr(0, 80);
    EXPECT_TRUE(hasLine(text, "BS_ :"));
    EXPECT_TRUE(hasLine(text, "BU_ : Engine Gateway"));
    EXPECT_TRUE(hasLine(text, "BO_ 100 Status: 8 Gateway"));
    // Every signal lists the receivers of its frame.
    EXPECT_TRUE(hasLine(text, "  SG_ Speed : 0|16@1+ (0.1,0) [0|6553.5] \"km/h\" Engine,Gateway"));
    // Big-endian: written with the most significant bit again.
    EXPECT_TRUE(hasLine(text, "  SG_ Temp : 7|12@0- (0.5,-40) [-40|100] \"degC\" Engine,Gateway"));
    // M marks the multiplexer and m1 the signal present when it is 1; both marks must survive the
    // round trip.
    EXPECT_NE(text.find("  SG_ Mode M : 32|4@1+"), std::string::npos);
    EXPECT_NE(text.find("  SG_ Low m1 : 40|8@1+"), std::string::npos);
    EXPECT_TRUE(hasLine(text, "BO_ 2147483904 Ext: 8 Engine"));
    // The break inside the comment is a bare newline in the source and is written as a carriage
    // return and newline, while the file's own lines end in a newline alone.
    EXPECT_TRUE(hasLine(text, "CM_ \"Bus \\\"one\\\"\r\nsecond line\";"));
    EXPECT_TRUE(hasLine(text, "CM_ BU_ Engine \"the engine\";"));
    EXPECT_TRUE(hasLine(text, "CM_ BO_ 100 \"status frame\";"));
    // This comment ends in a backslash. The writer puts a space after it, since a backslash
    // directly before the closing quote would read as an escaped quote.
    EXPECT_TRUE(hasLine(text, "CM_ SG_ 100 Speed \"vehicle speed\\ \";"));

    // The source defines neither of these attributes; the writer adds them itself.
    EXPECT_TRUE(hasLine(text, "BA_DEF_ \"DBName\" STRING;"));
    EXPECT_TRUE(hasLine(text, "BA_DEF_ \"BusType\" STRING;"));
    EXPECT_TRUE(hasLine(text, "BA_DEF_DEF_ \"BusType\" \"CAN\";"));
    EXPECT_EQ(text.find("CANFD_BRS"), std::string::npos);
    EXPECT_EQ(text.find("ProtocolType"), std::string::npos);
    // The frame format follows from the identifier: 100 is a standard frame and gets 0, while
    // 2147483904 is 2^31 + 256, the top bit marking an extended frame, and gets 1.
    EXPECT_TRUE(hasLine(text, "BA_ \"VFrameFormat\" BO_ 100 0;"));
    EXPECT_TRUE(hasLine(text, "BA_ \"VFrameFormat\" BO_ 2147483904 1;"));
    // The source gives no send type. Frame 100 with its cycle time of 50 is written with 0, and
    // frame 300, which has only a delay time, with 3.
    EXPECT_TRUE(hasLine(text, "BA_ \"GenMsgSendType\" BO_ 100 0;"));
    EXPECT_TRUE(hasLine(text, "BA_ \"GenMsgCycleTime\" BO_ 100 50;"));
    EXPECT_TRUE(hasLine(text, "BA_ \"GenMsgSendType\" BO_ 300 3;"));
    EXPECT_TRUE(hasLine(text, "BA_ \"GenMsgDelayTime\" BO_ 300 20;"));
    // The start value is raw in the file: 100 means 100 * 0.5 - 40 = 10 degC, and the writer has
    // to undo the scaling to reach 100 again.
    EXPECT_TRUE(hasLine(text, "BA_ \"GenSigStartValue\" SG_ 100 Temp 100;"));
    EXPECT_EQ(text.find("GenSigStartValue\" SG_ 100 Speed"), std::string::npos);  // default 0
    EXPECT_EQ(text.find("BA_DEF_DEF_ \"GenSigStartValue\""), std::string::npos);
    // 1 for single and 2 for double precision.
    EXPECT_TRUE(hasLine(text, "SIG_VALTYPE_ 2147483904 F : 1;"));
    EXPECT_TRUE(hasLine(text, "SIG_VALTYPE_ 2147483905 D : 2;"));
    EXPECT_NE(text.find("  SG_ F : 0|32@1+ (1,0)"), std::string::npos);  // floats carry no sign

    struct stat st {};
    ASSERT_EQ(::stat(file("out.dbc").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: the owner may write, everyone
    // may read.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(DbcWriter, NumbersUseAPointWhateverTheHostLocale) {
    // The locale is set before the source is opened, so parsing and writing both run under it. A
    // decimal comma would turn "(0.1,0)" into "(0,1,0)", which no longer separates factor from
    // offset.
    dbctest::HostCommaLocale host(dir_);
    // Without this check the test would pass without proving anything wherever the comma locale
    // could not be set.
    ASSERT_TRUE(host.active());
    int32_t code = 0;
    const std::string text = saveSource(&code);
    ASSERT_EQ(code, 0) << std::hex << code;
    EXPECT_NE(text.find("(0.1,0) [0|6553.5]"), std::string::npos);
    EXPECT_NE(text.find("(0.5,-40) [-40|100]"), std::string::npos);
}

TEST_F(DbcWriter, ShowInvalidSettingIsRestored) {
    tDbObjectRef db = open(write("source.dbc", kSource));
    ASSERT_NE(db, 0u);
    dbcdb::Reader r;
    const tDbObjectRef cluster = dbcdb::onlyCluster(r, db);
    // Both values are tried, because a save that always left the same value behind would pass with
    // one of them. The second round also saves over an existing file.
    for (uint8_t setting : {uint8_t{0}, uint8_t{1}}) {
        cEnsStatus status;
        dbaSetProperty(db, qvPropDatabase_ShowInvalidFromOpen, 1, &setting, &status);
        ASSERT_FALSE(status.IsFatal());
        ASSERT_EQ(save(cluster, file("out.dbc")), 0);
        EXPECT_EQ(r.value<uint8_t>(db, qvPropDatabase_ShowInvalidFromOpen), setting);
    }
}

TEST_F(DbcWriter, UnwritableTargetKeepsWhatWasThere) {
    tDbObjectRef db = open(write("source.dbc", kSource));
    ASSERT_NE(db, 0u);
    dbcdb::Reader r;
    const tDbObjectRef cluster = dbcdb::onlyCluster(r, db);
    // The folder does not exist, so opening the target fails.
    EXPECT_EQ(save(cluster, file("no/such/folder/out.dbc")), kelvornErrFileOpen);
    // A DBC file holds one cluster, so passing the database itself is refused, and no file is
    // created.
    EXPECT_EQ(save(db, file("out.dbc")), kelvornErrDbSaveNeedsCluster);
    EXPECT_FALSE(std::filesystem::exists(file("out.dbc")));
}

}  // namespace

namespace {

// The short names S and M are valid; the long-symbol attributes replace them on import, which is
// how a name with a blank or a colon reaches the writer.
TEST_F(DbcWriter, TextsTheFileCannotCarryFailTheSaveAndKeepTheOldFile) {
    struct Case {
        const char* what;
        const char* source;
        int32_t code;
    } cases[] = {
        {"signal name with a blank",
         "BO_ 1 M: 8 X\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\n"
         "BA_ \"SystemSignalLongSymbol\" SG_ 1 S \"Long Name\";\n", kelvornErrDbInvalidName},
        {"frame name with a colon",
         "BO_ 1 M: 8 X\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\n"
         "BA_ \"SystemMessageLongSymbol\" BO_ 1 \"a:b\";\n", kelvornErrDbInvalidName},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string source = write("bad" + std::to_string(n) + ".dbc", c.source);
        // The target exists before the save, so a writer that emptied or replaced it before
        // checking the names would be caught by the last comparison.
        const std::string target = write("kept" + std::to_string(n++) + ".dbc", "old content\n");
        tDbObjectRef db = open(source);
        ASSERT_NE(db, 0u);
        dbcdb::Reader r;
        EXPECT_EQ(save(dbcdb::onlyCluster(r, db), target), c.code);
        EXPECT_EQ(keltest::readFile(target), "old content\n");
    }
}

// A tab passes through unchanged, unlike a line break in a unit, which is saved as a space.
TEST_F(DbcWriter, TabInAUnitIsWritten) {
    tDbObjectRef db = open(write("tab.dbc", "BO_ 1 M: 8 X\n SG_ S : 0|8@1+ (1,0) [0|0] \"a\tb\" X\n"));
    ASSERT_NE(db, 0u);
    dbcdb::Reader r;
    ASSERT_EQ(save(dbcdb::onlyCluster(r, db), file("tab_out.dbc")), 0);
    EXPECT_NE(keltest::readFile(file("tab_out.dbc")).find("[0|0] \"a\tb\" "), std::string::npos);
}

}  // namespace
