/*
 * Answers attribute questions about a database object as one text and keeps the last answer
 * together with the request that produced it. Lookup first compares the new request with the kept
 * one; if they differ, it picks a numbered statement by mode and class, runs it on the shared
 * precompiled statement and replaces the answer. text(), textSize() and isDefault() then read what
 * Lookup left. The pointer from text() is freed when a later Lookup stores a new answer or
 * ForgetDatabase drops this one, so it must not be held beyond that.
 */
#include "database/props/AttribMan.h"

#include <sqlite3.h>

#include <cstring>
#include <set>
#include <string>

#include "database/core/DbCoreState.h"
#include "database/core/DbStatus.h"
#include "database/props/PropsFileIds.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"

namespace kelvorndb {

namespace {

void fail(cEnsStatus& status, uint32_t line, int32_t code) { setDbStatus(status, kFileAttribMan, line, code); }

// Statement of mode 0 (value and default flag of one object's attribute).
unsigned valueStatement(uint32_t classCode) {
    // 0 stands for a class without such a statement; Lookup turns it into kelvornErrBadArgument.
    switch (classCode) {
        case qvClassCluster: return 36;
        case qvClassFrame: return 37;
        case qvClassSignal: return 38;
        case qvClassECU: return 39;
        default: return 0;
    }
}

// Statement of mode 2 (attribute names of a class).
unsigned namesStatement(uint32_t classCode) {
    switch (classCode) {
        case qvClassCluster: return 119;
        case qvClassFrame: return 120;
        case qvClassSignal: return 121;
        case qvClassECU: return 122;
        default: return 0;
    }
}

struct Answer {
    std::string text;
    uint8_t isDefault = 0;
};

// Parameters count from 0 here: the numbers take the first places and the text the next one, so
// {row} with a name binds the row to 0 and the name to 1. The caller steps the same shared
// statement afterwards.
int32_t bindAll(DbIndex index, unsigned statement, std::initializer_list<int64_t> numbers, const char* text) {
    CPrecompStatement& ps = precompStatement();
    if (int32_t code = ps.Select(index, statement); code != 0) return code;
    int n = 0;
    for (int64_t number : numbers)
        if (int32_t code = ps.BindInt64(n++, number); code != 0) return code;
    if (text != nullptr)
        if (int32_t code = ps.BindText(n, text); code != 0) return code;
    return 0;
}

}  // namespace

cAttribMan::~cAttribMan() { std::free(m_text); }

void cAttribMan::forget() {
    std::free(m_text);
    m_text = nullptr;
    m_textSize = 0;
    m_isDefault = 0;
    m_mode = -1;
    m_row = DbRowHandle();
    m_classCode = 0;
    m_name[0] = '\0';
}

void cAttribMan::ForgetDatabase(DbIndex index) {
    if (m_row.index == index) forget();
}

void cAttribMan::Lookup(const DbRowHandle& row, int32_t mode, uint32_t classCode, const char* name,
                        cEnsStatus& status) {
    // A failure here or below leaves the kept answer in place, so text() may still show the result
    // of an earlier request; the status has to be checked first.
    if (status.IsFatal()) return;
    if (name == nullptr) return fail(status, __LINE__, kelvornErrBadArgument);
    // Names too long for the cached name are answered without the cache.
    const bool cacheableName = strnlen(name, kNameSize) < kNameSize;
    const bool sameRow = m_row.index.value == row.index.value && m_row.row.value == row.row.value;
    // The value table query is bound with the row alone, so the name plays no part in its match;
    // the other modes also need the same class and name.
    if (m_text != nullptr && mode == m_mode && sameRow &&
        (mode == kModeValueTable || (cacheableName && classCode == m_classCode && std::strcmp(name, m_name) == 0)))
        return;

    CPrecompStatement& ps = precompStatement();
    Answer answer;
    switch (mode) {
        case kModeValue: {
            const unsigned statement = valueStatement(classCode);
            if (statement == 0) return fail(status, __LINE__, kelvornErrBadArgument);
            if (int32_t code = bindAll(row.index, statement, {row.row.value}, name); code != 0)
                return fail(status, __LINE__, code);
            // No matching row is not an error: the text stays empty and is stored with size 1, the
            // terminator.
            if (ps.Step() == SQLITE_ROW) {
                const char* value = nullptr;
                if (int32_t code = ps.ColumnText(0, value); code != 0) return fail(status, __LINE__, code);
                answer.text = value;
                uint8_t isDef = 0;
                if (int32_t code = ps.ColumnBool(1, isDef); code != 0) return fail(status, __LINE__, code);
                answer.isDefault = isDef != 0 ? 1 : 0;
            }
            break;
        }
        case kModeEnum: {
            // The row contributes only its database index here; the definition is looked up by
            // class and name.
            if (int32_t code = bindAll(row.index, 30, {classCode}, name); code != 0) return fail(status, __LINE__, code);
            if (ps.Step() == SQLITE_ROW) {
                const char* value = nullptr;
                if (int32_t code = ps.ColumnText(0, value); code != 0) return fail(status, __LINE__, code);
                answer.text = value;
            }
            break;
        }
        case kModeNames: {
            const unsigned statement = namesStatement(classCode);
            if (statement == 0) return fail(status, __LINE__, kelvornErrBadArgument);
            if (int32_t code = bindAll(row.index, statement, {}, nullptr); code != 0)
                return fail(status, __LINE__, code);
            // The set sorts the names and drops duplicates, so rows b, a, b give "a,b". A name
            // that cannot be read is left out.
            std::set<std::string> names;
            while (ps.Step() == SQLITE_ROW) {
                const char* value = nullptr;
                if (ps.ColumnText(0, value) == 0) names.insert(value);
            }
            for (const std::string& n : names) {
                if (!answer.text.empty()) answer.text += ',';
                answer.text += n;
            }
            break;
        }
        case kModeValueTable: {
            if (classCode != qvClassSignal) return fail(status, __LINE__, kelvornErrBadArgument);
            if (int32_t code = bindAll(row.index, 32, {row.row.value}, nullptr); code != 0)
                return fail(status, __LINE__, code);
            if (ps.Step() == SQLITE_ROW) {
                const char* value = nullptr;
                if (int32_t code = ps.ColumnText(0, value); code != 0) return fail(status, __LINE__, code);
                answer.text = value;
            }
            break;
        }
        default: return fail(status, __LINE__, kelvornErrInvalidMode);
    }
    ++m_queries;

    // The new text is complete before forget() frees the old one, so a failed allocation cannot
    // lose the earlier answer.
    char* text = static_cast<char*>(std::malloc(answer.text.size() + 1));
    if (text == nullptr) return fail(status, __LINE__, kelvornErrOutOfMemory);
    std::memcpy(text, answer.text.c_str(), answer.text.size() + 1);
    forget();
    m_text = text;
    m_textSize = static_cast<uint32_t>(answer.text.size() + 1);
    m_isDefault = answer.isDefault;
    // For a name of 128 or more characters the mode stays at the -1 set by forget(): the answer
    // can be read, but the next Lookup runs its query again.
    if (cacheableName || mode == kModeValueTable) {
        m_mode = mode;
        m_row = row;
        m_classCode = classCode;
        // At most 127 characters are copied and the last byte of m_name keeps the zero of its
        // initializer, so the name is always terminated.
        std::strncpy(m_name, cacheableName ? name : "", kNameSize - 1);
    }
}

cAttribMan& attribMan() {
    static cAttribMan instance;
    return instance;
}

}  // namespace kelvorndb
