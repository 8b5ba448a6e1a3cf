/*
 * Feeds a list of files to Expat in chunks and builds one element tree under a synthetic root.
 * Expat's callbacks lead to startElement and endElement, which work on a stack of open elements.
 * These share two buffers, openChildren_ and openText_, and each stack entry records where its own
 * part begins, so closing an element cuts off the tail and leaves the outer elements' part intact.
 * A problem met inside a callback is only recorded there; parseFile throws it later.
 */
#include "database/autosar/exParser.h"

#include <expat.h>

#include <cstring>
#include <new>

#include "database/autosar/ArxmlStatus.h"
#include "database/autosar/ReadOnlyFile.h"
#include "database/autosar/cStopWatch.h"
#include "kelvornStatus.h"

namespace kelvornar {

namespace {

constexpr const char* kTrimmed = " \t\n\r\f\v";

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kTrimmed);
    // A text of whitespace alone has no first character to keep and becomes empty. Otherwise, for
    // " a b\n", first is 1 and the last kept position is 3, so 3 + 1 - 1 = 3 characters remain: "a
    // b".
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kTrimmed) + 1 - first);
}

[[noreturn]] void throwUnreadable(int line) {
    throw nZOVURA000::cExceptionBase(kArxmlComponent, kFileArxmlParser, static_cast<uint32_t>(line), kelvornErrFileOpen);
}

}  // namespace

exParser::exParser(const std::string& path, unsigned fileSetPolicy, std::shared_ptr<iReport> report,
                   std::shared_ptr<exStringPool> pool)
    : expat_(XML_ParserCreate(nullptr), &XML_ParserFree),
      tree_(std::make_shared<exTree>()),
      report_(std::move(report)),
      pool_(std::move(pool)) {
    if (!expat_) throw std::bad_alloc();
    cStopWatch watch("parse(filename, fileSetPolicy)", report_);
    parse(path, fileSetPolicy);
    watch.stop();
}

void exParser::parse(const std::string& path, unsigned policy) {
    stack_.clear();
    openChildren_.clear();
    // The root's entry starts at 0 in both buffers and stays at the bottom of the stack through
    // all files.
    stack_.push_back({&tree_->root(), 0, 0});
    collectFiles(path, policy);
    for (std::size_t i = 0; i < files_.size(); ++i) {
        fileIndex_ = static_cast<uint32_t>(i);
        parseFile(files_[i]);
    }
    // The root is closed only after the last file, because its children are the document elements
    // gathered from every file.
    closeChildren(stack_.front());
}

void exParser::closeChildren(const exContextStackData& open) {
    // The copy has to be made before the resize drops the tail. With openChildren_ holding A, B, C
    // and firstChild 1, the element receives B and C, while A stays for an outer element.
    const ChildList children(openChildren_);
    open.element->setChildren(tree_->copyChildren(children.subspan(open.firstChild)));
    openChildren_.resize(open.firstChild);
}

void exParser::collectFiles(const std::string& path, unsigned policy) {
    if (path.empty()) throwUnreadable(__LINE__);
    BuildFileSet(path, files_, policy);
    logFileList();
    if (files_.empty()) throwUnreadable(__LINE__);
}

void exParser::logFileList() {
    report_->WriteLine("List of ARXML Files");
    // The printed number is the same index that the elements of this file carry as their file
    // index.
    for (std::size_t i = 0; i < files_.size(); ++i) report_->WriteFormatted("file[%1%]; \"%2%\"", {i, files_[i]});
    report_->WriteEmptyLine();
}

void exParser::fail(const char* pattern, const std::string& path) {
    report_->WriteFormatted(pattern, {path});
    throwUnreadable(__LINE__);
}

void exParser::resetExpat() {
    // A reset also clears the user data and the handlers, so they are set again for each file.
    XML_ParserReset(expat_.get(), nullptr);
    XML_SetUserData(expat_.get(), this);
    XML_SetElementHandler(expat_.get(), &exParser::onStartElement, &exParser::onEndElement);
    XML_SetCharacterDataHandler(expat_.get(), &exParser::onCharacterData);
    rootSeen_ = false;
    wrongRoot_ = false;
    tooDeep_ = false;
    failure_ = nullptr;
}

void exParser::parseFile(const std::string& path) {
    ReadOnlyFile file;
    if (!file.open(path)) fail("file \"%1%\": not found", path);
    resetExpat();
    // Only the root's entry (and the document elements it has) stays
    // between files.
    stack_.resize(1);
    openText_.clear();
    do {
        const std::string chunk = file.readChunk();
        // The final flag on the last chunk makes Expat reject a document that ends with elements
        // still open.
        const bool last = file.isAtEnd();
        const XML_Status result = XML_Parse(expat_.get(), chunk.data(), static_cast<int>(chunk.size()), last ? 1 : 0);
        // A stopped parser also returns an error, so the recorded causes are tested before the
        // general one; otherwise they would all be reported as a parser error.
        if (failure_) std::rethrow_exception(failure_);
        if (wrongRoot_) throwUnreadable(__LINE__);
        if (result != XML_STATUS_OK || tooDeep_) fail("file \"%1%\": parser error", path);
    } while (!file.isAtEnd());
    report_->WriteFormatted("read file \"%1%\": success", {path});
}

// Exceptions must not cross Expat's C frames: the handlers stop the parser
// and parseFile throws once XML_Parse has returned.
void exParser::stopWith(std::exception_ptr failure) {
    // Expat may still deliver a few callbacks after a stop, so a later failure must not replace
    // the first.
    if (!failure_) failure_ = std::move(failure);
    XML_StopParser(expat_.get(), XML_FALSE);
}

void exParser::onStartElement(void* user, const char* name, const char** attributes) {
    auto* self = static_cast<exParser*>(user);
    try {
        self->startElement(name, attributes);
    } catch (...) {
        self->stopWith(std::current_exception());
    }
}

void exParser::onEndElement(void* user, const char*) {
    auto* self = static_cast<exParser*>(user);
    try {
        self->endElement();
    } catch (...) {
        self->stopWith(std::current_exception());
    }
}

void exParser::onCharacterData(void* user, const char* data, int length) {
    auto* self = static_cast<exParser*>(user);
    if (self->stack_.empty() || length <= 0) return;
    try {
        self->openText_.append(data, static_cast<std::size_t>(length));
    } catch (...) {
        self->stopWith(std::current_exception());
    }
}

void exParser::startElement(const char* name, const char** attributes) {
    if (stack_.empty()) return;
    // Only the first element of each file is checked; resetExpat clears the flag between files.
    if (!rootSeen_) {
        if (std::strcmp(name, "AUTOSAR") != 0) {
            wrongRoot_ = true;
            XML_StopParser(expat_.get(), XML_FALSE);
            return;
        }
        rootSeen_ = true;
    }
    // The stack also counts the root's entry, so its size here equals the depth of the new
    // element: 1 for the document element, 1024 for the deepest one accepted.
    if (stack_.size() > kMaxDepth) {
        tooDeep_ = true;
        XML_StopParser(expat_.get(), XML_FALSE);
        return;
    }
    exElement* element =
        tree_->newElement(stack_.back().element, pool_->intern(name), fileIndex_,
                          XML_GetCurrentLineNumber(expat_.get()), XML_GetCurrentColumnNumber(expat_.get()));
    // The element joins its parent's part of the buffer before its own firstChild is taken; the
    // other order would make it its own child.
    openChildren_.push_back(element);
    stack_.push_back({element, openChildren_.size(), openText_.size()});
    // Expat refuses a repeated attribute name, so the names are distinct.
    attributes_.clear();
    // Expat passes names and values alternately and ends the array with a null pointer. Names go
    // to the shared pool, values into the tree's arena.
    for (std::size_t i = 0; attributes[i] && attributes[i + 1]; i += 2)
        attributes_.push_back({pool_->intern(attributes[i]), tree_->copyText(attributes[i + 1])});
    element->setAttributes(tree_->copyAttributes(attributes_));
}

void exParser::endElement() {
    if (stack_.size() <= 1) return;
    const exContextStackData& top = stack_.back();
    // Closed children have already cut their text away, so only the element's own text is left.
    // For <A>x<B>y</B>z</A>, B starts at 1 and takes "y", and A ends up with "xz".
    top.element->setText(tree_->copyText(trimmed(std::string_view(openText_).substr(top.textStart))));
    openText_.resize(top.textStart);
    closeChildren(top);
    stack_.pop_back();
}

}  // namespace kelvornar
