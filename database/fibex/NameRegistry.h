#pragma once
// Object names already given out, and the rule that makes a new one unique
// within them.
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace kelvornfx {

class IfcStringPool;

class NameRegistry {
public:
    static constexpr std::size_t kMaxNameLength = 128;

    // Turns `name` into a pooled name not yet in the registry and records it:
    // the name (its first 128 characters), else name + suffix, else name +
    // suffix + a counter kept per suffix; the name is cut so that the whole
    // stays within 128 characters. False when no name could be made.
    bool MakeUnique(const char*& name, const char* suffix, IfcStringPool& pool);
    // Records a text as it is (no pooling; the caller keeps it alive).
    void Reserve(const char* name);
    bool Contains(const char* name) const { return names_.count(name) != 0; }

private:
    struct TextLess {
        bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
    };
    bool Take(const std::string& candidate, const char*& name, IfcStringPool& pool);

    std::set<const char*, TextLess> names_;
    std::map<std::string, std::uint64_t> counters_;
};

}  // namespace kelvornfx
