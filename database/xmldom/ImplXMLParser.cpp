/*
 * Wraps one XML parser and keeps the document of its last successful parse; a failed parse leaves
 * document_ unchanged.
 */
#include "database/xmldom/ImplXMLParser.h"

namespace kelvorndb::xmlparse {

void ImplXMLParser::RegisterNamespace(const char* uri, const char* prefix) {
    if (parser_.Document()) parser_.Document()->RegisterNamespace(uri, prefix);
}

void ImplXMLParser::ParseFile(const char* path) {
    if (parser_.ParseFile(path) == cXmlParser::ParseOutcome::Parsed) document_ = parser_.Document();
}

}  // namespace kelvorndb::xmlparse
