#pragma once
// State of one DBC parse, shared by the statement readers.
#include <cstdint>
#include <map>
#include <string>

#include "database/dbc/DbcModel.h"

namespace kelvorndc {

inline constexpr std::size_t kEnumListCapacity = 2048;
inline constexpr std::size_t kMaxMessageNameLength = 62;
inline constexpr std::size_t kMaxEcuNameLength = 64;
// Limits in characters (a UTF-8 sequence is one character).
inline constexpr std::size_t kMaxUnitRead = 63;
inline constexpr std::size_t kMaxValueDescription = 32;
inline constexpr std::size_t kMaxNumberField = 63;

// The signal line being read; it waits here while its unit continues on the
// next line.
struct PendingSignal {
    std::string name;
    int32_t muxIndicator = -1;  // -1 none, -2 switch, n >= 0 multiplexed
    int32_t startBit = 0;
    int32_t length = 0;
    int32_t byteOrderNumber = 0;
    bool isUnsigned = false;
    double factor = 1.0;
    double offset = 0.0;
    double minimum = 0.0;
    double maximum = 0.0;
    std::string unit;
    std::size_t unitCharacters = 0;
    unsigned long nameCutAtLine = 0;  // the line whose name was cut short; 0: none
};

struct DbcParseState {
    Comment comment;
    uint32_t commentIdentifier = 0;
    int32_t commentExtended = 0;

    bool inMessageBlock = false;
    PendingSignal signal;
    bool unitContinues = false;

    // Attribute definitions: name -> object kind.
    std::map<std::string, int32_t, std::less<>> definitions;
    bool enumPending = false;
    std::string enumBuffer;
    std::size_t enumLength = 0;
    int32_t enumKind = kAttrNone;
    std::string enumName;

    bool j1939Default = false;
    bool j1939Explicit = false;

    // The line being read (from 1).
    unsigned long line = 0;
};

// Records in the model's findings what the line being read leaves out.
void reportLeftOut(CDbAccess& db, const DbcParseState& state, const std::string& what);

// BA_DEF_, BA_DEF_DEF_ and BA_; `rest` is the text after the keyword.
// An empty quoted attribute name, a blank value or a missing ECU name after
// "BU_" in BA_ throw (the parse ends).
void readAttributeDefinition(CDbAccess& db, DbcParseState& state, const char* rest);
void readAttributeDefault(CDbAccess& db, DbcParseState& state, const char* rest);
void readAttributeValue(CDbAccess& db, DbcParseState& state, const char* rest);
// Continues a pending ENUM value list with one more line.
void continueEnumList(CDbAccess& db, DbcParseState& state, const char* line);

// At the end of the stream: in J1939 identifier mode every message
// identifier is rebuilt from its parameter group number and J1939 values.
void rebuildJ1939Identifiers(CDbAccess& db, const DbcParseState& state);

// A quoted text whose opening quote was just read as a token.
bool readQuotedAfterToken(const char*& cursor, std::string& text);

}  // namespace kelvorndc
