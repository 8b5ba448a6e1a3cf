/*
 * Feeds the alias file to Expat piece by piece and turns its start tags into records of the alias
 * list. parseAliasFile owns the parser and the read loop; Expat calls onStart, which passes
 * elements to cAliasListParser from the list element onwards. The handlers and the loop
 * communicate through AliasParseState: stop ends the reading early, either because the list is
 * already current or because an exception was caught. After the loop the outcome is settled in
 * order: a caught exception is rethrown, a damaged file unloads the list and throws, and a file
 * without a list element clears it.
 */
#include "database/alias/cAliasListParser.h"

#include <expat.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "database/alias/AliasError.h"
#include "database/core/NumberText.h"
#include "database/open/DebugLog.h"
#include "foundation/files/kelPathText.h"
#include "kelvornStatus.h"

namespace kelvorndb::alias {

namespace {

// This name begins with the alias element's name, so element names have to be compared whole, not
// by prefix.
constexpr char kListElement[] = "KEL-Vorn_Alias_List";
constexpr char kAliasElement[] = "KEL-Vorn_Alias";
// Used both for the buffer requested from Expat and for the ReadLine limit, so a line cannot
// outgrow its buffer.
constexpr int kLineBufferSize = 1024;

}  // namespace

// Lives on the stack of parseAliasFile for one reading and is shared by the loop and the Expat
// callbacks.
struct AliasParseState {
    XML_Parser parser = nullptr;
    // Null until the list element starts; elements before it are ignored.
    cXMLItem* current = nullptr;
    bool stop = false;
    // Also set when the magnum matches and reading stops, so the records kept in that case are not
    // cleared at the end.
    bool listSeen = false;
    std::exception_ptr fatal;  // out of memory: ends the reading and is rethrown
};

namespace {

// Attribute values of one start tag. A number is taken exactly or not at
// all: the first one refused is kept for the log.
struct ElementAttributes {
    // The text pointers refer to Expat's own strings, which are valid only during the start tag
    // callback. StartElement therefore copies them into the record.
    const char* alias = nullptr;
    const char* filepath = nullptr;
    uint64_t baudrate = 0;
    uint64_t canfdbaudrate = 0;
    uint32_t caniomode = 0;
    uint32_t ignoreapplicationprotocol = 0;
    uint32_t canfdisomode = 0;
    uint32_t magnum = 0;  // written as the unsigned form of the counter
    bool hasMagnum = false;
    std::string refused;  // "name=\"text\" problem" of the first number not taken

    // Expat passes names and values alternately and ends the array with null. Unknown names are
    // skipped, and numbers that are absent stay 0.
    explicit ElementAttributes(const char** pairs) {
        for (const char** p = pairs; p && p[0] && p[1]; p += 2) {
            const char* key = p[0];
            const char* value = p[1];
            if (!std::strcmp(key, "alias")) alias = value;
            else if (!std::strcmp(key, "filepath")) filepath = value;
            else if (!std::strcmp(key, "baudrate")) readNumber(key, value, baudrate);
            else if (!std::strcmp(key, "canfdbaudrate")) readNumber(key, value, canfdbaudrate);
            else if (!std::strcmp(key, "caniomode")) readNumber(key, value, caniomode);
            else if (!std::strcmp(key, "ignoreapplicationprotocol")) readNumber(key, value, ignoreapplicationprotocol);
            else if (!std::strcmp(key, "canfdisomode")) readNumber(key, value, canfdisomode);
            else if (!std::strcmp(key, "magnum")) hasMagnum = readNumber(key, value, magnum);
        }
    }

    template <typename T>
    bool readNumber(const char* key, const char* text, T& out) {
        const NumberText result = readWholeNumber(text, out, kDecimalOnly);
        if (result == NumberText::Ok) return true;
        // The quoted value is cut to 40 characters, which keeps a long damaged attribute from
        // filling the log.
        if (refused.empty())
            refused = std::string(key) + "=\"" + std::string(text).substr(0, 40) + "\" " + numberTextProblem(result);
        return false;
    }
};

// A missing attribute becomes an empty string and is left to the checks in AddRecord.
std::string toLocal(const char* utf8) {
    std::string local;
    if (!utf8) return local;
    throwIfAliasError(Utf8ToLocal(utf8, false, local));
    return local;
}

void XMLCALL onStart(void* userData, const XML_Char* name, const XML_Char** attributes);
void XMLCALL onEnd(void* userData, const XML_Char* name);

}  // namespace

void cAliasListParser::StartElement(AliasParseState& state, const char* name, const char** attributes) {
    ElementAttributes values(attributes);
    const bool isList = !std::strcmp(name, kListElement);
    if (!values.refused.empty() && (isList || !std::strcmp(name, kAliasElement)))
        dbLog("alias file, line %lu: %s; %s\n", static_cast<unsigned long>(XML_GetCurrentLineNumber(state.parser)),
              values.refused.c_str(), isList ? "the entries are read" : "entry left out");
    if (isList) {
        state.listSeen = true;
        // Without a readable counter the entries are always read.
        const auto magnum = static_cast<int32_t>(values.magnum);
        // A list at magnum 7 that meets a file at 7 keeps its records. IsLoaded is needed because
        // a list that was never read also has magnum 0 and would match a file numbered 0.
        if (values.hasMagnum && m_list.IsLoaded() && magnum == m_list.GetMagnum()) {
            state.stop = true;
            return;
        }
        // The old records go before the first alias element arrives; otherwise AddRecord would
        // refuse unchanged entries as duplicates.
        m_list.Clear();
        m_list.SetMagnum(magnum);
        return;
    }
    // One refused number drops the whole alias entry, so a baud rate that cannot be read does not
    // enter the list as 0.
    if (std::strcmp(name, kAliasElement) != 0 || !values.refused.empty()) return;
    try {
        AliasRecord record;
        record.name = toLocal(values.alias);
        record.filePath = toLocal(values.filepath);
        record.baudRate = values.baudrate;
        record.canFdBaudRate = values.canfdbaudrate;
        record.canIoMode = values.caniomode;
        record.ignoreAppProtocol = values.ignoreapplicationprotocol;
        record.canFdIsoMode = values.canfdisomode;
        m_list.AddRecord(record);
    } catch (const std::bad_alloc&) {
        // Running out of memory says nothing about the entry, so it must not be treated as a
        // broken one. onStart catches it and ends the reading.
        throw;
    } catch (...) {
        // A broken or repeated entry is dropped; the next write removes it.
    }
}

// Nothing to do at the end tag: an alias is complete with the attributes of its start tag.
void cAliasListParser::EndElement(AliasParseState&, const char*) {}

namespace {

struct Handlers {
    AliasParseState* state;
    cAliasListParser* listParser;
};

void XMLCALL onStart(void* userData, const XML_Char* name, const XML_Char** attributes) {
    auto& handlers = *static_cast<Handlers*>(userData);
    AliasParseState& state = *handlers.state;
    // Expat may still deliver callbacks after XML_StopParser, so a stopped reading has to ignore
    // them here.
    if (state.stop) return;
    try {
        if (!state.current) {
            if (std::strcmp(name, kListElement) != 0) return;
            state.current = handlers.listParser;
        }
        state.current->StartElement(state, name, attributes);
    } catch (...) {
        // An exception must not unwind through Expat's C code. It is stored here and rethrown once
        // the parser has returned.
        state.fatal = std::current_exception();
        state.stop = true;
    }
    // XML_FALSE makes the stop final: the running XML_ParseBuffer call then reports an error,
    // which the loop tells from real damage by state.stop.
    if (state.stop) XML_StopParser(state.parser, XML_FALSE);
}

void XMLCALL onEnd(void* userData, const XML_Char* name) {
    auto& handlers = *static_cast<Handlers*>(userData);
    if (handlers.state->current) handlers.state->current->EndElement(*handlers.state, name);
}

bool hasText(const char* line) {
    for (; *line; ++line)
        if (*line != ' ' && *line != '\t' && *line != '\r' && *line != '\n') return true;
    return false;
}

}  // namespace

void parseAliasFile(iAliasFileAccessor& file, iAliasList& list) {
    // The deleter frees the parser on every way out, including the throws below.
    std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreate(nullptr), XML_ParserFree);
    if (!parser) throw std::bad_alloc();
    AliasParseState state;
    state.parser = parser.get();
    cAliasListParser listParser(nullptr, list);
    Handlers handlers{&state, &listParser};
    XML_SetUserData(parser.get(), &handlers);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    file.Rewind();

    bool empty = true;
    bool damaged = false;
    while (!state.stop) {
        void* buffer = XML_GetBuffer(parser.get(), kLineBufferSize);
        if (!buffer) throw std::bad_alloc();
        char* line = static_cast<char*>(buffer);
        if (!file.ReadLine(line, kLineBufferSize)) {
            // ReadLine gives false both at the end and on a failure; only ReadFailed tells them
            // apart.
            damaged = file.ReadFailed();
            // The document must end here as a whole.
            if (!damaged && !empty && XML_ParseBuffer(parser.get(), 0, XML_TRUE) != XML_STATUS_OK)
                damaged = !state.stop;
            break;
        }
        // Turns false at the first line with visible text and stays false. A blank file skips the
        // final parse, which would report a missing root element, and so ends as an empty list
        // instead of damage.
        if (empty) empty = !hasText(line);
        if (XML_ParseBuffer(parser.get(), static_cast<int>(std::strlen(line)), XML_FALSE) != XML_STATUS_OK) {
            damaged = !state.stop;
            break;
        }
    }
    if (state.fatal) std::rethrow_exception(state.fatal);
    // A file that cannot be read whole is never rewritten from what was read:
    // the list is dropped and the failure reported.
    if (damaged) {
        // Entries ahead of the damage are already in the list under the file's magnum. Without
        // Unload the next parse could match that number and keep the partial list.
        list.Unload();
        throwAliasError(kelvornErrAliasFileDamaged);
    }
    // An emptied or replaced file: nothing of the old list may survive into
    // the next write.
    if (!state.listSeen) list.Clear();
}

}  // namespace kelvorndb::alias
