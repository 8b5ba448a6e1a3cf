/*
 * Gives the tests one call from XML text to a parsed tree, with namespaces registered before the
 * parse and a null result when it fails.
 */
#pragma once
#include <memory>
#include <string>

#include "database/xmldom/ImplXMLParser.h"
#include "support/TestSupport.h"

// Parses a document written into a temporary folder.
inline std::shared_ptr<kelvorndb::xmlparse::cXmlDocument> parseText(
    const std::string& xml,
    std::initializer_list<std::pair<const char*, const char*>> namespaces = {}) {
    keltest::TempDir dir;
    std::string path = dir.file("doc.xml");
    keltest::writeFile(path, xml);
    kelvorndb::xmlparse::ImplXMLParser parser;
    for (auto& ns : namespaces) parser.RegisterNamespace(ns.first, ns.second);
    parser.ParseFile(path.c_str());
    // The tree outlives the parser and the folder.
    return parser.GetDocument();
}
