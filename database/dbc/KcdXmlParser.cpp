/*
 * Splits a KCD text into tags, attributes and text, one character at a time, and hands them to the
 * callbacks of a derived class. A State value tells what the current character belongs to, while
 * name, items and text collect the pieces until they are complete. The callbacks and the loop
 * share the error flag: once it is set, no further character is read. Whether an end tag fits its
 * start tag is left to endElement; here only the number of open elements is counted.
 */
#include "database/dbc/KcdXmlParser.h"

#include <istream>

#include "database/dbc/DbcScanning.h"

namespace kelvorndc {

namespace {

// Outside covers what follows an end tag, where text is dropped; Content is the text after a start
// tag. Item is the unquoted part of an attribute, Quoted its value, and EmptyTagEnd waits for '>'
// after the slash.
enum class State { Outside, TagName, Content, BetweenItems, Item, Quoted, EmptyTagEnd, EndTagName, Instruction };

// Appends while the text may still be within `limit` characters (of at
// most 4 bytes each); further bytes are dropped. keepCharacters then makes
// the limit exact.
void appendLimited(std::string& s, char c, std::size_t limit) {
    // A name with a limit of 64 characters can grow to 256 bytes here before finishTag cuts it.
    if (s.size() < 4 * limit) s += c;
}

// Keeps the first `limit` characters, never part of one.
void keepCharacters(std::string& s, std::size_t limit) { s.resize(cutToCharacters(s, limit).size()); }

}  // namespace

int32_t CXmlParser::parse(std::istream& in) {
    error_ = false;
    line_ = 1;
    long open = 0;
    State state = State::Outside;
    std::string name, text;
    std::vector<std::string> items;

    auto startTag = [&] {
        name.clear();
        items.clear();
        state = State::TagName;
    };
    auto newItem = [&](char c) {
        // 15 attributes are accepted; the 16th fails the parse.
        if (items.size() >= kMaxItems - 1) return setError();  // the list keeps room for its end mark
        items.emplace_back(1, c);
        state = State::Item;
    };
    auto finishTag = [&] {
        keepCharacters(name, kMaxNameLength);
        for (std::string& item : items) keepCharacters(item, kMaxItemLength);
    };
    auto openElement = [&] {
        ++open;
        finishTag();
        startElement(name, items);
        text.clear();
        state = State::Content;
    };

    char c;
    while (!error_ && in.get(c)) {
        if (c == '\n') ++line_;
        switch (c) {
            case '<':
                if (state == State::Content) {
                    // Reported even when empty, and before startTag, so the callback still sees
                    // the enclosing element as the innermost one.
                    keepCharacters(text, kMaxTextLength);
                    characterData(text);
                    if (error_) break;
                    startTag();
                } else if (state == State::Outside) {
                    startTag();
                } else {
                    setError();
                }
                break;
            case '>':
                switch (state) {
                    case State::TagName:
                        items.clear();
                        openElement();
                        break;
                    case State::BetweenItems:
                    case State::Item: openElement(); break;
                    case State::EmptyTagEnd:
                        // Start and end are reported together, so open is not touched, and
                        // characterData is not called for such an element.
                        finishTag();
                        startElement(name, items);
                        if (!error_) endElement(name);
                        state = State::Outside;
                        break;
                    case State::EndTagName:
                        --open;
                        finishTag();
                        endElement(name);
                        state = State::Outside;
                        break;
                    case State::Instruction: state = State::Outside; break;
                    default: break;  // dropped
                }
                break;
            case '"':
                // A closing quote ends the item, so the next attribute may follow without a blank.
                if (state == State::Item) state = State::Quoted;
                else if (state == State::Quoted) state = State::BetweenItems;
                break;  // dropped everywhere else
            case ' ':
                switch (state) {
                    case State::TagName: state = State::BetweenItems; break;
                    // A blank between an attribute's name and its quote is therefore an error.
                    case State::Item: setError(); break;
                    case State::Content: appendLimited(text, c, kMaxTextLength); break;
                    case State::Quoted: appendLimited(items.back(), c, kMaxItemLength); break;
                    default: break;  // ignored
                }
                break;
            default:
                if (state == State::TagName && c == '/') {
                    // A slash right after '<' begins an end tag, and one after a name ends an
                    // empty element. Inside a quoted value it is an ordinary character, so a unit
                    // of km/h stays whole.
                    state = name.empty() ? State::EndTagName : State::EmptyTagEnd;
                } else if (state == State::TagName && c == '?' && name.empty()) {
                    state = State::Instruction;
                } else if (state == State::BetweenItems && c == '/') {
                    state = State::EmptyTagEnd;
                } else if (state == State::TagName || state == State::EndTagName) {
                    appendLimited(name, c, kMaxNameLength);
                } else if (state == State::Content) {
                    appendLimited(text, c, kMaxTextLength);
                } else if (state == State::BetweenItems) {
                    newItem(c);
                } else if (state == State::Item || state == State::Quoted) {
                    appendLimited(items.back(), c, kMaxItemLength);
                }
                break;
        }
    }
    // An element left open fails the parse even if no callback objected; empty input gives
    // kParsed.
    if (!error_ && open != 0) error_ = true;
    return error_ ? kFailed : kParsed;
}

}  // namespace kelvorndc
