#pragma once
// The small XML tokenizer of the KCD reader: start tags, end tags,
// empty-element tags, processing instructions and text, reported through
// three callbacks. It decodes no entities and knows no comments, CDATA
// sections or document type declarations.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace kelvorndc {

class CXmlParser {
public:
    // Limits in characters; a longer name, text or item is cut.
    static constexpr std::size_t kMaxNameLength = 64;
    static constexpr std::size_t kMaxTextLength = 1023;
    static constexpr std::size_t kMaxItems = 16;
    static constexpr std::size_t kMaxItemLength = 255;

    enum Result : int32_t { kParsed = 0, kFailed = 2 };

    virtual ~CXmlParser() = default;

    // Items are the attributes of the tag as written, minus their quotes
    // (name="ABS" gives name=ABS).
    virtual void startElement(const std::string& name, const std::vector<std::string>& items) = 0;
    virtual void endElement(const std::string& name) = 0;
    virtual void characterData(const std::string& text) = 0;

    // 0 when the input was read to its end with every element closed and no
    // error flagged; 2 otherwise.
    int32_t parse(std::istream& in);

    bool hasError() const { return error_; }
    // The line being read (from 1): in a callback, the line its tag ends on.
    unsigned long line() const { return line_; }
    void setError() { error_ = true; }

private:
    bool error_ = false;
    unsigned long line_ = 1;
};

}  // namespace kelvorndc
