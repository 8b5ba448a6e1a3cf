#pragma once
// Growable byte buffer that never throws: a failed allocation drops the
// bytes being appended.
#include <cstddef>

namespace kelvorndb::xmlparse {

class cXmlString {
public:
    explicit cXmlString(std::size_t growthStep = 32);
    virtual ~cXmlString();
    cXmlString(const cXmlString&) = delete;
    cXmlString& operator=(const cXmlString&) = delete;
    cXmlString(cXmlString&& other) noexcept;
    cXmlString& operator=(cXmlString&&) = delete;

    void Append(const char* bytes, std::size_t n);
    // Appends, leaving out white space that would start the string.
    void AppendTrimmingStart(const char* bytes, std::size_t n);
    void AppendChar(char c) { Append(&c, 1); }
    void AppendNul();
    void Clear() { length_ = 0; }
    void TrimStart();
    void TrimEnd();

    const char* Data() const { return data_ ? data_ : ""; }
    std::size_t Length() const { return length_; }
    std::size_t Capacity() const { return capacity_; }

private:
    char* data_ = nullptr;
    std::size_t length_ = 0;
    std::size_t capacity_ = 0;
    std::size_t step_;
};

}  // namespace kelvorndb::xmlparse
