#pragma once
// Parses the file set of one AUTOSAR import with Expat (no namespace
// processing: names stay as written, "xmlns" is an attribute) into one tree.
// The document element of each file, which must be "AUTOSAR", becomes a
// child of a synthetic root, in file-list order. Every failure throws
// cExceptionBase with 0xBFF63081 after its report line.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "database/autosar/FileSet.h"
#include "database/autosar/exElement.h"
#include "database/autosar/exTree.h"
#include "database/autosar/exStringPool.h"
#include "database/autosar/iReport.h"

struct XML_ParserStruct;

namespace kelvornar {

class exParser {
public:
    // Elements nested deeper than this are refused as a parser error.
    static constexpr std::size_t kMaxDepth = 1024;

    // Parses at once, timed as "parse(filename, fileSetPolicy)".
    exParser(const std::string& path, unsigned fileSetPolicy, std::shared_ptr<iReport> report,
             std::shared_ptr<exStringPool> pool);
    virtual ~exParser() = default;
    exParser(const exParser&) = delete;
    exParser& operator=(const exParser&) = delete;

    // The root shares the ownership of the whole tree.
    std::shared_ptr<const exElement> getRoot() const { return {tree_, &tree_->root()}; }
    const FileList& getFiles() const { return files_; }

private:
    // One open element: where its children and its character data start in
    // the shared buffers of the open elements.
    struct exContextStackData {
        exElement* element;
        std::size_t firstChild;
        std::size_t textStart;
    };

    void parse(const std::string& path, unsigned policy);
    void collectFiles(const std::string& path, unsigned policy);
    void logFileList();
    void parseFile(const std::string& path);
    void resetExpat();
    [[noreturn]] void fail(const char* pattern, const std::string& path);

    static void onStartElement(void* user, const char* name, const char** attributes);
    static void onEndElement(void* user, const char* name);
    static void onCharacterData(void* user, const char* data, int length);
    void startElement(const char* name, const char** attributes);
    void endElement();
    // Hands the collected children over to the element, in arena storage.
    void closeChildren(const exContextStackData& open);
    void stopWith(std::exception_ptr failure);

    // Freed by a member, so a constructor that throws releases it too.
    std::unique_ptr<XML_ParserStruct, void (*)(XML_ParserStruct*)> expat_;
    std::vector<exContextStackData> stack_;
    // Children and character data of the open elements, innermost last.
    std::vector<const iElement*> openChildren_;
    std::string openText_;
    std::vector<exAttribute> attributes_;
    std::shared_ptr<exTree> tree_;
    FileList files_;
    uint32_t fileIndex_ = 0xFFFFFFFFu;
    bool rootSeen_ = false;
    bool wrongRoot_ = false;
    bool tooDeep_ = false;
    std::exception_ptr failure_;
    std::shared_ptr<iReport> report_;
    std::shared_ptr<exStringPool> pool_;
};

}  // namespace kelvornar
