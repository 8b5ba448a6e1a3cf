#pragma once
// Helpers of the object model: file ids and one-shot runs of numbered
// prepared statements.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "database/core/DbTypes.h"

namespace kelvorndb {

// File ids of the object-model sources (component 14).
enum ObjectFileId : uint32_t {
    kFileCreateObject = 17,
    kFileDeleteObject = 18,
    kFileFindObject = 20,
    kFileChildRefs = 21,
    kFileSearch = 42,
};

// A parameter of a numbered statement: an integer or a text.
struct StatementArg {
    StatementArg(int64_t v) : integer(v) {}
    StatementArg(uint32_t v) : integer(v) {}
    StatementArg(int v) : integer(v) {}
    StatementArg(const char* t) : text(t), isText(true) {}
    StatementArg(const std::string& t) : text(t.c_str()), isText(true) {}
    int64_t integer = 0;
    const char* text = nullptr;
    bool isText = false;
};

// Makes statement n current and binds the arguments from parameter 0.
// 0 or the select/bind failure.
int32_t selectStatement(DbIndex index, unsigned n, std::initializer_list<StatementArg> args);

// Runs statement n and collects column 0 of every row as a row id (a NULL
// reads 0). 0, or the select/bind failure, or 0xBFF63001 when stepping fails.
int32_t collectRowIds(DbIndex index, unsigned n, std::initializer_list<StatementArg> args,
                      std::vector<uint32_t>& rows);

// Runs statement n and steps it once: 0 with the row current, 0xBFF6313F when
// there is none, or the select/bind failure.
int32_t selectFirstRow(DbIndex index, unsigned n, std::initializer_list<StatementArg> args);

// Column n of the current row as a row id (NULL reads 0).
uint32_t currentRowId(int column);

}  // namespace kelvorndb
