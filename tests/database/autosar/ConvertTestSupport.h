#pragma once
// Helpers of the conversion tests: schema-3 documents assembled from
// element texts, a database accessor that records what it is asked to
// write, and a fixture that runs the convert driver into a fresh database.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ArxmlTestSupport.h"
#include "database/autosar/ConvertDriver.h"
#include "database/autosar/ImportConfiguration.h"
#include "database/autosar/cARElementAccessor.h"
#include "database/autosar/cShortNameResolver.h"
#include "database/autosar/cVornDatabaseAccessor.h"
#include "database/objects/ModelFixture.h"

namespace arxmltest {

inline constexpr const char* kSchema3 = "http://autosar.org/3.2.3";

// A release 3 document with one package "P" holding `elements`: an element
// with SHORT-NAME N in it is found at "/P/N".
inline std::string ar3Package(const std::string& elements) {
    return document("<TOP-LEVEL-PACKAGES><AR-PACKAGE><SHORT-NAME>P</SHORT-NAME><ELEMENTS>" + elements +
                        "</ELEMENTS></AR-PACKAGE></TOP-LEVEL-PACKAGES>",
                    kSchema3);
}

inline std::string tag(const std::string& name, const std::string& body) {
    return "<" + name + ">" + body + "</" + name + ">";
}
inline std::string named(const std::string& name, const std::string& shortName, const std::string& body = "") {
    return tag(name, tag("SHORT-NAME", shortName) + body);
}
inline std::string ref(const std::string& name, const std::string& dest, const std::string& path) {
    return "<" + name + " DEST=\"" + dest + "\">" + path + "</" + name + ">";
}
// A release 4 document with one package "P" holding `elements`.
inline std::string ar4Package(const std::string& elements) {
    return document("<AR-PACKAGES><AR-PACKAGE><SHORT-NAME>P</SHORT-NAME><ELEMENTS>" + elements +
                    "</ELEMENTS></AR-PACKAGE></AR-PACKAGES>");
}

// A SYSTEM whose FIBEX-ELEMENT-REFS are (DEST, path) pairs.
inline std::string systemOf(const std::vector<std::pair<std::string, std::string>>& refs) {
    std::string body;
    for (const auto& [dest, path] : refs) body += ref("FIBEX-ELEMENT-REF", dest, path);
    return named("SYSTEM", "Sys", tag("FIBEX-ELEMENT-REFS", body));
}

// What the recording accessor was asked to do.
struct Created {
    uint32_t type;
    std::string name;
    uint32_t parentType;
    kelvornar::ImportObjectId parent;
    kelvornar::ImportObjectId row;
};

class RecordingDatabase : public kelvornar::iDestinationDatabase {
public:
    void createObject(uint32_t type, const char* name, uint32_t parentType, kelvornar::ImportObjectId parentRow,
                      kelvornar::ImportObjectId* row) override {
        *row = next++;
        created.push_back({type, name ? name : "", parentType, parentRow, *row});
    }
    void link(uint32_t, kelvornar::ImportObjectId, uint32_t, kelvornar::ImportObjectId) override {}
    void setProperty(kelvornar::ImportObjectId row, uint32_t id, const void* value, uint64_t size) override {
        properties[{row, id}] = std::string(static_cast<const char*>(value), size);
    }
    uint16_t convertStartBit(bool, int32_t startBit, int32_t) const override {
        return static_cast<uint16_t>(startBit);
    }
    kelvornar::ImportObjectId createCluster(const char*) override { return next++; }

    // The double stored under (row, id); NaN when none was.
    double number(kelvornar::ImportObjectId row, uint32_t id) const {
        const auto found = properties.find({row, id});
        double value = std::nan("");
        if (found != properties.end() && found->second.size() == sizeof value)
            std::memcpy(&value, found->second.data(), sizeof value);
        return value;
    }
    bool has(kelvornar::ImportObjectId row, uint32_t id) const { return properties.count({row, id}) != 0; }

    kelvornar::ImportObjectId next = 100;
    std::vector<Created> created;
    std::map<std::pair<kelvornar::ImportObjectId, uint32_t>, std::string> properties;
};

// The shared objects of one conversion over a parsed text.
struct ConversionParts {
    // `status` receives the resolver's warnings (as in an import, where it
    // is the conversion's status word).
    explicit ConversionParts(const keltest::TempDir& dir, const std::string& text, cEnsStatus* status = nullptr)
        : ConversionParts(parseText(dir, text), status) {}
    explicit ConversionParts(Parsed parsedFiles, cEnsStatus* status = nullptr)
        : parsed(std::move(parsedFiles)),
          resolver(std::make_shared<kelvornar::cShortNameResolver>(
              parsed.root(), parsed.report, kelvornar::cShortNameResolver::kMaxPathBytes, status)),
          accessor(std::make_shared<kelvornar::cARElementAccessor>(parsed.report)),
          configuration(std::make_shared<kelvornar::ImportConfiguration>(nullptr)) {}

    const kelvornar::iElement* find(const std::string& path) const { return resolver->Find(path); }
    bool logged(const std::string& text) const {
        return std::any_of(parsed.report->lines.begin(), parsed.report->lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    Parsed parsed;
    std::shared_ptr<kelvornar::cShortNameResolver> resolver;
    std::shared_ptr<kelvornar::cARElementAccessor> accessor;
    std::shared_ptr<kelvornar::ImportConfiguration> configuration;
};

// The default configuration with unmapped signals switched on.
class UnmappedSignalsConfiguration final : public kelvornar::iImportConfiguration {
public:
    bool importUnmappedSignals() const override { return true; }
    uint32_t getFileSetPolicy() const override { return 1; }
    char getDecimalSeparator() const override { return '.'; }
    char getForeignSeparator() const override { return ','; }
};

// Runs the convert driver on a document into the fixture's database.
class ConvertFixture : public modeltest::ModelTest {
protected:
    int32_t convert(const std::string& text, bool unmappedSignals = false) {
        return runConversion(std::make_unique<ConversionParts>(dir_, text, &status_), unmappedSignals);
    }
    // The files `path` names under the file-set policy (0: every file of its folder).
    int32_t convertFiles(const std::string& path, unsigned policy) {
        return runConversion(std::make_unique<ConversionParts>(parseFile(path, policy), &status_), false);
    }
    int32_t runConversion(std::unique_ptr<ConversionParts> parts, bool unmappedSignals) {
        parts_ = std::move(parts);
        status_ = cEnsStatus();
        const auto database = std::make_shared<kelvornar::cVornDatabaseAccessor>(&db_, &status_);
        std::shared_ptr<kelvornar::iImportConfiguration> configuration = parts_->configuration;
        if (unmappedSignals) configuration = std::make_shared<UnmappedSignalsConfiguration>();
        kelvornar::runConverter(parts_->parsed.parser, parts_->accessor, configuration, parts_->parsed.report,
                                database, parts_->resolver, parts_->parsed.pool, status_);
        return status_.GetCode();
    }
    bool logged(const std::string& text) const { return parts_->logged(text); }
    const std::vector<std::string>& lines() const { return parts_->parsed.report->lines; }

    keltest::TempDir dir_;
    std::unique_ptr<ConversionParts> parts_;
    cEnsStatus status_;
};

}  // namespace arxmltest
