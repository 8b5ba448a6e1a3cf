#include "database/xmldom/ToStringPoolSTL.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace kelvornfx {

ToStringPoolSTL::ToStringPoolSTL(const char* commaSeparatedTexts) {
    if (!commaSeparatedTexts) return;
    std::string_view rest(commaSeparatedTexts);
    while (true) {
        std::size_t comma = rest.find(',');
        InternView(rest.substr(0, comma));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
}

ToStringPoolSTL::~ToStringPoolSTL() {
    for (auto& entry : texts_) std::free(entry.second);
}

const char* ToStringPoolSTL::Intern(const char* text) {
    if (!text) return nullptr;
    return InternView(text);
}

const char* ToStringPoolSTL::InternView(std::string_view text) {
    auto found = texts_.find(text);
    if (found != texts_.end()) return found->second;
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    try {
        texts_.emplace(std::string_view(copy, text.size()), copy);
    } catch (const std::bad_alloc&) {
        std::free(copy);
        return nullptr;
    }
    return copy;
}

const char* ToStringPoolSTL::Lookup(const char* text) const {
    if (!text) return "";
    auto found = texts_.find(std::string_view(text));
    return found == texts_.end() ? "" : found->second;
}

}  // namespace kelvornfx
