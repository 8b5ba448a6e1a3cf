#pragma once
// The pool that owns every text of one import's element tree: each distinct
// text is stored once and stays until the pool is destroyed.
#include <string>

#include "database/xmldom/ToStringPoolSTL.h"

namespace kelvornar {

class exStringPool {
public:
    exStringPool() = default;
    virtual ~exStringPool() = default;
    exStringPool(const exStringPool&) = delete;
    exStringPool& operator=(const exStringPool&) = delete;

    // The pool's copy of `text`; throws std::bad_alloc when memory runs out.
    const char* intern(const char* text);
    const char* intern(const std::string& text) { return intern(text.c_str()); }

private:
    kelvornfx::ToStringPoolSTL pool_;
};

}  // namespace kelvornar
