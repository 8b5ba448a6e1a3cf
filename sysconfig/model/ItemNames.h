#pragma once
// Item names compare without regard to letter case.
#include <cwctype>
#include <string>

namespace kelvornsae {

inline bool SameItemName(const std::wstring& name, const wchar_t* item) {
    size_t i = 0;
    for (; i < name.size(); ++i)
        if (item[i] == L'\0' || std::towupper(name[i]) != std::towupper(item[i])) return false;
    return item[i] == L'\0';
}

}  // namespace kelvornsae
