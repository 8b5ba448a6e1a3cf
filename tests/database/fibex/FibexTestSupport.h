/*
 * Produces FIBEX input, feeds it to the reader and gives tests access to the result. The string
 * helpers nest: cluster() and channel() fragments go through clustersAndChannels() into
 * document(), and FibexTest writes such a text to its folder and imports it into db_. parse()
 * stops earlier, with the document parsed and a context built, while PublicDatabase takes the
 * route through the public calls. The configuration and cache folders are set by calls that name
 * no database, so they are reset when a test or a PublicDatabase ends.
 */
#pragma once
// FIBEX reader tests: an in-memory database, a configuration folder whose
// "kelvornfx-cfg.xml" writes every report line to a file, FIBEX texts built
// from pieces, and a parsed document with its transfer context.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "database/fibex/FibexNamespaces.h"
#include "database/fibex/FibexReader.h"
#include "database/fibex/ToTransferContextX12.h"
#include "database/import/ReaderEntryPoints.h"
#include "database/objects/ModelFixture.h"
#include "database/xmldom/cXmlParser.h"
#include "kelvornDB.h"
#include "support/TestSupport.h"

namespace fibextest {

// Starts from KEL_SOURCE_DIR and not from the working directory of the test run.
inline std::string fixture(const std::string& name) {
    return std::string(KEL_SOURCE_DIR) + "/tests/database/fibex/fixtures/" + name;
}

// "cfg:CONFIGURATION" around `inner`.
inline std::string configuration(const std::string& inner) {
    // The inner text is inserted without escaping, so it must be well-formed XML. It can use the
    // prefix "cfg", which is bound here.
    return std::string("<?xml version=\"1.0\"?>\n<cfg:CONFIGURATION xmlns:cfg=\"") + kelvornfx::kFibexConfigUri +
           "\">" + inner + "</cfg:CONFIGURATION>\n";
}

inline std::string allCategories() {
    return "<cfg:CATEGORIES><cfg:CatInfo Enabled=\"all\"/><cfg:CatWarn Enabled=\"all\"/>"
           "<cfg:CatErr Enabled=\"all\"/><cfg:CatDebug Enabled=\"all\"/></cfg:CATEGORIES>";
}

// A FIBEX 3.1 document with the prefixes fx, ho, fr, ln and kel.
inline std::string document(const std::string& elements, const std::string& version = "3.1.0",
                            const std::string& project =
                                "<fx:PROJECT ID=\"P1\"><ho:SHORT-NAME>Vehicle</ho:SHORT-NAME></fx:PROJECT>",
                            const std::string& processing = "<fx:PROCESSING-INFORMATION/>") {
    // An empty version leaves out the VERSION attribute altogether. Tests may search for literal
    // pieces such as "<fx:REQUIREMENTS/>" to replace them, so their spelling matters.
    return std::string("<?xml version=\"1.0\"?>\n<fx:FIBEX xmlns:fx=\"http://www.asam.net/xml/fbx\" "
                       "xmlns:ho=\"http://www.asam.net/xml\" xmlns:fr=\"http://www.asam.net/xml/fbx/flexray\" "
                       "xmlns:ln=\"http://www.asam.net/xml/fbx/lin\" xmlns:kel=\"") +
           kelvornfx::kFibexExtensionUri + "\"" + (version.empty() ? "" : " VERSION=\"" + version + "\"") + ">\n" +
           project + "\n<fx:ELEMENTS>\n" + elements + "\n</fx:ELEMENTS>\n" + processing +
           "\n<fx:REQUIREMENTS/>\n</fx:FIBEX>\n";
}

// A cluster; `body` adds children (a SPEED of 500000 is there unless
// `speed` is empty).
inline std::string cluster(const std::string& id, const std::string& name, const std::string& protocol,
                           const std::string& channelRefs, const std::string& body = "",
                           const std::string& speed = "500000") {
    // Without channel references the CHANNEL-REFS element is missing entirely, not present and
    // empty.
    std::string refs;
    if (!channelRefs.empty()) refs = "<fx:CHANNEL-REFS>" + channelRefs + "</fx:CHANNEL-REFS>";
    return "<fx:CLUSTER ID=\"" + id + "\"><ho:SHORT-NAME>" + name + "</ho:SHORT-NAME>" +
           (speed.empty() ? "" : "<fx:SPEED>" + speed + "</fx:SPEED>") + "<fx:PROTOCOL>" + protocol +
           "</fx:PROTOCOL>" + refs + body + "</fx:CLUSTER>";
}

inline std::string channelRef(const std::string& id) { return "<fx:CHANNEL-REF ID-REF=\"" + id + "\"/>"; }

// The ID is also the SHORT-NAME, so a channel has the same name in references and in the imported
// data.
inline std::string channel(const std::string& id, const std::string& body = "") {
    return "<fx:CHANNEL ID=\"" + id + "\"><ho:SHORT-NAME>" + id + "</ho:SHORT-NAME>" + body + "</fx:CHANNEL>";
}

inline std::string clustersAndChannels(const std::string& clusters, const std::string& channels) {
    return "<fx:CLUSTERS>" + clusters + "</fx:CLUSTERS><fx:CHANNELS>" + channels + "</fx:CHANNELS>";
}

class FibexTest : public modeltest::ModelTest {
protected:
    // The folder set here and the path in writeConfiguration() must agree on "cfg". The
    // configuration is written before the test body runs, so it is in place for the first import.
    void SetUp() override {
        ModelTest::SetUp();
        SetDatabaseConfigDir(dir_.file("cfg").c_str());
        writeConfiguration("<cfg:LogFile>" + reportPath() + "</cfg:LogFile>" + allCategories());
    }
    void TearDown() override {
        // Keeps the next test from inheriting a path into this test's folder.
        SetDatabaseConfigDir(nullptr);
        ModelTest::TearDown();
    }

    void writeConfiguration(const std::string& inner) {
        keltest::writeFile(dir_.file("cfg/kelvornfx-cfg.xml"), configuration(inner));
    }
    // Returns the full path, which can go straight to import() or parse().
    std::string write(const std::string& name, const std::string& content) const {
        keltest::writeFile(dir_.file(name), content);
        return dir_.file(name);
    }
    int32_t import(const std::string& path) { return kelvorndb::importFibex(path.c_str(), &db_); }
    // The file name is fixed, so a second call in the same test replaces the earlier text.
    int32_t importText(const std::string& text) { return import(write("bus.xml", text)); }
    std::string reportPath() const { return dir_.file("report.txt"); }
    std::string report() const { return keltest::readFile(reportPath()); }

    keltest::TempDir dir_;
};

// A parsed document with its transfer context on the test's database; the
// report goes where the configuration says.
struct ParsedFibex {
    // Members are destroyed in reverse order, so the context, declared last, goes before the
    // status, report and parser it was built from.
    kelvornfx::ToStatusX12 status;
    kelvornfx::ToReportX12 report;
    kelvorndb::xmlparse::cXmlParser parser;
    std::unique_ptr<kelvornfx::ToTransferContextX12> context;
};

inline std::unique_ptr<ParsedFibex> parse(const std::string& path, kelvorndb::DbIndex database,
                                          const kelvornfx::ClusterPolicies& policies = {}) {
    // Allocated on the heap so that the members keep their addresses when the result is returned.
    auto parsed = std::make_unique<ParsedFibex>();
    // Policies found in the configuration are discarded; the context gets those the caller passes.
    kelvornfx::ClusterPolicies ignored;
    // Comes before parsing, so that messages from the parser already go to the configured report.
    kelvornfx::ReadConfiguration(parsed->report, ignored, path.c_str());
    // An EXPECT because gtest's fatal assertions need a function returning void. After a failed
    // parse the code below still runs.
    EXPECT_TRUE(kelvornfx::ParseFibexFile(path.c_str(), parsed->parser, parsed->status, parsed->report));
    parsed->context = std::make_unique<kelvornfx::ToTransferContextX12>(parsed->status, parsed->report, policies,
                                                                        database, parsed->parser.Document().get());
    return parsed;
}

}  // namespace fibextest

namespace fibextest {

// A source file opened through the public database calls, with its cache in
// the test's folder; objects are found by name and read by property.
class PublicDatabase {
public:
    // The cache folder has to be set before the open. A failed open is not asserted here; the
    // caller checks OpenStatus().
    PublicDatabase(const std::string& source, const std::string& cacheDir) {
        SetDatabaseCacheDir(cacheDir.c_str());
        keltest::writeFile(cacheDir + "/.keep", "");
        dbaOpenDatabase(0, source.c_str(), &database_, &status_);
    }
    ~PublicDatabase() {
        cEnsStatus closed;
        // Skipped when the open gave no database. The cache folder is reset after the close, not
        // before it.
        if (database_) dbaCloseDatabase(0, database_, 1, &closed);
        SetDatabaseCacheDir(nullptr);
    }
    // A copy would close the same database a second time.
    PublicDatabase(const PublicDatabase&) = delete;
    PublicDatabase& operator=(const PublicDatabase&) = delete;

    int32_t OpenStatus() const { return status_.GetCode(); }
    tDbObjectRef Database() const { return database_; }
    // The object of that class and name under `parent` (0 when missing).
    tDbObjectRef Find(tDbObjectRef parent, uint32_t objectClass, const char* name) const {
        // A local status, so that a failed lookup does not overwrite the one OpenStatus() returns.
        cEnsStatus status;
        tDbObjectRef found = 0;
        dbaFindObject(parent, objectClass, name, &found, &status);
        return status.IsFatal() ? 0 : found;
    }
    template <class T>
    T Get(tDbObjectRef object, uint32_t property) const {
        // T must have the size of the property, since sizeof value is passed along. Starting from
        // T{} gives a defined value even if the call fails and writes nothing.
        T value{};
        cEnsStatus status;
        dbaGetProperty(object, property, sizeof value, &value, &status);
        EXPECT_FALSE(status.IsFatal()) << std::hex << property << " " << status.GetCode();
        return value;
    }

private:
    cEnsStatus status_;
    tDbObjectRef database_ = 0;
};

}  // namespace fibextest
