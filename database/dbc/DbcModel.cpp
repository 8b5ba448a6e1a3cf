/*
 * Builds the in-memory model of a DBC or KCD file and answers lookups in it. A new signal goes to
 * the message added last, so messages and signals must be added in that order. Comments and float
 * marks reach their objects by identifier or name, for messages through an index that is extended
 * on demand. An object's attributes are merged on reading from its own entries and a defaults
 * table it only points to. Units likewise live once in a text pool that the signals point into, so
 * the model must outlive them.
 */
#include "database/dbc/DbcModel.h"

#include <algorithm>

#include "database/dbc/DbcScanning.h"

namespace kelvorndc {

namespace {

// Accessors that return a reference need a string that outlives the call; this one stands for an
// absent value.
const std::string& emptyText() {
    static const std::string empty;
    return empty;
}

// Moves the start bit of a big-endian signal from its most significant bit
// (as DBC writes it) to its least significant bit.
int32_t bigEndianStartToLsb(int32_t start, int32_t length) {
    // A big-endian signal runs from its start down to bit 0 and goes on at bit 7 of the following
    // byte. Here n counts the steps left to the last bit; a length of 1 or less leaves the start
    // unchanged.
    int64_t s = start;
    int64_t n = static_cast<int64_t>(length) - 1;
    while (n > 0) {
        // The second modulo keeps the bit index within 0 to 7 for a negative position too.
        int64_t e = ((s % 8) + 8) % 8;
        if (n <= e) {
            s -= n;
            break;
        }
        if (e > 0) {
            s -= e;
            n -= e;
            continue;
        }
        // At bit 0 of a byte: whole bytes below, then the rest of the next one.
        int64_t wholeBytes = n / 8;
        // Start 7 with 20 bits: the first byte brings s to 0 and n to 12, one whole byte gives s =
        // 8 and n = 4, and the last 4 bits lie at the top of the next byte, so s = 8 + 16 - 4 =
        // 20.
        s += 8 * wholeBytes;
        n -= 8 * wholeBytes;
        if (n > 0) s += 16 - n;
        break;
    }
    // The sum is kept in 64 bits, so an extreme start or length ends at the limit instead of
    // wrapping.
    return static_cast<int32_t>(std::clamp<int64_t>(s, INT32_MIN, INT32_MAX));
}

}  // namespace

// ---- Attribute lists ---------------------------------------------------------------

template <class Place>
void CDbcAttributes::visitInOrder(Place&& place) const {
    // Own entries and shared defaults merged in the order they were given.
    std::size_t next = sharedFrom_;
    const std::size_t end = shared_ ? shared_->size() : 0;
    // With sharedFrom_ 1, a table of four defaults and an own entry set when the table held three,
    // the order is defaults 1 and 2, the own entry, default 3. This relies on the table only being
    // appended to.
    for (const Attribute& own : attributes.get()) {
        for (; next < end && next < own.sharedBefore; ++next) place((*shared_)[next], true);
        place(own, own.isDefault);
    }
    for (; next < end; ++next) place((*shared_)[next], true);
}

void CDbcAttributes::listAttributes(std::vector<AttributeView>& out) const {
    out.clear();
    visitInOrder([&out](const Attribute& a, bool isDefault) {
        // The first mention of a name fixes its place in the list. A later explicit value replaces
        // the value in that place; a later default is dropped.
        for (AttributeView& v : out) {
            if (*v.name != a.name) continue;
            if (!isDefault) {
                v.value = &a.value;
                v.isDefault = false;
            }
            return;
        }
        out.push_back(AttributeView{&a.name, &a.value, isDefault});
    });
}

std::size_t CDbcAttributes::attributeCount() const {
    std::vector<AttributeView> list;
    listAttributes(list);
    return list.size();
}

const Attribute* CDbcAttributes::findEntry(std::string_view name) const {
    const Attribute* found = nullptr;
    visitInOrder([&](const Attribute& a, bool isDefault) {
        // Same precedence as listAttributes(). The visit cannot stop at the first match, because
        // an explicit entry may follow a default of the same name.
        if (a.name == name && (!found || !isDefault)) found = &a;
    });
    return found;
}

const std::string& CDbcAttributes::findAttribute(std::string_view name) const {
    const Attribute* a = findEntry(name);
    return a ? a->value : emptyText();
}

void CDbcAttributes::setAttribute(std::string_view name, std::string_view value, bool isDefault) {
    std::vector<Attribute>& own = attributes.edit();
    // Only own entries are searched. A shared default of the same name stays in its table, and the
    // merge lets an explicit own entry win over it.
    for (Attribute& a : own) {
        if (a.name != name) continue;
        if (!isDefault) {
            a.value.assign(value);
            a.isDefault = false;
        }
        return;
    }
    // Remembers how many shared defaults came earlier, which is what visitInOrder() needs to place
    // this entry among them.
    const uint32_t before = shared_ ? static_cast<uint32_t>(shared_->size()) : 0;
    own.push_back(Attribute{std::string(name), std::string(value), isDefault, before});
}

void CDbcAttributes::shareDefaults(const std::vector<Attribute>* table, std::size_t index) {
    // Later calls can be ignored: defaults appended to the table reach the object through the
    // pointer it already holds.
    if (shared_) return;
    shared_ = table;
    sharedFrom_ = static_cast<uint32_t>(index);
}

void CDbcAttributes::copyAttributesFrom(const CDbcAttributes& other) {
    // The defaults table is shared, not copied, so this object also sees defaults appended later.
    attributes = other.attributes;
    shared_ = other.shared_;
    sharedFrom_ = other.sharedFrom_;
}

int32_t CDbcAttribEnums::enumKind(std::size_t i) const {
    int32_t kind = enums[i].kind;
    return kind >= kAttrNetwork && kind <= kAttrSignal ? kind : kAttrNone;
}

// ---- Comment accumulators ------------------------------------------------------------

void Literal::clear() {
    text.clear();
    unfinished = false;
}

void Comment::clear() {
    targetKind = kNone;
    targetName.clear();
    // The qualified call bypasses virtual dispatch, which would call this method again without
    // end.
    Literal::clear();
}

void Comment::appendQuoted(const char* p) {
    // The text counts as open until a closing quote is met. Characters are added to what is
    // already there, so clear() belongs between two comments.
    unfinished = true;
    while (*p) {
        if (*p == '\\' && p[1] == '"') {
            // A backslash escapes the quote unless only blanks and a semicolon follow. Thus
            // logs\"; ends the text and keeps the backslash, while \"b\" c goes on and yields "b"
            // c.
            const char* after = p + 2;
            while (*after == ' ' || *after == '\t' || *after == '\r' || *after == '\n') ++after;
            if (*after == ';') {
                text += '\\';
                unfinished = false;  // the quote closes the text
                return;
            }
            text += '"';
            p += 2;
            continue;
        }
        if (*p == '"') {
            unfinished = false;
            return;
        }
        text += *p++;
    }
    text += '\n';
}

void Comment::setKeyword(const char* p) {
    targetName.clear();
    while (isIdentifierChar(static_cast<unsigned char>(*p))) targetName += *p++;
}

const std::string* TextPool::intern(std::string_view text) {
    // A repeat of the text asked for last skips the search. Signals keep the returned pointer, so
    // entries must neither move nor vanish while signals use them.
    if (last_ && *last_ == text) return last_;
    auto found = texts_.find(text);
    if (found == texts_.end()) found = texts_.emplace(text).first;
    last_ = &*found;
    return last_;
}

const std::string& CDbChannel::getUnit() const { return unitText ? *unitText : emptyText(); }

void CDbChannel::setComment(std::string_view text) {
    if (text.empty()) comment.reset();
    else comment.edit().assign(text);
}

// ---- Model building --------------------------------------------------------------------

CDbMessage& CDbAccess::addMessage(std::string_view name, uint32_t identifier, int32_t extended,
                                  int32_t payloadLength, int32_t transmitter) {
    // The returned reference holds only until another message is added, since growth may move the
    // elements.
    CDbMessage& m = messages.emplace_back(signalStore());
    m.name.assign(name);
    m.identifier = identifier & 0x7FFFFFFFu;
    m.extended = extended ? 1 : 0;
    m.payloadLength = payloadLength;
    m.transmitter = transmitter;
    return m;
}

CDbChannel& CDbAccess::addSignal(std::string_view name, int32_t startBit, int32_t length, bool isUnsigned,
                                 double factor, double offset, double defaultValue, double minimum, double maximum,
                                 int32_t byteOrderNumber, int32_t muxIndicator, std::string_view unit,
                                 std::string_view commentText) {
    CDbMessage& m = messages.back();
    // The numbering is the reverse of ByteOrderCode: 0 here means big-endian, which is stored as
    // 1.
    const bool bigEndian = byteOrderNumber == 0;
    const int32_t start = bigEndian ? bigEndianStartToLsb(startBit, length) : startBit;
    // The message remembers its switch by the converted start bit; the signal itself is stored
    // with -1, like one without a mode.
    if (muxIndicator == -2) {
        m.muxSwitchStartBit = start;
        muxIndicator = -1;
    }
    CDbChannel& s = m.signals.emplace_back();
    s.name.assign(name);
    s.startBit = start;
    s.bitLength = length;
    s.dataType = isUnsigned ? kTypeUnsigned : kTypeSigned;
    s.byteOrder = bigEndian ? kBigEndian : kLittleEndian;
    s.factor = factor;
    s.offset = offset;
    s.defaultValue = defaultValue;
    s.minimum = minimum;
    s.maximum = maximum;
    setUnit(s, unit);
    s.setComment(commentText);
    s.muxValue = muxIndicator;
    return s;
}

void CDbAccess::setUnit(CDbChannel& signal, std::string_view unit) {
    const std::string_view kept = cutToCharacters(unit, kMaxUnitCharacters);
    // Null, not an empty pool entry, marks a missing unit; getUnit() turns it into empty text.
    signal.unitText = kept.empty() ? nullptr : units_.intern(kept);
}

CDbECU& CDbAccess::addEcu(std::string_view name) {
    CDbECU& e = ecus.emplace_back();
    e.name.assign(name);
    return e;
}

void CDbAccess::addEnumEntry(int32_t kind, std::string_view name, std::string_view values) {
    enums.push_back(AttribEnumEntry{kind, std::string(name), std::string(values)});
}

// ---- Lookups -------------------------------------------------------------------------------

const std::vector<std::size_t>* CDbAccess::messagesWithId(uint32_t identifier, int32_t extended) {
    // The extended flag fills the upper half, so identifier 0x123 gives key 0x123 as standard and
    // 0x100000123 as extended.
    auto key = [](uint32_t id, int32_t ext) { return static_cast<uint64_t>(static_cast<uint32_t>(ext)) << 32 | id; };
    // Indexes just the messages added since the last lookup. Positions are stored instead of
    // pointers because a growing vector may move its messages.
    for (; indexedMessages_ < messages.size(); ++indexedMessages_) {
        const CDbMessage& m = messages[indexedMessages_];
        messagesById_[key(m.identifier, m.extended)].push_back(indexedMessages_);
    }
    const auto found = messagesById_.find(key(identifier, extended));
    return found == messagesById_.end() ? nullptr : &found->second;
}

void CDbAccess::forgetMessageIndex() {
    // Both resets belong together: clearing the map alone would lose the messages already counted,
    // resetting the count alone would enter their positions twice.
    messagesById_.clear();
    indexedMessages_ = 0;
}

CDbMessage* CDbAccess::findMessage(uint32_t identifier, int32_t extended) {
    const std::vector<std::size_t>* positions = messagesWithId(identifier, extended);
    // A list comes into being with its first position, so front() is valid and names the earliest
    // message.
    return positions ? &messages[positions->front()] : nullptr;
}

CDbChannel* CDbAccess::findSignal(uint32_t identifier, int32_t extended, std::string_view name) {
    // Looks only in the first message with the identifier, and there only at signals held
    // directly, not at those of its multiplexers. setSignalComment() goes on to later messages
    // with the same identifier.
    CDbMessage* m = findMessage(identifier, extended);
    if (!m) return nullptr;
    for (CDbChannel& s : m->signals) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

CDbECU* CDbAccess::findEcu(std::string_view name) {
    for (CDbECU& e : ecus) {
        if (e.name == name) return &e;
    }
    return nullptr;
}

void CDbAccess::setMessageComment(uint32_t identifier, int32_t extended, std::string_view text) {
    if (CDbMessage* m = findMessage(identifier, extended)) m->comment.assign(text);
}

void CDbAccess::setSignalComment(uint32_t identifier, int32_t extended, std::string_view name,
                                 std::string_view text) {
    const std::vector<std::size_t>* positions = messagesWithId(identifier, extended);
    if (!positions) return;
    for (std::size_t position : *positions) {
        for (CDbChannel& s : messages[position].signals) {
            if (s.name == name) {
                s.setComment(text);
                return;
            }
        }
    }
}

void CDbAccess::setEcuComment(std::string_view name, std::string_view text) {
    if (CDbECU* e = findEcu(name)) e->comment.assign(text);
}

void CDbAccess::setNetworkComment(std::string_view text) { comment.assign(text); }

void CDbAccess::markSignalFloat(uint32_t dbcIdentifier, std::string_view name) {
    const uint32_t identifier = dbcIdentifier & 0x7FFFFFFFu;
    const int32_t extended = (dbcIdentifier >> 31) & 1;
    const std::vector<std::size_t>* positions = messagesWithId(identifier, extended);
    if (!positions) return;
    for (std::size_t position : *positions) {
        for (CDbChannel& s : messages[position].signals) {
            if (s.name == name) {
                s.dataType = kTypeFloat;
                // Leaves only the signal loop, so further messages with the same identifier are
                // still visited, unlike in setSignalComment().
                break;
            }
        }
    }
}

int32_t CDbAccess::enumIndex(std::string_view name, std::string_view value) const {
    for (const AttribEnumEntry& e : enums) {
        // The first entry of that name decides, whatever its kind. In the list Off,On,Error the
        // value On is met after one comma and gives 1; the comparison is exact, including case and
        // blanks.
        if (e.name != name) continue;
        std::string_view list = e.value;
        int32_t position = 0;
        for (;;) {
            std::size_t comma = list.find(',');
            if (list.substr(0, comma) == value) return position;
            if (comma == std::string_view::npos) return -1;
            list.remove_prefix(comma + 1);
            ++position;
        }
    }
    return -1;
}

}  // namespace kelvorndc
