#include "database/xmldom/cXmlParser.h"

#include <new>

namespace kelvorndb::xmlparse {

bool cXmlParserContextStack::Push(cXmlElement* element) {
    if (depth_ < entries_.size()) {
        entries_[depth_++].Reuse(element);
        return true;
    }
    try {
        entries_.emplace_back(element);
    } catch (const std::bad_alloc&) {
        return false;
    }
    ++depth_;
    return true;
}

void cXmlParserContextStack::Pop() {
    if (depth_ > 0) --depth_;
}

cXmlParser::cXmlParser() {
    document_ = std::shared_ptr<cXmlDocument>(new (std::nothrow) cXmlDocument());
    if (!document_ || !stack_.Push(document_.get())) {
        document_.reset();
        return;
    }
    parser_ = XML_ParserCreateNS(nullptr, ':');
    if (!parser_) return;
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &OnStartElement, &OnEndElement);
    XML_SetCharacterDataHandler(parser_, &OnCharacterData);
    XML_SetNamespaceDeclHandler(parser_, &OnStartNamespace, &OnEndNamespace);
}

cXmlParser::~cXmlParser() {
    if (parser_) XML_ParserFree(parser_);
}

bool cXmlParser::ParseBlock(const char* data, int length, bool last) {
    if (!IsUsable()) return false;
    return XML_Parse(parser_, data, length, last ? 1 : 0) == XML_STATUS_OK;
}

// Exceptions must not cross Expat's C frames; every handler catches them
// and drops what it was building.
void XMLCALL cXmlParser::OnStartElement(void* user, const XML_Char* name, const XML_Char** attributes) {
    try {
        static_cast<cXmlParser*>(user)->StartElement(name, attributes);
    } catch (...) {
    }
}

void XMLCALL cXmlParser::OnEndElement(void* user, const XML_Char*) {
    try {
        static_cast<cXmlParser*>(user)->EndElement();
    } catch (...) {
    }
}

void XMLCALL cXmlParser::OnCharacterData(void* user, const XML_Char* text, int length) {
    auto* self = static_cast<cXmlParser*>(user);
    if (self->stack_.Empty() || length <= 0) return;
    self->stack_.Top().Append(text, static_cast<std::size_t>(length));
}

void XMLCALL cXmlParser::OnStartNamespace(void* user, const XML_Char* prefix, const XML_Char* uri) {
    try {
        static_cast<cXmlParser*>(user)->document_->DeclarePrefix(prefix, uri);
    } catch (...) {
    }
}

void XMLCALL cXmlParser::OnEndNamespace(void* user, const XML_Char* prefix) {
    try {
        static_cast<cXmlParser*>(user)->document_->UndeclarePrefix(prefix);
    } catch (...) {
    }
}

void cXmlParser::StartElement(const char* name, const char** attributes) {
    cXmlElement* parent = stack_.Empty() ? nullptr : stack_.Top().Element();
    cXmlElement* element = nullptr;
    if (parent) {
        const char* translated = document_->TranslateName(name);
        if (translated) {
            element = document_->NewElement(parent, translated, XML_GetCurrentLineNumber(parser_),
                                            XML_GetCurrentColumnNumber(parser_));
            if (element && !parent->AppendChild(element, document_->Arena())) element = nullptr;
        }
    }
    if (!stack_.Push(element)) {
        // Without a context entry the end tag would pop the parent's; stop.
        XML_StopParser(parser_, XML_FALSE);
        return;
    }
    if (!element || !attributes) return;
    for (std::size_t i = 0; attributes[i] && attributes[i + 1]; i += 2) {
        const char* attributeName = document_->TranslateName(attributes[i]);
        const char* attributeValue = document_->TranslateValue(attributes[i + 1]);
        if (attributeName && attributeValue)
            element->AddInternedAttribute(attributeName, attributeValue, document_->Arena());
    }
}

void cXmlParser::EndElement() {
    if (stack_.Depth() <= 1) return;
    cXmlParserContextStackData& top = stack_.Top();
    if (cXmlElement* element = top.Element()) {
        top.TrimEnd();
        top.TrimStart();
        top.AppendNul();
        // A text dropped for want of memory leaves the element without text.
        const char* text = top.Length() > 0 ? document_->StringPool().Intern(top.Data()) : nullptr;
        element->SetText(text);
    }
    stack_.Pop();
}

}  // namespace kelvorndb::xmlparse
