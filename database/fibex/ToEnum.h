#pragma once
// A two-way table between names and signed 16-bit values.
#include <cstdint>
#include <map>
#include <string>

namespace kelvornfx {

class ToEnum {
public:
    struct Entry {
        const char* name;
        std::int16_t value;
    };
    static constexpr std::int16_t kNotFound = -2;

    ToEnum() = default;
    // Entries up to the first with an empty (or null) name.
    explicit ToEnum(const Entry* table);
    virtual ~ToEnum() = default;

    // The value of `name`, kNotFound when absent.
    virtual std::int16_t FindValue(const std::string& name, bool* found = nullptr) const;
    virtual std::int16_t FindValue(const char* name, bool* found = nullptr) const;
    // The first name given to `value`, "novalue" when none.
    virtual const char* NameOf(std::int16_t value) const;
    // Refused for an empty name, a name already held and the values -1 and -2.
    virtual bool Add(const char* name, std::int16_t value);
    // Adds with the number of names already held as value.
    virtual bool AddNext(const char* name);
    virtual void Clear();
    const std::map<std::int16_t, std::string>& GetValueMap() const { return valueToName_; }

private:
    std::map<std::string, std::int16_t> nameToValue_;
    std::map<std::int16_t, std::string> valueToName_;
};

}  // namespace kelvornfx
