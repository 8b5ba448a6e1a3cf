#pragma once
// In-memory model of one DBC or KCD file between reading and conversion.
//
// The readers fill the public fields of the CDb classes; the conversion into
// database rows reads the model only through the CKc interfaces, so both
// formats go through the same conversion. Everything is owned by value.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "database/dbc/CompactFields.h"
#include "database/dbc/KcdXmlParser.h"
#include "database/xmldom/HugePageBlocks.h"

namespace kelvorndc {

struct Attribute {
    std::string name;
    std::string value;
    bool isDefault = false;
    // Shared defaults of the object's kind already given when the entry was
    // first set (see CDbcAttributes::shareDefaults).
    uint32_t sharedBefore = 0;
};

// One entry of an object's attribute list as the conversion reads it.
struct AttributeView {
    const std::string* name = nullptr;
    const std::string* value = nullptr;
    bool isDefault = false;
};

// Object kinds of attribute definitions and enumeration entries.
enum AttributeObjectKind : int32_t {
    kAttrNone = 0,
    kAttrNetwork = 1,
    kAttrNode = 2,
    kAttrMessage = 3,
    kAttrSignal = 4,
};

struct AttribEnumEntry {
    int32_t kind = kAttrNone;
    std::string name;
    std::string value;  // the quoted values of the definition joined with ','
};

struct VtableEntry {
    int32_t value = 0;
    std::string text;
};

// ---- Interfaces (no data) ---------------------------------------------------

class CKcAttributes {
public:
    virtual ~CKcAttributes() = default;
    // The attributes in the order they were first given, into `out`
    // (emptied first; the views point into the model).
    virtual void listAttributes(std::vector<AttributeView>& out) const = 0;
    // Value of the first attribute whose name equals `name`; "" when none.
    virtual const std::string& findAttribute(std::string_view name) const = 0;
};

class CKcAttribEnums {
public:
    virtual ~CKcAttribEnums() = default;
    virtual std::size_t enumCount() const = 0;
    // The stored kind when it is 1 to 4, else 0.
    virtual int32_t enumKind(std::size_t i) const = 0;
    virtual const std::string& enumName(std::size_t i) const = 0;
    virtual const std::string& enumValue(std::size_t i) const = 0;
};

class CKcVtables {
public:
    virtual ~CKcVtables() = default;
    virtual std::size_t vtableCount() const = 0;
    virtual int32_t vtableValue(std::size_t i) const = 0;
    virtual const std::string& vtableText(std::size_t i) const = 0;
};

class CKcChannel : public virtual CKcAttributes, public virtual CKcVtables {
public:
    virtual const std::string& getName() const = 0;
    virtual int32_t getConflicts() const = 0;
    virtual void setConflicts(int32_t flags) = 0;
    virtual int32_t getStartBit() const = 0;
    virtual int32_t getBitLength() const = 0;
    virtual int32_t getByteOrder() const = 0;
    virtual int32_t getDataType() const = 0;
    virtual double getFactor() const = 0;
    virtual double getOffset() const = 0;
    virtual double getDefaultValue() const = 0;
    virtual double getMinimum() const = 0;
    virtual double getMaximum() const = 0;
    virtual int32_t getMuxValue() const = 0;
    virtual const std::string& getUnit() const = 0;
    virtual const std::string& getComment() const = 0;
    virtual std::size_t receiverCount() const = 0;
    virtual int64_t receiver(std::size_t i) const = 0;
};

class CKcMultiplexer : public virtual CKcAttributes, public virtual CKcVtables {
public:
    virtual const std::string& getName() const = 0;
    virtual int32_t getSwitchStartBit() const = 0;
    virtual int32_t getSwitchBitLength() const = 0;
    virtual int32_t getSwitchByteOrder() const = 0;
    virtual int32_t getSwitchDefault() const = 0;
    virtual const std::string& getComment() const = 0;
    virtual int32_t getConflicts() const = 0;
    virtual void setConflicts(int32_t flags) = 0;
    virtual std::size_t signalCount() const = 0;
    virtual const CKcChannel& signalAt(std::size_t i) const = 0;
    virtual std::size_t nestedCount() const = 0;
    virtual const CKcMultiplexer& nestedAt(std::size_t i) const = 0;
};

class CKcMessage : public virtual CKcAttributes {
public:
    virtual const std::string& getName() const = 0;
    virtual int32_t getConflicts() const = 0;
    virtual void setConflicts(int32_t flags) = 0;
    virtual uint32_t getIdentifier() const = 0;  // without bit 31
    virtual int32_t getExtended() const = 0;
    virtual int32_t getPayloadLength() const = 0;
    virtual int32_t getInterface() const = 0;
    virtual const std::string& getComment() const = 0;
    virtual std::size_t signalCount() const = 0;
    virtual const CKcChannel& signalAt(std::size_t i) const = 0;
    virtual std::size_t multiplexerCount() const = 0;
    virtual const CKcMultiplexer& multiplexerAt(std::size_t i) const = 0;
    virtual bool hasCycleTime() const = 0;
    virtual bool cycleTimeFromDefault() const = 0;
    virtual double getCycleTime() const = 0;
    virtual double getStartDelayTime() const = 0;
    virtual double getDelayTime() const = 0;
    virtual int32_t getTransmitter() const = 0;
};

class CKcECU : public virtual CKcAttributes {
public:
    virtual const std::string& getName() const = 0;
    virtual const std::string& getComment() const = 0;
};

class CKcDbAccess : public virtual CKcAttributes, public virtual CKcAttribEnums {
public:
    virtual std::size_t ecuCount() const = 0;
    virtual const CKcECU& ecuAt(std::size_t i) const = 0;
    virtual std::size_t messageCount() const = 0;
    virtual const CKcMessage& messageAt(std::size_t i) const = 0;
    virtual bool hasMultiplexing() const = 0;
    virtual bool secondFlag() const = 0;
    virtual const std::string& getComment() const = 0;
};

// ---- Implementations ----------------------------------------------------------

// An object's attributes: its own entries, and the defaults of its kind held
// once in a table the model shares among all objects of the kind (defaults
// from `sharedFrom` on apply: those given while the object existed).
class CDbcAttributes : public virtual CKcAttributes {
public:
    void listAttributes(std::vector<AttributeView>& out) const override;
    const std::string& findAttribute(std::string_view name) const override;
    // Null when there is no attribute of that name.
    const Attribute* findEntry(std::string_view name) const;
    std::size_t attributeCount() const;

    // An explicit value always ends as the entry; a default only fills a gap.
    void setAttribute(std::string_view name, std::string_view value, bool isDefault);
    // Entry `index` of `table` (and every later one) applies to this object
    // as a default; the first call fixes the table and the start.
    void shareDefaults(const std::vector<Attribute>* table, std::size_t index);
    void copyAttributesFrom(const CDbcAttributes& other);

    // The object's own entries (most objects have none).
    OutOfLine<std::vector<Attribute>> attributes;

private:
    template <class Place>
    void visitInOrder(Place&& place) const;

    const std::vector<Attribute>* shared_ = nullptr;
    uint32_t sharedFrom_ = 0;
};

class CDbcAttribEnums : public virtual CKcAttribEnums {
public:
    std::size_t enumCount() const override { return enums.size(); }
    int32_t enumKind(std::size_t i) const override;
    const std::string& enumName(std::size_t i) const override { return enums[i].name; }
    const std::string& enumValue(std::size_t i) const override { return enums[i].value; }

    std::vector<AttribEnumEntry> enums;
};

class CDbcVtables : public virtual CKcVtables {
public:
    std::size_t vtableCount() const override { return vtable.get().size(); }
    int32_t vtableValue(std::size_t i) const override { return vtable.get()[i].value; }
    const std::string& vtableText(std::size_t i) const override { return vtable.get()[i].text; }

    OutOfLine<std::vector<VtableEntry>> vtable;
};

// Characters of a unit that the readers keep.
inline constexpr std::size_t kMaxUnitCharacters = 39;

// Data-type codes and byte-order codes as the readers store them.
enum DataTypeCode : int32_t { kTypeSigned = 0, kTypeUnsigned = 1, kTypeFloat = 2 };
enum ByteOrderCode : int32_t { kLittleEndian = 0, kBigEndian = 1 };

class CDbChannel : public CKcChannel, public CDbcAttributes, public CDbcVtables {
public:
    const std::string& getName() const override { return name; }
    int32_t getConflicts() const override { return conflicts; }
    void setConflicts(int32_t flags) override { conflicts = flags; }
    int32_t getStartBit() const override { return startBit; }
    int32_t getBitLength() const override { return bitLength; }
    int32_t getByteOrder() const override { return byteOrder; }
    int32_t getDataType() const override { return dataType; }
    double getFactor() const override { return factor; }
    double getOffset() const override { return offset; }
    double getDefaultValue() const override { return defaultValue; }
    double getMinimum() const override { return minimum; }
    double getMaximum() const override { return maximum; }
    int32_t getMuxValue() const override { return muxValue; }
    const std::string& getUnit() const override;
    const std::string& getComment() const override { return comment.get(); }
    std::size_t receiverCount() const override { return receivers.size(); }
    int64_t receiver(std::size_t i) const override { return receivers[i]; }
    // An empty text leaves no comment.
    void setComment(std::string_view text);

    std::string name;
    const std::string* unitText = nullptr;  // in the model's text pool; null: none
    double factor = 1.0;
    double offset = 0.0;
    double defaultValue = 0.0;
    double minimum = -100000000.0;
    double maximum = 100000000.0;
    int32_t conflicts = 0;
    int32_t startBit = 0;  // of the least significant bit
    int32_t bitLength = 0;
    int32_t dataType = kTypeSigned;
    int32_t byteOrder = kLittleEndian;
    int32_t muxValue = -1;
    OutOfLine<std::string> comment;
    ReceiverList receivers;  // ECU positions
};

class CDbMultiplexer : public CKcMultiplexer, public CDbcAttributes, public CDbcVtables {
public:
    CDbMultiplexer() = default;
    // The signals kept where `signalStore` keeps the message's.
    explicit CDbMultiplexer(std::pmr::memory_resource* signalStore) : signals(signalStore) {}
    const std::string& getName() const override { return name; }
    int32_t getSwitchStartBit() const override { return switchStartBit; }
    int32_t getSwitchBitLength() const override { return switchBitLength; }
    int32_t getSwitchByteOrder() const override { return switchByteOrder; }
    int32_t getSwitchDefault() const override { return switchDefault; }
    const std::string& getComment() const override { return comment; }
    int32_t getConflicts() const override { return conflicts; }
    void setConflicts(int32_t flags) override { conflicts = flags; }
    std::size_t signalCount() const override { return signals.size(); }
    const CKcChannel& signalAt(std::size_t i) const override { return signals[i]; }
    std::size_t nestedCount() const override { return nested.size(); }
    const CKcMultiplexer& nestedAt(std::size_t i) const override { return nested[i]; }

    std::string name;
    int32_t switchStartBit = 0;
    int32_t switchBitLength = 0;
    int32_t switchByteOrder = kLittleEndian;
    int32_t switchDefault = 0;
    int32_t conflicts = 0;
    std::string comment;
    std::pmr::vector<CDbChannel> signals;
    std::vector<CDbMultiplexer> nested;
};

class CDbMessage : public CKcMessage, public CDbcAttributes {
public:
    CDbMessage() = default;
    explicit CDbMessage(std::pmr::memory_resource* signalStore) : signals(signalStore) {}
    const std::string& getName() const override { return name; }
    int32_t getConflicts() const override { return conflicts; }
    void setConflicts(int32_t flags) override { conflicts = flags; }
    uint32_t getIdentifier() const override { return identifier & 0x7FFFFFFFu; }
    int32_t getExtended() const override { return extended; }
    int32_t getPayloadLength() const override { return payloadLength; }
    int32_t getInterface() const override { return interfaceWord; }
    const std::string& getComment() const override { return comment; }
    std::size_t signalCount() const override { return signals.size(); }
    const CKcChannel& signalAt(std::size_t i) const override { return signals[i]; }
    std::size_t multiplexerCount() const override { return multiplexers.size(); }
    const CKcMultiplexer& multiplexerAt(std::size_t i) const override { return multiplexers[i]; }
    bool hasCycleTime() const override { return hasCycle; }
    bool cycleTimeFromDefault() const override { return cycleFromDefault; }
    double getCycleTime() const override { return cycleTime; }
    double getStartDelayTime() const override { return startDelayTime; }
    double getDelayTime() const override { return delayTime; }
    int32_t getTransmitter() const override { return transmitter; }

    std::string name;
    int32_t conflicts = 0;
    uint32_t identifier = 0;  // bit 31 marks an extended identifier (DBC way)
    int32_t extended = 0;
    int32_t payloadLength = 0;
    int32_t interfaceWord = -1;
    std::string comment;
    int32_t transmitter = -1;
    uint32_t j1939Given = 0;
    uint32_t j1939Value = 0;
    double cycleTime = 0.0;
    bool cycleFromDefault = false;
    bool hasCycle = false;
    double startDelayTime = -1.0;
    bool startDelayFromDefault = false;
    bool hasStartDelay = false;
    double delayTime = -1.0;
    bool delayFromDefault = false;
    bool hasDelay = false;
    // From the model's signal arena when the DBC reader made the message.
    std::pmr::vector<CDbChannel> signals;
    std::vector<CDbMultiplexer> multiplexers;
    int32_t muxSwitchStartBit = -1;
};

class CDbECU : public CKcECU, public CDbcAttributes {
public:
    const std::string& getName() const override { return name; }
    const std::string& getComment() const override { return comment; }

    std::string name;
    std::string comment;
};

// Text accumulators of the DBC reader.
class Literal {
public:
    virtual ~Literal() = default;
    virtual void clear();

    std::string text;
    bool unfinished = false;
};

class Comment : public Literal {
public:
    enum TargetKind : int32_t { kNone = 0, kSignal = 1, kMessage = 2, kEcu = 3, kDatabase = 4 };

    void clear() override;
    // Appends the rest of a line after an opening quote (or a continuation
    // line) up to the closing quote; without one the comment stays open and
    // a line feed is appended.
    void appendQuoted(const char* text);
    // The target name becomes the leading identifier characters of `text`.
    void setKeyword(const char* text);

    std::string targetName;
    int32_t targetKind = kNone;
};

class CDbAccess : public CKcDbAccess, public CXmlParser, public CDbcAttributes, public CDbcAttribEnums {
public:
    CDbAccess() = default;
    // Objects point at the model's default tables.
    CDbAccess(const CDbAccess&) = delete;
    CDbAccess& operator=(const CDbAccess&) = delete;

    // CKcDbAccess
    std::size_t ecuCount() const override { return ecus.size(); }
    const CKcECU& ecuAt(std::size_t i) const override { return ecus[i]; }
    std::size_t messageCount() const override { return messages.size(); }
    const CKcMessage& messageAt(std::size_t i) const override { return messages[i]; }
    bool hasMultiplexing() const override { return hasMux; }
    bool secondFlag() const override { return second; }
    const std::string& getComment() const override { return comment; }

    // ---- Model building and lookups ----
    // Identifier: bits 0-30 of the DBC identifier; extended 0 or 1.
    CDbMessage& addMessage(std::string_view name, uint32_t identifier, int32_t extended, int32_t payloadLength,
                           int32_t transmitter);
    // Appends to the last message (which must exist). Byte-order number 0 is
    // big-endian; indicator -2 marks the multiplexer switch.
    CDbChannel& addSignal(std::string_view name, int32_t startBit, int32_t length, bool isUnsigned, double factor,
                          double offset, double defaultValue, double minimum, double maximum,
                          int32_t byteOrderNumber, int32_t muxIndicator, std::string_view unit,
                          std::string_view comment);
    CDbECU& addEcu(std::string_view name);
    // The unit cut to kMaxUnitCharacters, held in the model's pool.
    void setUnit(CDbChannel& signal, std::string_view unit);
    void addEnumEntry(int32_t kind, std::string_view name, std::string_view values);

    // Positions of the messages with the identifier, in message order; null
    // when there is none. Messages are indexed when a lookup first sees them:
    // whoever changes an identifier or removes messages afterwards calls
    // forgetMessageIndex().
    const std::vector<std::size_t>* messagesWithId(uint32_t identifier, int32_t extended);
    void forgetMessageIndex();
    CDbMessage* findMessage(uint32_t identifier, int32_t extended);
    CDbChannel* findSignal(uint32_t identifier, int32_t extended, std::string_view name);
    CDbECU* findEcu(std::string_view name);
    void setMessageComment(uint32_t identifier, int32_t extended, std::string_view text);
    void setSignalComment(uint32_t identifier, int32_t extended, std::string_view name, std::string_view text);
    void setEcuComment(std::string_view name, std::string_view text);
    void setNetworkComment(std::string_view text);
    // Data type 2 for the first signal of that name in every message with
    // that identifier (bit 31 = extended).
    void markSignalFloat(uint32_t dbcIdentifier, std::string_view name);
    // Position of `value` in the value list of the first enumeration entry
    // named `name`; -1 when none.
    int32_t enumIndex(std::string_view name, std::string_view value) const;

    // ---- DBC text parser ----
    // Reads a DBC stream; false when an unexpected failure ended the parse.
    bool parseDbc(std::istream& in, const std::string& sideFilePath);

    // ---- KCD element handling ----
    static int32_t tagId(std::string_view name, int32_t start);
    void startElement(const std::string& name, const std::vector<std::string>& items) override;
    void endElement(const std::string& name) override;
    void characterData(const std::string& text) override;

    // ---- Scanning helpers of the DBC reader (no model state) ----
    // Cursor-based: a cursor points into a NUL-terminated line.
    static bool nextToken(const char*& cursor, std::string& token);
    static bool quotedText(const char*& cursor, std::string& text);
    // *fits (when given) tells whether the digit run fits 32 bits; 0 when not.
    static uint32_t firstUnsigned(const char* position, const char** end = nullptr, bool* fits = nullptr);
    static const char* nextWord(const char* position);
    static const char* afterQuoted(const char* position);
    static double firstReal(const char* position, const char** end = nullptr);
    // Gathers the quoted values of an ENUM definition into `buffer`, joined
    // with ','; true when the list ended (';').
    static bool collectQuotedList(const char* text, std::string& buffer, std::size_t capacity,
                                  std::size_t& length);
    static bool nextIdentifier(const char*& cursor, std::string& identifier);

    static constexpr int32_t kTagStackSize = 24;

    bool keepComments = false;

private:
    // Declared before the messages: they outlive their signals.
    std::pmr::monotonic_buffer_resource signalArena_{kelvorndb::xmlparse::hugePageBlocks()};
    TextPool units_;

public:
    // Grown straight from the system as well (large files on huge pages).
    std::pmr::vector<CDbMessage> messages{kelvorndb::xmlparse::hugePageBlocks()};
    bool hasMux = false;
    bool second = false;
    std::vector<CDbECU> ecus;
    // Where the DBC reader keeps the messages' signals: blocks straight from
    // the system, large ones on huge pages (fewer page faults on large files).
    std::pmr::memory_resource* signalStore() { return &signalArena_; }
    // The defaults (BA_DEF_DEF_) of each object kind, in the order given.
    std::vector<Attribute> sharedDefaults[kAttrSignal + 1];
    std::string comment;
    int32_t tagStack[kTagStackSize] = {};
    int32_t kcdDepth = -1;
    // The signal most recently started by the KCD reader (none: null) and
    // the value of the open multiplexer mode (-1: none); cleared per parse.
    CDbChannel* kcdCurrentSignal = nullptr;
    int32_t kcdCurrentMode = -1;
    // The name of the KCD document's first element, as written.
    std::string kcdRootName;
    // What the DBC parser read other than written, one text per finding that
    // names its line ("line 7: ..."); cleared per parse.
    std::vector<std::string> readerFindings;

private:
    int32_t kcdTag(int32_t level) const { return level >= 0 && level <= kcdDepth ? tagStack[level] : -2; }

    // Messages by (extended, identifier); see messagesWithId.
    std::unordered_map<uint64_t, std::vector<std::size_t>> messagesById_;
    std::size_t indexedMessages_ = 0;
};

}  // namespace kelvorndc
