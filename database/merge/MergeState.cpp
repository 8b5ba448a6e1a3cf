#include "database/merge/MergeState.h"

#include <utility>

#include "database/core/DbCoreState.h"

namespace kelvorndb::merge {

namespace {

// A mark kept in an open database's per-database values under a tag that is
// never a row id: it lives exactly as long as the database stays open.
constexpr uint32_t kOpenMarkTag = 0;

using StateKey = std::pair<DbRowHandle, DbRowHandle>;

std::map<StateKey, MergeProgress>& states() {
    static std::map<StateKey, MergeProgress> all;
    return all;
}

// The database's mark, made when it has none; 0 when it is not open.
uint32_t openMark(DbIndex index) {
    OpenDatabaseRecord* record = openDbTable().find(index);
    if (!record) return 0;
    uint32_t mark = 0;
    if (record->tmpFileProps.GetU32(kOpenMarkTag, &mark) == 0) return mark;
    static uint32_t lastMark = 0;
    mark = ++lastMark == 0 ? ++lastMark : lastMark;
    record->tmpFileProps.SetU32(kOpenMarkTag, mark);
    return mark;
}

// Whether the database still is the one the mark was taken from.
bool stillOpen(DbIndex index, uint32_t mark) {
    OpenDatabaseRecord* record = openDbTable().find(index);
    uint32_t current = 0;
    return record && record->tmpFileProps.GetU32(kOpenMarkTag, &current) == 0 && current == mark;
}

}  // namespace

bool MergeProgress::advance(bool first) {
    if (first) {
        list = 0;
        element = 0;
    } else {
        ++element;
    }
    while (list < 4 && element >= lists[list].size()) {
        ++list;
        element = 0;
    }
    return list < 4;
}

MergeProgress* findMergeProgress(const DbRowHandle& target, const DbRowHandle& source) {
    auto it = states().find({target, source});
    if (it == states().end()) return nullptr;
    if (stillOpen(target.index, it->second.targetToken) && stillOpen(source.index, it->second.sourceToken))
        return &it->second;
    dropMergeProgress(target, source);
    return nullptr;
}

MergeProgress& createMergeProgress(const DbRowHandle& target, const DbRowHandle& source) {
    MergeProgress& progress = states()[{target, source}];
    progress = MergeProgress{};
    progress.targetToken = openMark(target.index);
    progress.sourceToken = openMark(source.index);
    return progress;
}

void dropMergeProgress(const DbRowHandle& target, const DbRowHandle& source) {
    states().erase({target, source});
    frameRenameMap().clear();
}

void clearMergeState(DbIndex database) {
    std::erase_if(states(), [&](const auto& entry) {
        return entry.first.first.index == database || entry.first.second.index == database;
    });
    frameRenameMap().clear();
}

std::map<std::string, std::string>& frameRenameMap() {
    static std::map<std::string, std::string> map;
    return map;
}

std::string translateFrameName(const std::string& name) {
    auto it = frameRenameMap().find(name);
    return it == frameRenameMap().end() ? name : it->second;
}

}  // namespace kelvorndb::merge
