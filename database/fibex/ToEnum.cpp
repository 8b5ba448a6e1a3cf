/*
 * Keeps names and values in two maps so that either can be found from the other. Names are unique,
 * but several may share one value.
 */
#include "database/fibex/ToEnum.h"

namespace kelvornfx {

ToEnum::ToEnum(const Entry* table) {
    // Virtual calls in a constructor stay in this class, so an Add overridden further down is not
    // used here.
    for (; table && table->name && *table->name; ++table) Add(table->name, table->value);
}

std::int16_t ToEnum::FindValue(const std::string& name, bool* found) const {
    const auto it = nameToValue_.find(name);
    if (found) *found = it != nameToValue_.end();
    return it == nameToValue_.end() ? kNotFound : it->second;
}

std::int16_t ToEnum::FindValue(const char* name, bool* found) const {
    return FindValue(std::string(name ? name : ""), found);
}

const char* ToEnum::NameOf(std::int16_t value) const {
    const auto it = valueToName_.find(value);
    return it == valueToName_.end() ? "novalue" : it->second.c_str();
}

bool ToEnum::Add(const char* name, std::int16_t value) {
    if (!name || !*name || value == -1 || value == kNotFound) return false;
    if (!nameToValue_.emplace(name, value).second) return false;
    // Leaves an existing entry alone: after "a" and "b" are both added with 1, NameOf(1) gives
    // "a".
    valueToName_.emplace(value, name);
    return true;
}

bool ToEnum::AddNext(const char* name) { return Add(name, static_cast<std::int16_t>(nameToValue_.size())); }

void ToEnum::Clear() {
    nameToValue_.clear();
    valueToName_.clear();
}

}  // namespace kelvornfx
