/*
 * Turns the parse of a document into a list of text lines, so that two parsers can be compared by
 * comparing two vectors. Expat's callbacks and the scanner's handler both feed the same Events
 * type, which keeps the line format identical. Text collects in a buffer and becomes a line only
 * when an element starts or ends, or when the parse is over, so it does not matter into how many
 * pieces a parser cuts it.
 */
#pragma once
// The events of QuickScanner and of Expat without namespace processing, as
// lines to compare (tests and the fuzz target xml_scan).
#include <expat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "database/xmldom/QuickScanner.h"

namespace keltest::xmlscan {

using kelvorndb::xmlparse::QuickScanner;

// The events as lines; texts between two other events joined.
struct Events {
    std::vector<std::string> lines;
    std::string text;
    void Flush() {
        if (!text.empty()) lines.push_back("T " + text);
        text.clear();
    }
    // The attributes alternate between name and value and end with a null pointer. For <r a='1'/>
    // at the start of a document the line is "S r @0 a=1", followed by "E" from End.
    void Start(const char* name, const char** attributes, std::uint64_t offset) {
        Flush();
        std::string line = "S " + std::string(name) + " @" + std::to_string(offset);
        for (std::size_t i = 0; attributes[i]; i += 2) line += std::string(" ") + attributes[i] + "=" + attributes[i + 1];
        lines.push_back(line);
    }
    void End() {
        Flush();
        lines.push_back("E");
    }
};

class Recorder : public QuickScanner::Handler {
public:
    void Start(const char* name, const char** attributes, std::uint64_t offset) override {
        events.Start(name, attributes, offset);
    }
    void End() override { events.End(); }
    void Text(const char* text, std::size_t length) override { events.text.append(text, length); }
    void Space(char* text, std::size_t length) override {
        // Expat's side does not write this line, so a scanner that passes other characters as
        // white space fails the comparison.
        if (std::string_view(text, length).find_first_not_of(" \t\n\r") != std::string_view::npos)
            events.lines.push_back("not white space alone");
        events.text.append(text, QuickScanner::NormalizeLineEnds(text, length));
    }
    // Counts finished lines only; text still in the buffer does not bring the stop nearer.
    bool Stopped() const override { return events.lines.size() >= stopAfter; }
    Events events;
    std::size_t stopAfter = SIZE_MAX;
};

// Expat without namespace processing: true when it parses `bytes`.
inline bool expatEvents(const std::string& bytes, Events& events) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    // The handlers are plain C callbacks and cannot capture, so the parser, needed for the offset,
    // and the events travel through the user data pointer.
    struct Context {
        XML_Parser parser;
        Events* events;
    } context{parser, &events};
    XML_SetUserData(parser, &context);
    XML_SetElementHandler(
        parser,
        [](void* user, const XML_Char* name, const XML_Char** attributes) {
            auto* c = static_cast<Context*>(user);
            c->events->Start(name, attributes, static_cast<std::uint64_t>(XML_GetCurrentByteIndex(c->parser)));
        },
        [](void* user, const XML_Char*) { static_cast<Context*>(user)->events->End(); });
    XML_SetCharacterDataHandler(parser, [](void* user, const XML_Char* text, int length) {
        static_cast<Context*>(user)->events->text.append(text, static_cast<std::size_t>(length));
    });
    const bool parsed = XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    events.Flush();
    return parsed;
}

inline bool scan(const std::string& bytes, Recorder& recorder) {
    // The scanner gets a writable copy with padding behind it, and the length passed leaves the
    // padding out. Filling it with 'x' means that no NUL marks the end of the document.
    std::string buffer = bytes + std::string(QuickScanner::kPadding, 'x');
    QuickScanner scanner;
    const bool taken = scanner.Parse(buffer.data(), bytes.size(), recorder);
    recorder.events.Flush();
    return taken;
}

}  // namespace keltest::xmlscan
