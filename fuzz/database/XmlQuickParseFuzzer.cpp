// The XML reader's quick parse of a file read whole (by its own scanner,
// or through Expat with white space between tags cut and element names
// shortened; names resolved without Expat's namespace processing) against
// the plain parse of the same bytes with namespace processing: both give
// the same tree (names, attributes, texts, positions) or the same error
// position.
#include <expat.h>

#include <cstdint>
#include <string>

#include "database/xmldom/cXmlElement.h"
#include "database/xmldom/cXmlParser.h"
#include "support/FuzzSandbox.h"

namespace {

using kelvorndb::xmlparse::cXmlElement;
using kelvorndb::xmlparse::cXmlParser;

std::string g_source;

void describe(const cXmlElement* element, std::string& out, int depth) {
    for (const cXmlElement* child : element->GetChildren()) {
        out += std::to_string(depth) + " " + child->GetName() + " @" + std::to_string(child->GetLine()) + ":" +
               std::to_string(child->GetColumn());
        for (const auto& attribute : child->GetAttributes())
            out += std::string(" ") + attribute.name + "=" + attribute.value;
        out += " [" + std::string(child->GetText()) + "]\n";
        describe(child, out, depth + 1);
    }
}

// The tree, or the error position.
std::string outcome(cXmlParser& parser, bool parsed) {
    std::string out;
    if (parsed) {
        describe(parser.Document().get(), out, 0);
        return out;
    }
    return "error at " + std::to_string(XML_GetCurrentLineNumber(parser.GetExpatParser())) + ":" +
           std::to_string(XML_GetCurrentColumnNumber(parser.GetExpatParser()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kelfuzz::EnterSandbox(argc, argv);
    g_source = kelfuzz::Root() + "/input/fuzz.xml";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    kelfuzz::WriteFile(g_source, data, size);
    cXmlParser quick;
    cXmlParser plain;
    if (!quick.IsUsable() || !plain.IsUsable()) return 0;
    for (cXmlParser* parser : {&quick, &plain}) parser->Document()->RegisterNamespace("http://www.asam.net/xml/fbx", "fx");
    const cXmlParser::ParseOutcome read = quick.ParseFile(g_source.c_str());
    if (read == cXmlParser::ParseOutcome::NotOpened || read == cXmlParser::ParseOutcome::NoMemory) return 0;
    const char* bytes = reinterpret_cast<const char*>(data);
    const bool parsed = (size == 0 || plain.ParseBlock(bytes, static_cast<int>(size), false)) &&
                        plain.ParseBlock(nullptr, 0, true);
    const std::string a = outcome(quick, read == cXmlParser::ParseOutcome::Parsed);
    const std::string b = outcome(plain, parsed);
    if (a != b) kelfuzz::Fail("the quick parse differs from the plain one:\n%s\n-- plain --\n%s", a.c_str(), b.c_str());
    return 0;
}
