#pragma once
// Reading the alias file into the alias list with Expat, one line at a time.
#include <cstdint>

#include "database/alias/cAliasList.h"
#include "database/alias/cAliasFileAccessor.h"

namespace kelvorndb::alias {

struct AliasParseState;

// Base of the element handlers; remembers the handler that was current before.
class cXMLItem {
public:
    explicit cXMLItem(cXMLItem* previous) : m_previous(previous) {}
    virtual ~cXMLItem() = default;
    virtual void StartElement(AliasParseState& state, const char* name, const char** attributes) = 0;
    virtual void EndElement(AliasParseState& state, const char* name) = 0;
    cXMLItem* previous() const { return m_previous; }

private:
    cXMLItem* m_previous;
};

// The handler of the alias list element and of the alias elements in it.
class cAliasListParser final : public cXMLItem {
public:
    cAliasListParser(cXMLItem* previous, iAliasList& list) : cXMLItem(previous), m_list(list) {}
    void StartElement(AliasParseState& state, const char* name, const char** attributes) override;
    void EndElement(AliasParseState& state, const char* name) override;

private:
    iAliasList& m_list;
};

// Reads the file into `list`. When the file's magnum equals the list's the
// records are kept as they are. A file without a list element (empty or
// replaced) leaves the list empty. Entries that break a rule are skipped.
void parseAliasFile(iAliasFileAccessor& file, iAliasList& list);

}  // namespace kelvorndb::alias
