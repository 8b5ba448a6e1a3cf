// The DBC text parser: line oriented and lenient. A statement line that
// cannot be read is skipped; what a readable line loses (a name over the
// limit, a number its field cannot hold, a statement the model has no place
// for) is recorded with the line. Only an exception ends a parse.
#include <algorithm>
#include <cstring>
#include <istream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "database/core/NumberText.h"
#include "database/dbc/DbcNumberFormat.h"
#include "database/dbc/DbcParseState.h"
#include "database/dbc/DbcScanning.h"
#include "database/open/LocaleScope.h"

namespace kelvorndc {

namespace {

// Copies the text from `cursor` up to the first of `delimiters`; the cursor
// then points at that delimiter. False at the end of the line.
bool textUntil(const char*& cursor, const char* delimiters, std::string& out) {
    const char* stop = cursor + std::strcspn(cursor, delimiters);
    if (!*stop) return false;
    out.assign(cursor, stop);
    cursor = stop;
    return true;
}

// The text of a whole number that starts at `p` (a sign, then digits, with
// whatever follows up to a blank or one of `stops`).
std::string_view numberToken(const char* p, const char* stops = "") {
    const char* end = p;
    while (*end && !isBlank(*end) && !std::strchr(stops, *end)) ++end;
    return {p, static_cast<std::size_t>(end - p)};
}

// Whether a name token ends where a name may end: at a blank, ':' or the
// end of the line. Anything else (a byte outside the identifier characters)
// cut the name short.
bool nameEndsCleanly(const char* after) { return !*after || isBlank(*after) || *after == ':'; }

class DbcLineParser {
public:
    DbcLineParser(CDbAccess& db) : db_(db), signalBlock_(db.signalStore()) {}

    void line(const std::string& text);
    void finish() {
        closeSignalBlock();
        rebuildJ1939Identifiers(db_, state_);
    }

private:
    // Keywords are compared as views: a length that differs ends the
    // comparison at once (most lines are signals).
    bool statement(std::string_view token, const char* line, const char* rest);
    void readEcus(const char* keyword);
    void readMessage(const char* rest);
    void readSignal(const char* rest);
    void continueUnit(const char* p);
    void finishSignal(const char* receivers);
    void readComment(const char* line, const char* rest);
    void storeComment();
    void readValueDescriptions(const char* line);
    void readSignalValueType(const char* rest);
    void reportCutName(unsigned long line, const char* what, const std::string& name);
    void readExtendedMultiplexing(const char* rest);
    void reportDropped(const std::string& what);
    // A whole-number field of this line; a refused one is reported with what
    // the line loses.
    template <typename T>
    bool wholeField(std::string_view text, T& value, const char* field, const std::string& lost);
    // A real of a signal line (',' or '.' as decimal mark), finite and whole.
    bool realField(std::string_view text, double& value, const char* field, const std::string& lost);
    bool accepted(kelvorndb::NumberText result, std::string_view text, const char* field, const std::string& lost);
    // The newest message collects its signals in a block whose room is kept
    // from message to message; closing the block leaves the message an
    // exact copy. Growing each message's list from empty would allocate and
    // free several blocks per message.
    void openSignalBlock();
    void closeSignalBlock();

    CDbAccess& db_;
    DbcParseState state_;
    // In the model's signal store, as the messages' lists it swaps with.
    std::pmr::vector<CDbChannel> signalBlock_;
    unsigned long lineNumber_ = 0;
};

void DbcLineParser::line(const std::string& text) {
    state_.line = ++lineNumber_;
    for (;;) {
        const char* line = text.c_str();
        if (state_.comment.unfinished) {
            state_.comment.appendQuoted(line);
            if (!state_.comment.unfinished) storeComment();
            return;
        }
        if (state_.enumPending) {
            continueEnumList(db_, state_, line);
            return;
        }
        const char* rest = line;
        std::string token;
        if (!CDbAccess::nextToken(rest, token)) return;
        if (statement(token, line, rest)) return;
        if (state_.inMessageBlock) {
            if (state_.unitContinues) return continueUnit(line);
            if (std::string_view(token) == "SG_") return readSignal(rest);
            state_.inMessageBlock = false;
            continue;  // read the same line again outside the block
        }
        if (std::string_view(token) == "BO_") readMessage(rest);
        return;
    }
}

bool DbcLineParser::statement(std::string_view token, const char* line, const char* rest) {
    if (token == "BA_DEF_") readAttributeDefinition(db_, state_, rest);
    else if (token == "BA_DEF_DEF_") readAttributeDefault(db_, state_, rest);
    else if (token == "BA_") readAttributeValue(db_, state_, rest);
    else if (token == "CM_") readComment(line, rest);
    else if (token == "VAL_") readValueDescriptions(line);
    else if (token == "BU_") readEcus(rest - 3);
    else if (token == "SIG_VALTYPE_") readSignalValueType(rest);
    else if (token == "SG_MUL_VAL_") readExtendedMultiplexing(rest);
    else return false;
    return true;
}

void DbcLineParser::readEcus(const char* keyword) {
    const char* word = CDbAccess::nextWord(keyword + 3);
    while (word && *word) {
        std::size_t length = std::strcspn(word, " ");
        if (length > kMaxEcuNameLength) {
            reportDropped("node name \"" + std::string(word, length) + "\" longer than " +
                          std::to_string(kMaxEcuNameLength) + " characters; it and the further nodes of the line left out");
            return;
        }
        db_.addEcu(std::string_view(word, length));
        word = CDbAccess::nextWord(word);
    }
}

void DbcLineParser::readMessage(const char* rest) {
    const char* p = rest;
    while (isBlank(*p)) ++p;
    if (!*p) return;
    uint32_t dbcId = 0;
    // A frame that is not read takes its signal lines with it.
    state_.inMessageBlock = false;
    const std::string_view idText = numberToken(p, ":");
    if (!wholeField(idText, dbcId, "frame identifier", "frame left out with its signals")) return;
    p = idText.data() + idText.size();
    while (isBlank(*p)) ++p;
    if (!*p) return;
    std::string name;
    if (!CDbAccess::nextToken(p, name)) return;
    if (name.size() > kMaxMessageNameLength) {
        reportDropped("frame name \"" + name + "\" longer than " + std::to_string(kMaxMessageNameLength) +
                      " characters; frame left out with its signals");
        return;
    }
    const bool nameCut = !nameEndsCleanly(p);
    if (nameCut) {
        // The rest of the cut name runs up to the ':'.
        while (*p && *p != ':' && !isBlank(*p)) ++p;
    }
    while (*p && (isBlank(*p) || *p == ':')) ++p;
    const char* lengthText = p;
    int32_t payload = 0;
    if (!wholeField(numberToken(lengthText), payload, "frame length", "frame left out with its signals")) return;

    int32_t transmitter = -1;
    if (const char* word = CDbAccess::nextWord(lengthText); word && *word) {
        std::string_view sender(word, std::strcspn(word, " "));
        for (std::size_t i = 0; i < db_.ecus.size(); ++i) {
            if (db_.ecus[i].name == sender) transmitter = static_cast<int32_t>(i);
        }
    }
    if (nameCut) reportCutName(lineNumber_, "frame", name);
    closeSignalBlock();
    db_.addMessage(name, dbcId & 0x7FFFFFFFu, static_cast<int32_t>(dbcId >> 31), payload, transmitter);
    openSignalBlock();
    state_.inMessageBlock = true;
}

void DbcLineParser::openSignalBlock() {
    signalBlock_.clear();
    db_.messages.back().signals.swap(signalBlock_);
}

void DbcLineParser::closeSignalBlock() {
    if (db_.messages.empty()) return;
    std::pmr::vector<CDbChannel>& signals = db_.messages.back().signals;
    if (signals.size() == signals.capacity()) {
        // The message keeps the block whole; the next one starts with the
        // same room rather than growing again (the store never reuses).
        signalBlock_.reserve(signals.capacity());
        return;
    }
    std::pmr::vector<CDbChannel> exact(signals.get_allocator());
    exact.reserve(signals.size());
    std::move(signals.begin(), signals.end(), std::back_inserter(exact));
    signals.swap(exact);
    exact.clear();
    signalBlock_.swap(exact);
}

void DbcLineParser::readSignal(const char* rest) {
    PendingSignal& s = state_.signal;
    s = PendingSignal{};
    const char* p = rest;
    if (!CDbAccess::nextToken(p, s.name)) return;
    if (s.name.size() > kMaxMessageNameLength) {
        reportDropped("signal name \"" + s.name + "\" longer than " + std::to_string(kMaxMessageNameLength) +
                      " characters; signal left out");
        return;
    }
    if (!nameEndsCleanly(p)) s.nameCutAtLine = lineNumber_;
    const std::string lost = "signal \"" + s.name + "\" left out";

    for (; *p && *p != ':'; ++p) {
        if (*p == 'm') {
            db_.hasMux = true;
            // "m" alone reads as 0; "m<n>" needs n whole.
            const std::string_view digits = numberToken(p + 1, ":M");
            s.muxIndicator = 0;
            if (!digits.empty() && !wholeField(digits, s.muxIndicator, "multiplexer value", lost)) return;
        } else if (*p == 'M') {
            db_.hasMux = true;
            s.muxIndicator = -2;
        }
    }
    if (!*p) return;
    ++p;

    std::string field;
    if (!textUntil(p, "|", field) || !wholeField(field, s.startBit, "start bit", lost)) return;
    ++p;
    if (!textUntil(p, "@", field) || !wholeField(field, s.length, "length", lost)) return;
    ++p;
    if (!textUntil(p, "+-", field) || !wholeField(field, s.byteOrderNumber, "byte order", lost)) return;
    s.isUnsigned = *p == '+';
    ++p;
    if (!textUntil(p, "(", field)) return;
    ++p;
    if (!textUntil(p, ",", field) || !realField(field, s.factor, "factor", lost)) return;
    ++p;
    if (!textUntil(p, ")", field) || !realField(field, s.offset, "offset", lost)) return;
    ++p;
    try {
        auto [minimum, maximum] = readRange(p);
        s.minimum = minimum;
        s.maximum = maximum;
    } catch (const std::runtime_error& refused) {
        reportDropped(std::string(refused.what()) + "; " + lost);
        return;
    }
    const char* quote = std::strchr(p, '"');
    if (!quote) return;
    continueUnit(quote + 1);
}

void DbcLineParser::continueUnit(const char* p) {
    PendingSignal& s = state_.signal;
    state_.unitContinues = false;
    while (*p && *p != '"' && s.unitCharacters < kMaxUnitRead) {
        // A run of ASCII characters (one byte each) goes in at once.
        const char* run = p;
        while (isAsciiCharacter(*run) && *run != '"' && s.unitCharacters < kMaxUnitRead) {
            ++run;
            ++s.unitCharacters;
        }
        if (run != p) {
            s.unit.append(p, run);
            p = run;
            continue;
        }
        const std::size_t n = characterBytes(std::string_view(p, strnlen(p, 4)));  // at most 4 bytes
        s.unit.append(p, n);
        p += n;
        ++s.unitCharacters;
    }
    if (*p == '"') return finishSignal(p + 1);
    if (s.unitCharacters >= kMaxUnitRead) return finishSignal(p);
    // The line ended inside the unit.
    if (s.unitCharacters <= 60) {
        s.unit += '\n';
        ++s.unitCharacters;
        state_.unitContinues = true;
    } else if (s.unitCharacters == 61) {
        state_.unitContinues = true;
    } else {
        finishSignal(p);
    }
}

void DbcLineParser::finishSignal(const char* receivers) {
    PendingSignal& s = state_.signal;
    if (db_.messages.empty()) return;
    if (s.nameCutAtLine != 0) reportCutName(s.nameCutAtLine, "signal", s.name);
    CDbChannel& signal = db_.addSignal(s.name, s.startBit, s.length, s.isUnsigned, s.factor, s.offset, 0.0,
                                       s.minimum, s.maximum, s.byteOrderNumber, s.muxIndicator, s.unit, "");
    std::string receiver;
    for (const char* p = receivers; CDbAccess::nextIdentifier(p, receiver);) {
        for (std::size_t i = 0; i < db_.ecus.size(); ++i) {
            if (db_.ecus[i].name == receiver) {
                signal.receivers.push_back(static_cast<int32_t>(i));
                break;
            }
        }
    }
    s = PendingSignal{};
    state_.unitContinues = false;
}

void DbcLineParser::readComment(const char* line, const char* rest) {
    if (!db_.keepComments) return;
    Comment& c = state_.comment;
    c.clear();
    const char* quote = nullptr;
    const char* second = skipWords(line, 1, "\t ");
    if (*second == '"') {
        c.targetKind = Comment::kDatabase;
        quote = second;
    } else {
        std::string object;
        const char* p = rest;
        if (!CDbAccess::nextToken(p, object)) return;
        int objectWords = 0;
        if (object == "BO_") {
            c.targetKind = Comment::kMessage;
            objectWords = 3;
        } else if (object == "SG_") {
            c.targetKind = Comment::kSignal;
            objectWords = 4;
        } else if (object == "BU_") {
            c.targetKind = Comment::kEcu;
            objectWords = 3;
        } else {
            return c.clear();
        }
        const char* third = skipWords(line, 2, "\t ");
        if (c.targetKind == Comment::kEcu) {
            c.setKeyword(third);
        } else {
            bool fits = true;
            uint32_t dbcId = CDbAccess::firstUnsigned(third, nullptr, &fits);
            if (!fits) {
                reportDropped("frame identifier out of range; comment ignored");
                return c.clear();
            }
            state_.commentIdentifier = dbcId & 0x7FFFFFFFu;
            state_.commentExtended = static_cast<int32_t>(dbcId >> 31);
            if (c.targetKind == Comment::kSignal) c.setKeyword(skipWords(line, 3, "\t "));
        }
        quote = skipWords(line, objectWords, "\t ");
        if (*quote != '"') return c.clear();
    }
    c.appendQuoted(quote + 1);
    if (!c.unfinished) storeComment();
}

void DbcLineParser::storeComment() {
    Comment& c = state_.comment;
    switch (c.targetKind) {
        case Comment::kDatabase: db_.setNetworkComment(c.text); break;
        case Comment::kMessage: db_.setMessageComment(state_.commentIdentifier, state_.commentExtended, c.text); break;
        case Comment::kSignal:
            db_.setSignalComment(state_.commentIdentifier, state_.commentExtended, c.targetName, c.text);
            break;
        case Comment::kEcu: db_.setEcuComment(c.targetName, c.text); break;
        default: break;
    }
    c.clear();
}

void DbcLineParser::readValueDescriptions(const char* line) {
    if (std::strncmp(line, "VAL_", 4) != 0 || std::strlen(line) <= 5) return;
    bool fits = true;
    const uint32_t dbcId = CDbAccess::firstUnsigned(line + 5, nullptr, &fits);
    if (!fits) return reportDropped("frame identifier out of range; value descriptions ignored");
    const char* nameStart = CDbAccess::nextWord(line + 5);
    if (!nameStart) return;
    const char* nameEnd = std::strchr(nameStart, ' ');
    if (!nameEnd) return;
    CDbChannel* signal = db_.findSignal(dbcId & 0x7FFFFFFFu, static_cast<int32_t>(dbcId >> 31),
                                        std::string_view(nameStart, static_cast<std::size_t>(nameEnd - nameStart)));
    if (!signal) return;
    const char* p = CDbAccess::nextWord(nameStart);
    while (p && *p && *p != ';') {
        int32_t value = 0;
        if (!wholeField(numberToken(p), value, "value description value",
                        "this and the further value descriptions of the line left out"))
            return;
        const char* word = CDbAccess::nextWord(p);
        if (!word || !*word) return;
        const char* close = std::strchr(word + 1, '"');
        if (!close) return;
        const std::string_view text(word + 1, static_cast<std::size_t>(close - (word + 1)));
        signal->vtable.edit().push_back(VtableEntry{value, std::string(cutToCharacters(text, kMaxValueDescription))});
        p = CDbAccess::afterQuoted(word);
    }
}

void DbcLineParser::readSignalValueType(const char* rest) {
    const char* p = rest;
    std::string identifier, name;
    if (!CDbAccess::nextToken(p, identifier) || !CDbAccess::nextToken(p, name)) return;
    bool fits = true;
    const uint32_t dbcId = CDbAccess::firstUnsigned(identifier.c_str(), nullptr, &fits);
    if (!fits) return reportDropped("frame identifier out of range; value type ignored");
    db_.markSignalFloat(dbcId, name);
}

void DbcLineParser::readExtendedMultiplexing(const char* rest) {
    // The keyword alone is its entry in the NS_ list.
    while (isBlank(*rest)) ++rest;
    if (!*rest) return;
    // A signal under several multiplexer values, or under a multiplexer that
    // is itself multiplexed, has no place in the model (a subframe has one
    // switch value).
    reportDropped("extended multiplexing (SG_MUL_VAL_) is not supported; statement ignored");
}

void DbcLineParser::reportDropped(const std::string& what) { reportLeftOut(db_, state_, what); }

template <typename T>
bool DbcLineParser::wholeField(std::string_view text, T& value, const char* field, const std::string& lost) {
    return accepted(kelvorndb::readWholeNumber(text, value, kelvorndb::kDecimalOnly), text, field, lost);
}

bool DbcLineParser::realField(std::string_view text, double& value, const char* field, const std::string& lost) {
    return accepted(readDbcReal(text, value), text, field, lost);
}

bool DbcLineParser::accepted(kelvorndb::NumberText result, std::string_view text, const char* field,
                             const std::string& lost) {
    if (result == kelvorndb::NumberText::Ok) return true;
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    reportDropped(std::string(field) + " \"" + std::string(text.substr(0, kMaxNumberField)) + "\" " +
                  kelvorndb::numberTextProblem(result) + "; " + lost);
    return false;
}

void DbcLineParser::reportCutName(unsigned long line, const char* what, const std::string& name) {
    db_.readerFindings.push_back("line " + std::to_string(line) + ": " + what + " name read as \"" + name +
                                 "\", cut at a character that is not allowed in a name");
}

}  // namespace

void reportLeftOut(CDbAccess& db, const DbcParseState& state, const std::string& what) {
    db.readerFindings.push_back("line " + std::to_string(state.line) + ": " + what);
}

bool CDbAccess::parseDbc(std::istream& in, const std::string& sideFilePath) {
    messages.clear();
    forgetMessageIndex();
    ecus.clear();
    readerFindings.clear();
    try {
        kelvorndb::ThreadLocaleScope scope;
        kelvorndb::makeImportLocaleScope(scope, sideFilePath);
        DbcLineParser parser(*this);
        std::string raw, converted;
        while (std::getline(in, raw)) {
            if (!raw.empty() && raw.back() == '\r') raw.pop_back();
            parser.line(toUtf8Line(raw, converted));
        }
        parser.finish();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace kelvorndc
