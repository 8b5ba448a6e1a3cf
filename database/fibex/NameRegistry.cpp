/*
 * Finds a free name by trying candidates in turn and records the one it hands out. MakeUnique
 * builds the candidates, and Take interns the first free one before adding it to the set, so a
 * failed Intern leaves the registry's names unchanged. The set holds pointers and not copies, so
 * the texts must stay alive while the registry is in use.
 */
#include "database/fibex/NameRegistry.h"

#include <cinttypes>
#include <cstdio>

#include "database/xmldom/ToStringPoolSTL.h"

namespace kelvornfx {

namespace {

// The first `room` characters of `name` followed by the tails.
std::string joinCut(const std::string& name, const std::string& suffix, const std::string& digits) {
    // Only the name is cut, never the tails: "_st" and "12" take 5 characters and leave room for
    // 123.
    const std::size_t tails = suffix.size() + digits.size();
    const std::size_t room = tails >= NameRegistry::kMaxNameLength ? 0 : NameRegistry::kMaxNameLength - tails;
    return name.substr(0, room) + suffix + digits;
}

}  // namespace

void NameRegistry::Reserve(const char* name) {
    if (name) names_.insert(name);
}

bool NameRegistry::Take(const std::string& candidate, const char*& name, IfcStringPool& pool) {
    const char* pooled = pool.Intern(candidate.c_str());
    if (!pooled) return false;
    names_.insert(pooled);
    name = pooled;
    return true;
}

bool NameRegistry::MakeUnique(const char*& name, const char* suffix, IfcStringPool& pool) {
    const std::string base = name ? name : "";
    const std::string tail = suffix ? suffix : "";
    const std::string whole = base.substr(0, kMaxNameLength);
    if (!Contains(whole.c_str())) return Take(whole, name, pool);
    if (!tail.empty()) {
        const std::string suffixed = joinCut(base, tail, "");
        if (!Contains(suffixed.c_str())) return Take(suffixed, name, pool);
    }
    // Names with the same suffix share this counter, so numbers need not start at 0 for a new base
    // name.
    std::uint64_t& counter = counters_[tail];
    const std::uint64_t start = counter;
    do {
        char digits[32];
        std::snprintf(digits, sizeof digits, "%" PRIu64, counter);
        ++counter;
        const std::string numbered = joinCut(base, tail, digits);
        if (!Contains(numbered.c_str())) return Take(numbered, name, pool);
    } while (counter != start);
    return false;
}

}  // namespace kelvornfx
