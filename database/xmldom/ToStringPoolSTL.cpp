/*
 * Seeding and interning share one routine that finds a text in a map or copies it into a buffer
 * that only grows, so the pointers handed out stay valid until the pool is destroyed.
 */
#include "database/xmldom/ToStringPoolSTL.h"

#include <cstring>
#include <new>

namespace kelvornfx {

ToStringPoolSTL::ToStringPoolSTL(const char* commaSeparatedTexts) {
    if (!commaSeparatedTexts) return;
    std::string_view rest(commaSeparatedTexts);
    while (true) {
        std::size_t comma = rest.find(',');
        // The list "a,,b" stores "a", the empty text and "b"; after the last comma find gives
        // npos, and substr then takes all that remains.
        InternView(rest.substr(0, comma));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
}

const char* ToStringPoolSTL::Intern(const char* text) {
    if (!text) return nullptr;
    return InternView(text);
}

const char* ToStringPoolSTL::InternView(std::string_view text) {
    auto found = texts_.find(text);
    if (found != texts_.end()) return found->second;
    try {
        // A copy left behind by a failed insertion goes with the pool.
        char* copy = static_cast<char*>(copies_.allocate(text.size() + 1, 1));
        std::memcpy(copy, text.data(), text.size());
        copy[text.size()] = '\0';
        // The key must view the copy, since the caller's text may be gone by the next look-up.
        texts_.emplace(std::string_view(copy, text.size()), copy);
        return copy;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

const char* ToStringPoolSTL::Lookup(const char* text) const {
    if (!text) return "";
    auto found = texts_.find(std::string_view(text));
    return found == texts_.end() ? "" : found->second;
}

}  // namespace kelvornfx
