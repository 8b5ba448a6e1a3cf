#pragma once
// One open alias store: the alias file opened and exclusively locked, and
// the process's alias list read from it. Releasing the last reference
// unlocks and closes the file.
#include <memory>

#include "database/alias/cAliasFileAccessor.h"
#include "database/alias/cAliasList.h"

namespace kelvorndb::alias {

class cAutoAliasList {
public:
    // Takes the open, locked file and reads it into `list`.
    cAutoAliasList(std::unique_ptr<iAliasFileAccessor> file, std::shared_ptr<cAliasList> list);
    cAutoAliasList(const cAutoAliasList&) = delete;
    cAutoAliasList& operator=(const cAutoAliasList&) = delete;

    cAliasList& list() { return *m_list; }
    // Rewrites the file from the list.
    void WriteFile() { m_list->WriteFile(*m_file); }

private:
    std::unique_ptr<iAliasFileAccessor> m_file;
    std::shared_ptr<cAliasList> m_list;
};

}  // namespace kelvorndb::alias
