// The attribute statements of a DBC file (BA_DEF_, BA_DEF_DEF_, BA_) with
// the message timing, long names and J1939 identifier parts they carry.
#include <cstring>
#include <stdexcept>
#include <string>

#include "database/core/NumberText.h"
#include "database/dbc/DbcImport.h"
#include "database/dbc/DbcParseState.h"
#include "database/dbc/DbcScanning.h"

namespace kelvorndc {

namespace {

// The four masks do not overlap, so one part can be replaced without touching another. They leave
// bits 8-23 free, which rebuildJ1939Identifiers() fills from the message's own number.
constexpr uint32_t kJ1939PriorityBits = 0x1C000000u;  // bits 26-28
constexpr uint32_t kJ1939SourceBits = 0x000000FFu;    // bits 0-7
constexpr uint32_t kJ1939DataPageBit = 0x01000000u;   // bit 24
constexpr uint32_t kJ1939ReservedBit = 0x02000000u;   // bit 25

// One part of the identifier that an attribute can give. The mask shifted down is also the largest
// value accepted: 0x1C000000 >> 26 allows priorities up to 7.
struct J1939Part {
    const char* text;
    uint32_t mask;
    unsigned shift;
};

// Searched in this order, and the first name found in a statement ends the search, so one
// statement sets at most one part.
constexpr J1939Part kJ1939Parts[] = {
    {"J1939PGPrio", kJ1939PriorityBits, 26},
    {"J1939PGSrc", kJ1939SourceBits, 0},
    {"J1939PGDp", kJ1939DataPageBit, 24},
    {"J1939PGR1", kJ1939ReservedBit, 25},
};

// The three message timings carried by attributes.
enum class Timing { Cycle, StartDelay, Delay };

// The quotes belong to the searched text, so only the complete name matches: a name such as
// "GenMsgCycleTimeFast" is not taken for the cycle time.
struct TimingName {
    const char* quoted;
    Timing timing;
};

constexpr TimingName kTimingNames[] = {
    {"\"GenMsgCycleTime\"", Timing::Cycle},
    {"\"GenMsgStartDelayTime\"", Timing::StartDelay},
    {"\"GenMsgDelayTime\"", Timing::Delay},
};

// Points into one message, so that the three timings share the same update code. Valid only while
// that message stays where it is in memory.
struct TimingFields {
    double* value;
    bool* fromDefault;
    bool* has;
};

TimingFields timingOf(CDbMessage& m, Timing t) {
    switch (t) {
        case Timing::Cycle: return {&m.cycleTime, &m.cycleFromDefault, &m.hasCycle};
        case Timing::StartDelay: return {&m.startDelayTime, &m.startDelayFromDefault, &m.hasStartDelay};
        case Timing::Delay: break;
    }
    // Delay is returned after the switch so that the function has a result on every path.
    return {&m.delayTime, &m.delayFromDefault, &m.hasDelay};
}

// The whole number after an attribute's name or frame (blanks and a closing
// quote skipped) up to a blank or ';'; one that is not a number up to `limit`
// is recorded and not taken.
bool attributeNumber(CDbAccess& db, const DbcParseState& state, const char* p, std::string_view attribute,
                     uint64_t limit, uint32_t& value) {
    while (*p == '"' || isBlank(*p)) ++p;
    const char* end = p;
    while (*end && !isBlank(*end) && *end != ';') ++end;
    const std::string_view text(p, static_cast<std::size_t>(end - p));
    kelvorndb::NumberText result = kelvorndb::readWholeNumber(text, value, kelvorndb::kDecimalOnly);
    // The number has already been written to `value` when the limit is tested, so a caller must
    // not use `value` after a false return.
    if (result == kelvorndb::NumberText::Ok && value > limit) result = kelvorndb::NumberText::OutOfRange;
    if (result == kelvorndb::NumberText::Ok) return true;
    // The quoted value is cut to kMaxNumberField characters, so an overlong field cannot swell the
    // record.
    reportLeftOut(db, state,
                  "attribute \"" + std::string(attribute) + "\" value \"" + std::string(text.substr(0, kMaxNumberField)) +
                      "\" " + kelvorndb::numberTextProblem(result) + "; not taken");
    return false;
}

// A node attribute the import reads as a number: one it cannot hold is
// recorded here, where its line is known.
void checkNodeNumber(CDbAccess& db, const DbcParseState& state, const std::string& name, const std::string& value) {
    // A width of 0 marks an attribute that is not read as a number; nothing is checked then.
    const unsigned width = nodeNumberWidth(name);
    uint32_t number = 0;
    // The result is dropped because the call is made only for the record it leaves; the caller
    // goes on with the text. A width of 8 gives the limit 255, and the 64-bit 1 keeps the shift
    // valid for a width of 32.
    if (width) attributeNumber(db, state, value.c_str(), name, (uint64_t{1} << width) - 1, number);
}

// Nothing in the statement readers here catches this, so a missing attribute name ends the reading
// of the statement and reaches their caller.
[[noreturn]] void failEmptyName() { throw std::runtime_error("empty attribute name"); }

void applyDefault(CDbAccess& db, int32_t kind, const std::string& name, const std::string& value) {
    // The kind indexes sharedDefaults below, so one outside the four known kinds must stop here.
    if (kind < kAttrNetwork || kind > kAttrSignal) return;
    // Held once for the kind; every object that exists now takes it (and
    // those after it) from the shared table.
    std::vector<Attribute>& table = db.sharedDefaults[kind];
    table.push_back(Attribute{name, value, true});
    // Objects are given the table and an index, not the address of the entry, because a later
    // push_back may move the entries.
    const std::size_t index = table.size() - 1;
    switch (kind) {
        case kAttrNetwork: db.shareDefaults(&table, index); break;
        case kAttrNode:
            for (CDbECU& e : db.ecus) e.shareDefaults(&table, index);
            break;
        case kAttrMessage:
            for (CDbMessage& m : db.messages) m.shareDefaults(&table, index);
            break;
        case kAttrSignal:
            for (CDbMessage& m : db.messages)
                for (CDbChannel& s : m.signals) s.shareDefaults(&table, index);
            break;
        default: break;
    }
}

// The J1939 and timing defaults that a BA_DEF_DEF_ line carries.
void applyDefaultExtras(CDbAccess& db, DbcParseState& state, const char* rest, bool pgnAllowed) {
    // The match starts after the "J", so 7 characters lead to the end of the name. Once this text
    // is found, no other part or timing is looked for.
    if (const char* pgn = std::strstr(rest, "1939PGN")) {
        if (!pgnAllowed) return;
        uint32_t flag = 0;
        if (!attributeNumber(db, state, pgn + 7, "J1939PGN", UINT32_MAX, flag)) return;
        // A nonzero flag from a BA_ line outranks the default, whichever of the two comes first in
        // the file.
        if (!state.j1939Explicit) state.j1939Default = flag != 0;
        return;
    }
    for (const J1939Part& part : kJ1939Parts) {
        const char* at = std::strstr(rest, part.text);
        if (!at) continue;
        uint32_t n = 0;
        if (!attributeNumber(db, state, at + std::strlen(part.text), part.text, part.mask >> part.shift, n)) return;
        for (CDbMessage& m : db.messages) {
            // A part already given, by a value or by an earlier default, is kept. Only messages
            // read so far are reached.
            if (m.j1939Given & part.mask) continue;
            m.j1939Given |= part.mask;
            // Plain OR is enough since the part was not given before: priority 6 adds 6 << 26,
            // which is 0x18000000.
            m.j1939Value |= n << part.shift;
        }
        return;
    }
    // The destination part is not used; leaving here also skips the timings.
    if (std::strstr(rest, "J1939PGDest")) return;
    for (const TimingName& t : kTimingNames) {
        const char* at = std::strstr(rest, t.quoted);
        if (!at) continue;
        double x = CDbAccess::firstReal(at + std::strlen(t.quoted));
        // A default of zero, or one too small to count, leaves the timing unset, so a later
        // default can still fill it.
        if (x > 1e-6) {
            for (CDbMessage& m : db.messages) {
                TimingFields f = timingOf(m, t.timing);
                // Any timing already present stays, so the first usable default wins over later
                // ones.
                if (*f.has) continue;
                *f.value = x;
                *f.has = true;
                *f.fromDefault = true;
            }
        }
        return;
    }
}

// The explicit J1939 parts and timings that a BA_ line carries.
void applyValueExtras(CDbAccess& db, const DbcParseState& state, const char* rest) {
    for (const J1939Part& part : kJ1939Parts) {
        const char* at = std::strstr(rest, part.text);
        if (!at) continue;
        const char* end = nullptr;
        bool fits = true;
        // The frame number follows the attribute name, and `end` is left behind it, where the
        // attribute's own value is read next.
        uint32_t number = CDbAccess::firstUnsigned(at + std::strlen(part.text), &end, &fits);
        if (!end) return;
        if (!fits) return reportLeftOut(db, state, "frame identifier out of range; attribute ignored");
        uint32_t v = 0;
        if (!attributeNumber(db, state, end, part.text, part.mask >> part.shift, v)) return;
        // The first message with the number, standard or extended.
        std::size_t first = db.messages.size();
        // `first` starts at the number of messages, which stands for "none found", and each lookup
        // can only lower it.
        for (int32_t extended : {0, 1}) {
            const std::vector<std::size_t>* positions = db.messagesWithId(number, extended);
            if (positions && positions->front() < first) first = positions->front();
        }
        if (first < db.messages.size()) {
            CDbMessage& m = db.messages[first];
            m.j1939Given |= part.mask;
            // The old bits are cleared first because a default may have filled them: priority 3
            // replaced by 6 must give 6, while OR alone would give 7.
            m.j1939Value = (m.j1939Value & ~part.mask) | (v << part.shift);
        }
        return;
    }
    for (const TimingName& t : kTimingNames) {
        const char* at = std::strstr(rest, t.quoted);
        if (!at) continue;
        const char* end = nullptr;
        bool fits = true;
        uint32_t dbcId = CDbAccess::firstUnsigned(at + std::strlen(t.quoted), &end, &fits);
        if (!end) return;
        if (!fits) return reportLeftOut(db, state, "frame identifier out of range; attribute ignored");
        double x = CDbAccess::firstReal(end);
        // The top bit of the file's number marks an extended frame and is not part of the
        // identifier: 2566844926 (0x98FEF1FE) gives 0x18FEF1FE with `extended` 1.
        const uint32_t identifier = dbcId & 0x7FFFFFFFu;
        const int32_t extended = static_cast<int32_t>(dbcId >> 31);
        const std::vector<std::size_t>* positions = db.messagesWithId(identifier, extended);
        if (!positions) return;
        // Unlike the J1939 parts, a timing goes to every message with this identifier.
        for (std::size_t position : *positions) {
            CDbMessage& m = db.messages[position];
            TimingFields f = timingOf(m, t.timing);
            // An explicit value replaces a default but not an earlier explicit value. Zero is
            // accepted here, so a file can override a nonzero default with it.
            if (*f.has && !*f.fromDefault) continue;
            *f.value = x;
            *f.has = true;
            *f.fromDefault = false;
        }
        return;
    }
}

}  // namespace

// Call it right after nextToken() has returned a quote: the cursor then stands just behind that
// quote, and quotedText() has to start on it. The cursor moves on even when no text is found.
bool readQuotedAfterToken(const char*& cursor, std::string& text) {
    const char* at = cursor - 1;  // the opening quote
    bool found = CDbAccess::quotedText(at, text);
    cursor = at;
    return found;
}

void readAttributeDefinition(CDbAccess& db, DbcParseState& state, const char* rest) {
    const char* cursor = rest;
    std::string token;
    if (!CDbAccess::nextToken(cursor, token)) return;
    int32_t kind = kAttrNone;
    // A name that comes directly, with no object keyword before it, defines an attribute of the
    // whole network.
    if (token == "\"") {
        kind = kAttrNetwork;
    } else {
        if (token == "BU_") kind = kAttrNode;
        else if (token == "BO_") kind = kAttrMessage;
        else if (token == "SG_") kind = kAttrSignal;
        else return;
        if (!CDbAccess::nextToken(cursor, token) || token != "\"") return;
    }
    std::string name;
    if (!readQuotedAfterToken(cursor, name)) failEmptyName();
    // readAttributeDefault() looks the kind up here, so a definition has to be read before its
    // default. A repeated definition replaces the kind.
    state.definitions[name] = kind;

    // Only enumerations need more than the name and kind; the ranges of other types are not read.
    if (!CDbAccess::nextToken(cursor, token) || token != "ENUM") return;
    const char* quote = std::strchr(cursor, '"');
    if (!quote) return;
    // Buffer and length are reset together, since continueEnumList() goes on filling the same
    // buffer from where the length stands.
    state.enumBuffer.clear();
    state.enumLength = 0;
    if (CDbAccess::collectQuotedList(quote, state.enumBuffer, kEnumListCapacity, state.enumLength)) {
        db.addEnumEntry(kind, name, state.enumBuffer);
    } else {
        // The list goes on in the following lines. Kind and name are kept in the state because
        // those lines no longer carry them.
        state.enumPending = true;
        state.enumKind = kind;
        state.enumName = name;
    }
}

// For a line that follows an unfinished enumeration, while enumPending is set. The entry is added
// only once the list is complete; until then each line just extends the buffer.
void continueEnumList(CDbAccess& db, DbcParseState& state, const char* line) {
    if (!CDbAccess::collectQuotedList(line, state.enumBuffer, kEnumListCapacity, state.enumLength)) return;
    state.enumPending = false;
    db.addEnumEntry(state.enumKind, state.enumName, state.enumBuffer);
}

void readAttributeDefault(CDbAccess& db, DbcParseState& state, const char* rest) {
    const char* cursor = rest;
    std::string token;
    if (!CDbAccess::nextToken(cursor, token)) return;
    bool pgnAllowed = true;
    if (token == "\"") {
        std::string name;
        if (!readQuotedAfterToken(cursor, name)) failEmptyName();
        std::string value = valueText(cursor);
        // A default written as an enumeration label is stored as its position: when the label is
        // found at 1, the value becomes the text "1". A negative position means no such label, and
        // the text stays as written.
        int32_t position = db.enumIndex(name, value);
        if (position >= 0) value = std::to_string(position);
        auto definition = state.definitions.find(name);
        if (definition != state.definitions.end()) {
            if (definition->second == kAttrNode) checkNodeNumber(db, state, name, value);
            applyDefault(db, definition->second, name, value);
            // A J1939PGN default switches the mode only when the name is defined for the network.
            // With no definition at all, pgnAllowed keeps its initial true.
            pgnAllowed = definition->second == kAttrNetwork;
        }
    }
    // Searches the whole statement again from `rest`, not from the cursor, which has already
    // passed the name.
    applyDefaultExtras(db, state, rest, pgnAllowed);
}

void readAttributeValue(CDbAccess& db, DbcParseState& state, const char* rest) {
    // Records what the value belongs to, for the J1939PGN test at the end.
    enum class Target { NotQuoted, Ecu, Message, Signal, Network, Other };
    Target target = Target::NotQuoted;
    const char* cursor = rest;
    std::string token;
    if (CDbAccess::nextToken(cursor, token) && token == "\"") {
        std::string name;
        if (!readQuotedAfterToken(cursor, name)) failEmptyName();
        // Stays in force when the object is missing or is none of those handled below.
        target = Target::Other;
        std::string object;
        if (CDbAccess::nextToken(cursor, object)) {
            if (object == "BU_") {
                target = Target::Ecu;
                std::string ecuName;
                if (!CDbAccess::nextToken(cursor, ecuName)) throw std::runtime_error("BA_ BU_ without a name");
                std::string value = valueText(cursor);
                checkNodeNumber(db, state, name, value);
                // A value for an ECU that is not in the database is dropped without a record.
                if (CDbECU* e = db.findEcu(ecuName)) e->setAttribute(name, value, false);
            } else if (object == "BO_" || object == "SG_") {
                const bool isSignal = object == "SG_";
                target = isSignal ? Target::Signal : Target::Message;
                const char* end = nullptr;
                bool fits = true;
                uint32_t dbcId = CDbAccess::firstUnsigned(cursor, &end, &fits);
                // Leaves the whole statement, so applyValueExtras() does not report the same
                // number a second time.
                if (!fits) return reportLeftOut(db, state, "frame identifier out of range; attribute ignored");
                const uint32_t identifier = dbcId & 0x7FFFFFFFu;
                const int32_t extended = static_cast<int32_t>(dbcId >> 31);
                std::string signalName;
                if (!end) {
                    // no identifier: nothing to set
                } else if (!isSignal) {
                    std::string value = valueText(end);
                    if (CDbMessage* m = db.findMessage(identifier, extended)) {
                        // The long name replaces the message's name and is not kept as an
                        // attribute.
                        if (name == "SystemMessageLongSymbol") m->name = value;
                        else m->setAttribute(name, value, false);
                    }
                } else if (const char* after = end; CDbAccess::nextToken(after, signalName)) {
                    std::string value = valueText(after);
                    if (CDbChannel* s = db.findSignal(identifier, extended, signalName)) {
                        if (name == "SystemSignalLongSymbol") s->name = value;
                        else s->setAttribute(name, value, false);
                    }
                }
            } else if (object == "\"") {
                target = Target::Network;
                // With no object keyword, the quote just read opens the value itself, so
                // valueText() starts one character back to see it.
                db.setAttribute(name, valueText(cursor - 1), false);
            }
        }
    }
    if (const char* pgn = std::strstr(rest, "1939PGN")) {
        // On an ECU, message or signal the flag does not change the mode, but the statement still
        // ends here.
        if (target == Target::NotQuoted || target == Target::Network || target == Target::Other) {
            uint32_t flag = 0;
            if (!attributeNumber(db, state, pgn + 7, "J1939PGN", UINT32_MAX, flag)) return;
            // An explicit flag cancels the default, even when it is 0: default 1 followed by value
            // 0 leaves both false, and the identifiers are not rebuilt.
            state.j1939Default = false;
            state.j1939Explicit = flag != 0;
        }
        return;
    }
    applyValueExtras(db, state, rest);
}

// Run once, after the messages and attributes have been read: a second run would shift identifiers
// that are already built.
void rebuildJ1939Identifiers(CDbAccess& db, const DbcParseState& state) {
    if (!state.j1939Default && !state.j1939Explicit) return;
    for (CDbMessage& m : db.messages) {
        // The low 16 bits of the old identifier move to bits 8-23. Identifier 0xFEF1 with priority
        // 6 and source 0xFE gives 0x80000000 | 0x00FEF100 | 0x180000FE = 0x98FEF1FE. Parts not
        // given stay zero.
        uint32_t pgn = (m.identifier & 0xFFFFu) << 8;
        m.identifier = 0x80000000u | pgn | (m.j1939Value & m.j1939Given);
    }
    // Lookups by the old identifiers no longer fit the messages, so the index has to go once they
    // have changed.
    db.forgetMessageIndex();
}

}  // namespace kelvorndc
