/*
 * Hands out names that are unique within one registry, interning each in the string pool and
 * remembering it as taken. GetUniqueName tries the plain name, then the suffixed one, then
 * numbered ones.
 */
#include "database/autosar/cHackMacSet.h"

#include "database/autosar/ArxmlStatus.h"

namespace kelvornar {

const char* cHackMacSet::take(const std::string& name) {
    const char* pooled = pool_->intern(name);
    taken_.emplace(name, pooled);
    return pooled;
}

const char* cHackMacSet::GetUniqueName(const std::string& name, const std::string& suffix) {
    if (!pool_) throw nZOVURA000::cExceptionBase(kArxmlComponent, kFileUniqueNames, __LINE__);
    if (!taken_.contains(name)) return take(name);
    const std::string base = name + suffix;
    if (!suffix.empty() && !taken_.contains(base)) return take(base);
    // With suffix "_x", repeated requests for "Sig" give Sig, Sig_x, Sig_x0, Sig_x1. The counter
    // is shared by all names with that suffix, so another name may start above 0.
    uint64_t& counter = counters_[suffix];
    while (true) {
        const std::string candidate = base + std::to_string(counter);
        if (!taken_.contains(candidate)) return take(candidate);
        if (counter >= limit_) throw nZOVURA000::cExceptionBase(kArxmlComponent, kFileUniqueNames, __LINE__);
        ++counter;
    }
}

}  // namespace kelvornar
