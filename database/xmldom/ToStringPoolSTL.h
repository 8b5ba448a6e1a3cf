#pragma once
// String pool of the XML documents: every equal text is stored once, so
// interned texts compare by pointer.
#include <cstddef>
#include <memory_resource>
#include <string_view>
#include <unordered_map>

namespace kelvornfx {

class IfcStringPool {
public:
    virtual ~IfcStringPool() = default;
    // The pool's copy of `text`: the same pointer for every equal text; null
    // for a null text or when memory runs out.
    virtual const char* Intern(const char* text) = 0;
    // The pool's copy of `text` when it holds one, else the empty text.
    virtual const char* Lookup(const char* text) const = 0;
};

class ToStringPoolSTL : public IfcStringPool {
public:
    ToStringPoolSTL() = default;
    // Seeds the pool with the texts of a comma-separated list.
    explicit ToStringPoolSTL(const char* commaSeparatedTexts);
    ToStringPoolSTL(const ToStringPoolSTL&) = delete;
    ToStringPoolSTL& operator=(const ToStringPoolSTL&) = delete;

    const char* Intern(const char* text) override;
    const char* Lookup(const char* text) const override;
    std::size_t Size() const { return texts_.size(); }

private:
    const char* InternView(std::string_view text);

    // The copies, released with the pool.
    std::pmr::monotonic_buffer_resource copies_;
    // Keys view the copies they map to.
    std::unordered_map<std::string_view, char*> texts_;
};

}  // namespace kelvornfx
