// The element callbacks of the KCD reader: they turn the elements reported
// by the tokenizer into messages, signals ("channels") and multiplexers.
#include <array>
#include <string_view>

#include "database/core/NumberText.h"
#include "database/dbc/DbcModel.h"
#include "database/dbc/DbcNumberFormat.h"
#include "database/dbc/DbcScanning.h"

namespace kelvorndc {

namespace {

// Element and attribute names share this table, and the position of a name is its tag number. Some
// names occur more than once: "start" is 18 for a channel's bitfield and 29 for a multiplexer, so
// the place where tagId begins its search decides which one is found.
constexpr std::array<std::string_view, 35> kcdTagTable = {
    "kelcan_config", "min_version", "saved", "message", "channel", "bitfield", "linear_scaling",
    "mux", "mode", "name", "id", "extended", "dbc", "conflicts", "bytes", "interface", "name",
    "comment", "start", "bits", "order", "type", "factor", "offset", "max", "min", "default",
    "unit", "name", "start", "bits", "order", "defmode", "conflicts", "val",
};

// Each value is the index of its name in kcdTagTable. A name inserted there shifts the ones after
// it, so both have to change together.
enum Tag : int32_t {
    kTagMessage = 3,
    kTagChannel = 4,
    kTagBitfield = 5,
    kTagScaling = 6,
    kTagMux = 7,
    kTagMode = 8,
    kTagId = 10,
    kTagExtended = 11,
    kTagConflicts = 13,
    kTagBytes = 14,
    kTagInterface = 15,
    kTagComment = 17,
    kTagStart = 18,
    kTagBits = 19,
    kTagOrder = 20,
    kTagType = 21,
    kTagFactor = 22,
    kTagOffset = 23,
    kTagMax = 24,
    kTagMin = 25,
    kTagDefault = 26,
    kTagUnit = 27,
    kTagMuxName = 28,
    kTagMuxStart = 29,
    kTagMuxBits = 30,
    kTagMuxOrder = 31,
    kTagMuxDefmode = 32,
    kTagMuxConflicts = 33,
    kTagVal = 34,
};

// Each number of a KCD text is taken exactly; one that is not a whole number
// (a real for the scaling values) or does not fit is recorded with its line
// and leaves the value as it was.
void refuseNumber(CDbAccess& db, std::string_view what, const std::string& text, kelvorndb::NumberText result) {
    // Adds a finding without calling setError, so the parse goes on with the old value. At most 63
    // bytes of the text are quoted, which keeps a finding short.
    db.readerFindings.push_back("line " + std::to_string(db.line()) + ": " + std::string(what) + " \"" +
                                text.substr(0, 63) + "\" " + kelvorndb::numberTextProblem(result) +
                                "; value not taken");
}

void readNumber(CDbAccess& db, std::string_view what, const std::string& text, int32_t& value) {
    const kelvorndb::NumberText result = kelvorndb::readWholeNumber(text, value);
    if (result != kelvorndb::NumberText::Ok) refuseNumber(db, what, text, result);
}

void readReal(CDbAccess& db, std::string_view what, const std::string& text, double& value) {
    const kelvorndb::NumberText result = readDbcReal(text, value);
    if (result != kelvorndb::NumberText::Ok) refuseNumber(db, what, text, result);
}

// One item split into its name and value; false for an item without '='.
bool splitItem(const std::string& item, std::string& name, std::string& value) {
    name = item;
    bool hasValue = false;
    value = splitAtEquals(name, &hasValue);
    return hasValue;
}

}  // namespace

// Looks at each entry once, from start to the end of the table and then round from its beginning;
// a start outside the table counts as 0. "bits" gives 19 when searched from 0 and 30 when searched
// from 28. A name that is nowhere in the table gives -1.
int32_t CDbAccess::tagId(std::string_view name, int32_t start) {
    const int32_t count = static_cast<int32_t>(kcdTagTable.size());
    int32_t index = (start >= 0 && start < count) ? start : 0;
    for (int32_t n = 0; n < count; ++n) {
        if (kcdTagTable[static_cast<std::size_t>(index)] == name) return index;
        index = (index + 1) % count;
    }
    return -1;
}

// Handles the attributes of an element, then puts its tag on tagStack, where endElement and
// characterData look for it. New objects go to the back of their lists, so the back of messages is
// the message being read. An early setError leaves the stack as it was.
void CDbAccess::startElement(const std::string& name, const std::vector<std::string>& items) {
    // kcdDepth is the index of the innermost open element and is below 0 outside the root. The
    // push at the end raises it by one, so it has to be under kTagStackSize - 1 here to stay
    // inside tagStack.
    if (kcdDepth >= kTagStackSize - 1) return setError();
    if (kcdDepth < 0 && kcdRootName.empty()) kcdRootName = name;
    const int32_t parent = kcdTag(kcdDepth);
    const int32_t tag = tagId(name, 0);
    std::string itemName, value;

    switch (tag) {
        case kTagMessage: {
            if (items.empty()) return setError();
            // The first attribute is taken as the name whatever it is called, so the name has to
            // come first.
            splitItem(items.front(), itemName, value);
            messages.emplace_back().name = value;
            // Without this, a bitfield ahead of the first channel of this message would change the
            // last channel of the message before.
            kcdCurrentSignal = nullptr;
            break;
        }
        case kTagChannel: {
            if (items.empty()) return setError();
            splitItem(items.front(), itemName, value);
            if (messages.empty()) return setError();
            CDbMessage& m = messages.back();
            // A channel directly in a message is a plain signal. One inside a mode joins the
            // latest multiplexer and takes the mode's value: under a mode with val 3 its muxValue
            // is 3. Any other parent fails the parse.
            if (parent == kTagMessage) {
                kcdCurrentSignal = &m.signals.emplace_back();
            } else if (parent == kTagMode && !m.multiplexers.empty()) {
                kcdCurrentSignal = &m.multiplexers.back().signals.emplace_back();
                kcdCurrentSignal->muxValue = kcdCurrentMode;
            } else {
                return setError();
            }
            kcdCurrentSignal->name = value;
            break;
        }
        case kTagBitfield:
        case kTagScaling: {
            if (!kcdCurrentSignal) return setError();
            CDbChannel& s = *kcdCurrentSignal;
            // Both elements share one switch, and only the start of the search differs. From 18,
            // "start" gives 18 and is stored; from 22 it meets the multiplexer's entry 29 first,
            // which has no case here, so linear_scaling ignores it.
            const int32_t from = tag == kTagBitfield ? kTagStart : kTagFactor;
            for (const std::string& item : items) {
                if (!splitItem(item, itemName, value)) return setError();
                switch (tagId(itemName, from)) {
                    case kTagStart: readNumber(*this, itemName, value, s.startBit); break;
                    case kTagBits: readNumber(*this, itemName, value, s.bitLength); break;
                    case kTagOrder: readNumber(*this, itemName, value, s.byteOrder); break;
                    case kTagType: readNumber(*this, itemName, value, s.dataType); break;
                    case kTagFactor: readReal(*this, itemName, value, s.factor); break;
                    case kTagOffset: readReal(*this, itemName, value, s.offset); break;
                    case kTagMax: readReal(*this, itemName, value, s.maximum); break;
                    case kTagMin: readReal(*this, itemName, value, s.minimum); break;
                    case kTagDefault: readReal(*this, itemName, value, s.defaultValue); break;
                    case kTagUnit: setUnit(s, value); break;
                    // An attribute without a case is skipped here, while a multiplexer fails the
                    // parse over one.
                    default: break;
                }
            }
            break;
        }
        case kTagMux: {
            if (parent != kTagMessage || messages.empty()) return setError();
            // Filled locally and added only after the last check, so a multiplexer that fails the
            // parse never gets into the message.
            CDbMultiplexer mux;
            bool named = false;
            for (const std::string& item : items) {
                if (!splitItem(item, itemName, value)) return setError();
                // Starting at 28 finds the multiplexer's own entries ahead of the channel's:
                // "order" gives 31, not 20.
                switch (tagId(itemName, kTagMuxName)) {
                    case kTagMuxName:
                        mux.name = value;
                        named = true;
                        break;
                    case kTagMuxStart: readNumber(*this, itemName, value, mux.switchStartBit); break;
                    case kTagMuxBits: readNumber(*this, itemName, value, mux.switchBitLength); break;
                    case kTagMuxOrder: readNumber(*this, itemName, value, mux.switchByteOrder); break;
                    case kTagMuxDefmode: readNumber(*this, itemName, value, mux.switchDefault); break;
                    case kTagMuxConflicts: readNumber(*this, itemName, value, mux.conflicts); break;
                    default: return setError();
                }
            }
            // A multiplexer needs a name; the parse fails without one.
            if (!named) return setError();
            messages.back().multiplexers.push_back(std::move(mux));
            kcdCurrentSignal = nullptr;
            // A refused mode value leaves this as it was, so -1 is what the channels of the first
            // mode get in that case.
            kcdCurrentMode = -1;
            break;
        }
        case kTagMode: {
            // The first attribute of a mode has to be val; further ones are not looked at.
            if (parent != kTagMux || items.empty() || !splitItem(items.front(), itemName, value) ||
                tagId(itemName, kTagVal) != kTagVal)
                return setError();
            readNumber(*this, "mode val", value, kcdCurrentMode);
            break;
        }
        case kTagId: {
            if (messages.empty()) return setError();
            for (const std::string& item : items) {
                if (!splitItem(item, itemName, value)) return setError();
                // Only a value that begins with '0' means a standard identifier; "1", "yes" and an
                // empty value all store 1.
                if (tagId(itemName, kTagExtended) == kTagExtended)
                    messages.back().extended = (!value.empty() && value[0] == '0') ? 0 : 1;
            }
            break;
        }
        // Elements without a case, unknown ones with tag -1 included, are still pushed, so their
        // end tags match and the depth stays right for what they contain.
        default: break;
    }
    tagStack[++kcdDepth] = tag;
}

void CDbAccess::endElement(const std::string& name) {
    // The search starts at 0 as in startElement, because a repeated name would otherwise get
    // another number: "conflicts" is 13 from 0 but 33 from 28. The end tag has to match the
    // innermost open element.
    const int32_t tag = tagId(name, 0);
    if (kcdDepth < 0 || tagStack[kcdDepth] != tag) return setError();
    --kcdDepth;
}

// Gets the text between a start tag and the next tag, which may be empty. The element, its parent
// and its grandparent decide where the text goes: for a comment in a channel of a mode, t is 17, p
// is 4 and g is 8.
void CDbAccess::characterData(const std::string& text) {
    if (kcdDepth < 0) return;
    const int32_t d = kcdDepth;
    const int32_t t = kcdTag(d);
    const int32_t p = kcdTag(d - 1);
    const int32_t g = kcdTag(d - 2);
    switch (t) {
        case kTagId:
        case kTagBytes:
        case kTagInterface: {
            if (d == 0 || p != kTagMessage || messages.empty()) return setError();
            CDbMessage& m = messages.back();
            if (t == kTagId) {
                // Bit 31 of the identifier marks an extended one (the DBC way): a KCD
                // identifier has 31 bits at most.
                int32_t id = -1;
                // Read into a signed local because the identifier is unsigned. A text of "-5"
                // reads as a whole number, is then turned into OutOfRange and refused, and the
                // message keeps the identifier it had.
                kelvorndb::NumberText result = kelvorndb::readWholeNumber(text, id);
                if (result == kelvorndb::NumberText::Ok && id < 0) result = kelvorndb::NumberText::OutOfRange;
                if (result == kelvorndb::NumberText::Ok) m.identifier = static_cast<uint32_t>(id);
                else refuseNumber(*this, "id", text, result);
            } else if (t == kTagBytes) {
                readNumber(*this, "bytes", text, m.payloadLength);
            } else {
                readNumber(*this, "interface", text, m.interfaceWord);
            }
            break;
        }
        case kTagConflicts: {
            if (d == 0 || messages.empty()) return setError();
            CDbMessage& m = messages.back();
            // The text itself is not looked at: whatever it holds, 0 is stored for the message or
            // for the channel added last.
            if (p == kTagMessage) {
                m.conflicts = 0;
            } else if (p == kTagChannel && d >= 2 && g == kTagMessage && !m.signals.empty()) {
                m.signals.back().conflicts = 0;
            } else if (p == kTagChannel && d >= 2 && g == kTagMode && !m.multiplexers.empty() &&
                       !m.multiplexers.back().signals.empty()) {
                m.multiplexers.back().signals.back().conflicts = 0;
            } else {
                setError();
            }
            break;
        }
        case kTagComment: {
            // This comes before the checks, so with comments switched off a misplaced comment does
            // not fail the parse.
            if (!keepComments) return;
            if (d == 0 || messages.empty()) return setError();
            CDbMessage& m = messages.back();
            if (p == kTagMessage) {
                m.comment = text;
            } else if (p == kTagMux) {
                if (m.multiplexers.empty()) return setError();
                // The mux start tag has already added its multiplexer, so the last one is the one
                // this comment belongs to.
                m.multiplexers.back().comment = text;
            } else if (p == kTagChannel) {
                if (d == 1) return setError();
                // startElement admits a channel only under a message or a mode, so these two
                // branches cover the channels that can be open here.
                if (g == kTagMessage) {
                    if (m.signals.empty()) return setError();
                    m.signals.back().setComment(text);
                } else if (g == kTagMode) {
                    if (m.multiplexers.empty() || m.multiplexers.back().signals.empty()) return setError();
                    m.multiplexers.back().signals.back().setComment(text);
                }
            } else {
                setError();
            }
            break;
        }
        default: break;
    }
}

}  // namespace kelvorndc
