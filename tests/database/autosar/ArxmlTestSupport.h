#pragma once
// Helpers of the AUTOSAR reader tests: a report that keeps its lines, and
// parsing texts or fixture files into a tree.
#include <memory>
#include <string>
#include <vector>

#include "database/autosar/exParser.h"
#include "database/autosar/iReport.h"
#include "support/SharedData.h"
#include "support/TestSupport.h"

namespace arxmltest {

class LineReport : public kelvornar::iReport {
public:
    void WriteLine(std::string_view text) override { lines.emplace_back(text); }
    void WriteEmptyLine() override { lines.emplace_back(); }
    std::vector<std::string> lines;
};

inline std::string fixture(const std::string& name) {
    return std::string(KEL_SOURCE_DIR) + "/tests/database/autosar/fixtures/" + name;
}

inline std::string corpus(const std::string& name) { return std::string(KEL_SHARED_DIR) + "/corpus/arxml/" + name; }

// A document element with the release 4 namespace around `body`.
inline std::string document(const std::string& body, const std::string& xmlns = "http://autosar.org/schema/r4.0") {
    return "<?xml version=\"1.0\"?>\n<AUTOSAR xmlns=\"" + xmlns + "\">" + body + "</AUTOSAR>\n";
}

// A parse with its report and pool kept alive.
struct Parsed {
    std::shared_ptr<LineReport> report = std::make_shared<LineReport>();
    std::shared_ptr<kelvornar::exStringPool> pool = std::make_shared<kelvornar::exStringPool>();
    std::shared_ptr<kelvornar::exParser> parser;

    const kelvornar::iElement& root() const { return *parser->getRoot(); }
    // The document element of the first file.
    const kelvornar::iElement& autosar() const { return *root().getChild("AUTOSAR"); }
};

inline Parsed parseFile(const std::string& path, unsigned policy = 1) {
    Parsed parsed;
    parsed.parser = std::make_shared<kelvornar::exParser>(path, policy, parsed.report, parsed.pool);
    return parsed;
}

inline Parsed parseText(const keltest::TempDir& dir, const std::string& text, const std::string& name = "doc.arxml") {
    keltest::writeFile(dir.file(name), text);
    return parseFile(dir.file(name));
}

}  // namespace arxmltest
