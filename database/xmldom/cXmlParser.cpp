#include "database/xmldom/cXmlParser.h"

#include <new>
#include <strings.h>

#include "database/xmldom/HugePageBlocks.h"
#include "database/xmldom/cReadOnlyFile.h"
#include "database/xmldom/TagWhiteSpace.h"

namespace kelvorndb::xmlparse {

namespace {
constexpr std::size_t kReadBlockSize = 8192;
// Files up to this size go to Expat in one final block: Expat then skips
// its per-byte line and column count, which it keeps up to the end of
// every block that is not the last.
constexpr std::uint64_t kWholeFileLimit = 256u << 20;
}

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
    CreateExpatParser(true);
}

void cXmlParser::CreateExpatParser(bool namespaces) {
    namespaces_ = namespaces;
    parser_ = namespaces ? XML_ParserCreateNS(nullptr, ':') : XML_ParserCreate(nullptr);
    if (!parser_) return;
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &OnStartElement, &OnEndElement);
    XML_SetCharacterDataHandler(parser_, &OnCharacterData);
    if (namespaces) XML_SetNamespaceDeclHandler(parser_, &OnStartNamespace, &OnEndNamespace);
    XML_SetXmlDeclHandler(parser_, &OnXmlDeclaration);
}

bool cXmlParser::Restart(bool namespaces) {
    if (parser_) XML_ParserFree(parser_);
    parser_ = nullptr;
    document_->ResetTree();
    stack_.Clear();
    if (!stack_.Push(document_.get())) return false;
    headLength_ = 0;
    declaredOtherEncoding_ = false;
    positionSourceChosen_ = false;
    inputCut_ = false;
    cut_.Clear();
    aliasTranslations_.clear();
    plainNames_.Clear();
    CreateExpatParser(namespaces);
    return parser_ != nullptr;
}

cXmlParser::~cXmlParser() {
    if (parser_) XML_ParserFree(parser_);
}

bool cXmlParser::ParseBlock(const char* data, int length, bool last) {
    if (!IsUsable()) return false;
    used_ = true;
    if (data && length > 0) TakeInput(data, static_cast<std::size_t>(length));
    return XML_Parse(parser_, data, length, last ? 1 : 0) == XML_STATUS_OK;
}

cXmlParser::ParseOutcome cXmlParser::ParseFile(const char* path) {
    if (!IsUsable()) return ParseOutcome::NoMemory;
    if (used_) return ParseFileOnce(path, false);
    used_ = true;
    // First the quick ways; on mixed content, a syntax error (whose position
    // must be the input's own) or a name that needs namespace processing,
    // the input is parsed again as it is.
    if (!Restart(false)) return ParseOutcome::NoMemory;
    const ParseOutcome scanned = ScanFile(path);
    if (scanned == ParseOutcome::Parsed || scanned == ParseOutcome::NotOpened) {
        plainNames_.Clear();
        return scanned;
    }
    if (!Restart(false)) return ParseOutcome::NoMemory;
    bool quick = false;
    const ParseOutcome outcome = ParseFileOnce(path, true, &quick);
    if (outcome == ParseOutcome::NotOpened || (quick && outcome != ParseOutcome::SyntaxError)) {
        inputCut_ = false;
        cut_.Clear();
        aliasTranslations_.clear();
        plainNames_.Clear();
        return outcome;
    }
    if (!Restart(true)) return ParseOutcome::NoMemory;
    return ParseFileOnce(path, false);
}

cXmlParser::ParseOutcome cXmlParser::ParseFileOnce(const char* path, bool quick, bool* quickTaken) {
    if (!IsUsable()) return ParseOutcome::NoMemory;
    cReadOnlyFile file;
    if (!file.Open(path)) return ParseOutcome::NotOpened;
    const bool whole = file.GetSize() < kWholeFileLimit;
    // A quick parse not taken returns with *quickTaken false, whatever the outcome.
    if (quick && !whole) return ParseOutcome::NoMemory;
    // One byte more than the size, so that a file read whole ends in the
    // same block; a file that grew goes on in small blocks.
    std::size_t want = whole ? static_cast<std::size_t>(file.GetSize()) + 1 : kReadBlockSize;
    while (true) {
        void* block = XML_GetBuffer(parser_, static_cast<int>(want));
        if (!block) return ParseOutcome::NoMemory;
        std::size_t n = file.Read(block, want);
        const bool last = n < want;
        TakeInput(static_cast<const char*>(block), n);
        if (quick) {
            if (!last || !cut_.Find(static_cast<const char*>(block), n)) return ParseOutcome::NoMemory;
            n = cut_.Remove(static_cast<char*>(block), n);
            inputCut_ = true;
            *quickTaken = true;
            quick = false;
        }
        if (XML_ParseBuffer(parser_, static_cast<int>(n), last) != XML_STATUS_OK) return ParseOutcome::SyntaxError;
        if (last) return ParseOutcome::Parsed;
        want = kReadBlockSize;
    }
}

cXmlParser::ParseOutcome cXmlParser::ScanFile(const char* path) {
    cReadOnlyFile file;
    if (!file.Open(path)) return ParseOutcome::NotOpened;
    if (file.GetSize() >= kWholeFileLimit) return ParseOutcome::NoMemory;
    const auto size = static_cast<std::size_t>(file.GetSize());
    document_->ExpectInput(size);
    // Straight from the system, a large file on huge pages: a first import
    // then takes two page faults for a 4 MiB file instead of a thousand.
    struct Buffer {
        std::size_t bytes;
        char* data = nullptr;
        ~Buffer() {
            if (data) hugePageBlocks()->deallocate(data, bytes);
        }
    } buffer{size + 1 + QuickScanner::kPadding};
    try {
        buffer.data = static_cast<char*>(hugePageBlocks()->allocate(buffer.bytes));
    } catch (const std::bad_alloc&) {
        return ParseOutcome::NoMemory;
    }
    char* const data = buffer.data;
    // A file that grew since its size was taken goes through Expat.
    const std::size_t n = file.Read(data, size + 1);
    if (n > size) return ParseOutcome::NoMemory;
    TakeInput(data, n);
    QuickScanner scanner;
    scanning_ = true;
    stopped_ = false;
    const bool parsed = scanner.Parse(data, n, *this);
    scanning_ = false;
    return parsed && !stopped_ ? ParseOutcome::Parsed : ParseOutcome::NoMemory;
}

void cXmlParser::Start(const char* name, const char** attributes, std::uint64_t offset) {
    scanOffset_ = offset;
    try {
        StartElement(name, attributes);
    } catch (...) {
        stopped_ = true;
    }
}

void cXmlParser::End() {
    try {
        EndElement();
    } catch (...) {
        stopped_ = true;
    }
}

void cXmlParser::Text(const char* text, std::size_t length) {
    if (!stack_.Empty() && length > 0) stack_.Top().AppendTrimmingStart(text, length);
}

void cXmlParser::Space(char* text, std::size_t length) {
    // Leading white space is left out of a text anyway.
    if (stack_.Empty()) return;
    cXmlParserContextStackData& top = stack_.Top();
    if (top.Length() > 0) top.Append(text, QuickScanner::NormalizeLineEnds(text, length));
}

void cXmlParser::TakeInput(const char* data, std::size_t length) {
    for (std::size_t i = 0; headLength_ < sizeof head_ && i < length; ++i)
        head_[headLength_++] = static_cast<unsigned char>(data[i]);
    SourcePositions& positions = document_->Positions();
    if (!positions.IsRecorded()) positions.Scan(data, length);
}

void cXmlParser::ChoosePositionSource() {
    positionSourceChosen_ = true;
    // A byte-order mark or a zero byte among the first two: UTF-16.
    const bool utf16 = headLength_ == sizeof head_ &&
                       ((head_[0] == 0xFE && head_[1] == 0xFF) || (head_[0] == 0xFF && head_[1] == 0xFE) ||
                        head_[0] == 0 || head_[1] == 0);
    if (utf16 || declaredOtherEncoding_) document_->Positions().UseRecorded();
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
    // Leading white space goes at the end of the element anyway: the white
    // space between children is never copied.
    self->stack_.Top().AppendTrimmingStart(text, static_cast<std::size_t>(length));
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

void XMLCALL cXmlParser::OnXmlDeclaration(void* user, const XML_Char*, const XML_Char* encoding, int) {
    if (encoding && strcasecmp(encoding, "UTF-8") != 0 && strcasecmp(encoding, "US-ASCII") != 0)
        static_cast<cXmlParser*>(user)->declaredOtherEncoding_ = true;
}

void cXmlParser::ParseAgainAsItIs() {
    stopped_ = true;
    if (!scanning_) XML_StopParser(parser_, XML_FALSE);
}

void cXmlParser::StartElement(const char* name, const char** attributes) {
    if (!namespaces_ && !plainNames_.Declare(*document_, attributes, stack_.Depth() + 1)) return ParseAgainAsItIs();
    cXmlElement* parent = stack_.Empty() ? nullptr : stack_.Top().Element();
    cXmlElement* element = nullptr;
    if (parent) {
        const char* translated = namespaces_ ? document_->TranslateName(name)
                                 : inputCut_ ? TranslateCutName(name)
                                             : plainNames_.Element(*document_, name);
        if (!translated && !namespaces_) return ParseAgainAsItIs();
        if (translated) {
            if (!positionSourceChosen_) ChoosePositionSource();
            auto offset = scanning_ ? scanOffset_ : static_cast<std::uint64_t>(XML_GetCurrentByteIndex(parser_));
            if (inputCut_) offset = cut_.OriginalOffset(offset);
            SourcePositions& positions = document_->Positions();
            if (positions.IsRecorded())
                positions.Record(offset, XML_GetCurrentLineNumber(parser_), XML_GetCurrentColumnNumber(parser_));
            element = document_->NewElement(parent, translated, offset);
            if (element && !parent->AppendChild(element, document_->Arena())) element = nullptr;
        }
    }
    if (!stack_.Push(element)) {
        // Without a context entry the end tag would pop the parent's; stop.
        ParseAgainAsItIs();
        return;
    }
    if (!element || !attributes) return;
    for (std::size_t i = 0; attributes[i] && attributes[i + 1]; i += 2) {
        if (namespaces_) {
            const char* attributeName = document_->TranslateName(attributes[i]);
            const char* attributeValue = document_->TranslateValue(attributes[i + 1]);
            if (attributeName && attributeValue)
                element->AddInternedAttribute(attributeName, attributeValue, document_->Arena());
            continue;
        }
        if (PlainNames::IsDeclaration(attributes[i])) continue;
        const char* attributeName = plainNames_.Attribute(*document_, attributes[i]);
        const char* attributeValue = attributeName ? document_->TranslateValue(attributes[i + 1]) : nullptr;
        // Two names of one namespace name: namespace processing refuses the element.
        if (!attributeValue || !element->AddInternedAttribute(attributeName, attributeValue, document_->Arena()))
            return ParseAgainAsItIs();
    }
}

const char* cXmlParser::TranslateCutName(const char* name) {
    const TagNames& names = cut_.Names();
    const std::size_t number = names.AliasNumber(name);
    if (number == TagNames::kNoAlias) return plainNames_.Element(*document_, name);
    if (aliasTranslations_.size() != names.AliasCount()) aliasTranslations_.assign(names.AliasCount(), {});
    AliasTranslation& known = aliasTranslations_[number];
    if (known.translated && known.generation == plainNames_.Generation()) return known.translated;
    const char* translated = plainNames_.Element(*document_, names.NameOfAlias(number));
    if (translated) known = {plainNames_.Generation(), translated};
    return translated;
}

void cXmlParser::EndElement() {
    if (stack_.Depth() <= 1) return;
    if (!namespaces_) plainNames_.End(*document_, stack_.Depth());
    cXmlParserContextStackData& top = stack_.Top();
    if (cXmlElement* element = top.Element()) {
        top.TrimEnd();
        top.TrimStart();
        // An empty text, or one dropped for want of memory, leaves the element without text.
        if (top.Length() > 0) {
            // Text beside children: the white space cut between them belonged to it.
            if (inputCut_ && element->GetChildCount() > 0) ParseAgainAsItIs();
            element->SetText(document_->CopyText({top.Data(), top.Length()}));
        }
    }
    stack_.Pop();
}

}  // namespace kelvorndb::xmlparse
