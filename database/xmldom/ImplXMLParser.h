#pragma once
// What the XML readers use: register the namespace prefixes they look for,
// parse one file, take the document.
#include <memory>

#include "database/xmldom/cXmlDocument.h"
#include "database/xmldom/cXmlParser.h"

namespace kelvorndb::xmlparse {

class ImplXMLParser {
public:
    ImplXMLParser() = default;
    virtual ~ImplXMLParser() = default;
    ImplXMLParser(const ImplXMLParser&) = delete;
    ImplXMLParser& operator=(const ImplXMLParser&) = delete;

    // Names in `uri` come out with `prefix` (register before ParseFile).
    virtual void RegisterNamespace(const char* uri, const char* prefix);
    // Parses the file; on success the document becomes available. A file
    // that cannot be opened or is not well-formed leaves it as it was.
    virtual void ParseFile(const char* path);
    // The parsed document; empty when no parse succeeded.
    virtual std::shared_ptr<cXmlDocument> GetDocument() const { return document_; }

private:
    cXmlParser parser_;
    std::shared_ptr<cXmlDocument> document_;
};

}  // namespace kelvorndb::xmlparse
