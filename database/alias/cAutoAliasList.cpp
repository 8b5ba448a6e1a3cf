/*
 * Takes over the file and the shared list, then parses at once, so a failed parse throws out of
 * the constructor.
 */
#include "database/alias/cAutoAliasList.h"

#include "database/alias/cAliasListParser.h"

namespace kelvorndb::alias {

cAutoAliasList::cAutoAliasList(std::unique_ptr<iAliasFileAccessor> file, std::shared_ptr<cAliasList> list)
    : m_file(std::move(file)), m_list(std::move(list)) {
    parseAliasFile(*m_file, *m_list);
}

}  // namespace kelvorndb::alias
