#pragma once
// Builds a cXmlDocument from Expat's callbacks.
#include <deque>
#include <memory>
#include <vector>

#include <expat.h>

#include "database/xmldom/PlainNames.h"
#include "database/xmldom/QuickScanner.h"
#include "database/xmldom/TagWhiteSpace.h"
#include "database/xmldom/cXmlDocument.h"
#include "database/xmldom/cXmlString.h"

namespace kelvorndb::xmlparse {

// One open element while parsing: its text so far and the element (null
// when the element was dropped for want of memory).
class cXmlParserContextStackData : public cXmlString {
public:
    explicit cXmlParserContextStackData(cXmlElement* element) : cXmlString(32), element_(element) {}
    cXmlElement* Element() const { return element_; }
    // Makes the entry stand for a newly opened element, keeping its buffer.
    void Reuse(cXmlElement* element) {
        Clear();
        element_ = element;
    }

private:
    cXmlElement* element_;
};

class cXmlParserContextStack {
public:
    bool Push(cXmlElement* element);
    void Pop();
    bool Empty() const { return depth_ == 0; }
    void Clear() { depth_ = 0; }
    cXmlParserContextStackData& Top() { return entries_[depth_ - 1]; }
    std::size_t Depth() const { return depth_; }

private:
    // Entries above the depth are kept for their buffers.
    std::deque<cXmlParserContextStackData> entries_;
    std::size_t depth_ = 0;
};

class cXmlParser : private QuickScanner::Handler {
public:
    cXmlParser();
    ~cXmlParser() override;
    cXmlParser(const cXmlParser&) = delete;
    cXmlParser& operator=(const cXmlParser&) = delete;

    // The document being built (namespaces may be registered before parsing).
    const std::shared_ptr<cXmlDocument>& Document() const { return document_; }
    bool IsUsable() const { return parser_ != nullptr && document_ != nullptr; }
    // The Expat handle, for the current line and column after an error.
    XML_Parser GetExpatParser() const { return parser_; }
    // Feeds one block; `last` ends the input. False when Expat reports an error.
    bool ParseBlock(const char* data, int length, bool last);

    enum class ParseOutcome { Parsed, NotOpened, NoMemory, SyntaxError };
    // Reads the file into Expat's buffer block by block and parses it. The
    // first parse of a UTF-8 file read whole goes quicker: by QuickScanner
    // when the file is plain enough, else through Expat without the white
    // space between tags and with short element names (TagWhiteSpace,
    // TagNames); both without namespace processing (PlainNames). On mixed
    // content (Expat's way), a syntax error or a name that needs namespace
    // processing the file is parsed again as it is, so the tree and the
    // error position are the input's own.
    ParseOutcome ParseFile(const char* path);

private:
    void CreateExpatParser(bool namespaces);
    // A new Expat parser and an empty tree (namespace registrations kept).
    bool Restart(bool namespaces);
    // `quick`: the whole file cut and parsed without namespace processing,
    // *quickTaken set when it could be (else nothing is parsed).
    ParseOutcome ParseFileOnce(const char* path, bool quick, bool* quickTaken = nullptr);
    // The file read whole and parsed by QuickScanner: Parsed, NotOpened, or
    // NoMemory when the file must go through Expat.
    ParseOutcome ScanFile(const char* path);
    // Stops the quick parse (mixed content, a name that needs namespace
    // processing): the file is parsed again as it is.
    void ParseAgainAsItIs();

    // QuickScanner's events.
    void Start(const char* name, const char** attributes, std::uint64_t offset) override;
    void End() override;
    void Text(const char* text, std::size_t length) override;
    void Space(char* text, std::size_t length) override;
    bool Stopped() const override { return stopped_; }

    static void XMLCALL OnStartElement(void* user, const XML_Char* name, const XML_Char** attributes);
    static void XMLCALL OnEndElement(void* user, const XML_Char* name);
    static void XMLCALL OnCharacterData(void* user, const XML_Char* text, int length);
    static void XMLCALL OnStartNamespace(void* user, const XML_Char* prefix, const XML_Char* uri);
    static void XMLCALL OnEndNamespace(void* user, const XML_Char* prefix);
    static void XMLCALL OnXmlDeclaration(void* user, const XML_Char* version, const XML_Char* encoding,
                                         int standalone);

    // Notes the first input bytes and scans the block for positions.
    void TakeInput(const char* data, std::size_t length);
    // At the first element: input that is not UTF-8 takes Expat's positions.
    void ChoosePositionSource();
    void StartElement(const char* name, const char** attributes);
    // The translated name of an element name in the cut input (an alias or
    // a name kept as written); null as PlainNames::Element.
    const char* TranslateCutName(const char* name);
    void EndElement();

    XML_Parser parser_ = nullptr;
    cXmlParserContextStack stack_;
    std::shared_ptr<cXmlDocument> document_;
    unsigned char head_[2] = {0, 0};
    std::size_t headLength_ = 0;
    bool declaredOtherEncoding_ = false;
    bool positionSourceChosen_ = false;
    // The white space cut out of the input being parsed.
    TagWhiteSpace cut_;
    bool inputCut_ = false;
    // Per alias of the cut input: its translation, while the declarations stay.
    struct AliasTranslation {
        std::uint64_t generation = 0;
        const char* translated = nullptr;
    };
    std::vector<AliasTranslation> aliasTranslations_;
    // Expat's namespace processing on (else PlainNames resolves the names).
    bool namespaces_ = true;
    PlainNames plainNames_;
    // A parse has begun (only the first file parse may go the quick way).
    bool used_ = false;
    // QuickScanner is parsing: the offset of the element it starts.
    bool scanning_ = false;
    std::uint64_t scanOffset_ = 0;
    // The quick parse was stopped.
    bool stopped_ = false;
};

}  // namespace kelvorndb::xmlparse
