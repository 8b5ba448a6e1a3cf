#pragma once
// The LDF tokenizer: maps one file read-only and cuts it into raw tokens
// (words, one-byte delimiters, quoted strings with escapes), dropping both
// comment forms and keeping the row and column of every token.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvornldf {

// A saved reading position.
class ToFileParserPosition {
public:
    virtual ~ToFileParserPosition() = default;

    const unsigned char* current = nullptr;
    std::uint64_t row = 1;
    std::uint64_t column = 1;
    bool pendingDelimiter = false;
    unsigned char delimiter = 0;
};

// The token being read: its bytes, whether a quoted part was read, and
// where it starts.
struct ToTokenBuffer {
    void Reset();
    void Append(char byte) { text.push_back(byte); }

    std::string text;
    bool quoted = false;
    std::uint64_t row = 1;
    std::uint64_t column = 1;
};

// Throws cExceptionBase with 0xBFF63081 unless `text` (length bytes) is
// valid UTF-8. Token texts stay UTF-8 inside the reader.
void checkTokenText(const char* text, std::size_t length);

class ToFileParser {
public:
    static constexpr const char* kDefaultSeparators = " \n\r\t\v\f";

    // Opens and maps `path`; throws cExceptionBase with 0xBFF63081 when the
    // file cannot be opened, examined or mapped (an empty file included).
    explicit ToFileParser(const char* path);
    virtual ~ToFileParser();
    ToFileParser(const ToFileParser&) = delete;
    ToFileParser& operator=(const ToFileParser&) = delete;

    void SetDelimiters(const char* delimiters);
    void SetSeparators(const char* separators);
    bool HasData() const { return begin_ < end_; }

    // Reads the next token that is quoted or not empty; false at the end of
    // the input, after an escape that cannot be decoded and inside an
    // unterminated string. Throws for a token that is not valid UTF-8.
    virtual bool NextToken();
    // NextToken then CheckToken until CheckToken answers: true for 1.
    virtual bool ScanTokens();
    virtual int CheckToken() { return 0; }

    void SavePosition(ToFileParserPosition& position) const;
    void RestorePosition(const ToFileParserPosition& position);

    const ToTokenBuffer& Token() const { return token_; }
    const std::string& FileName() const { return fileName_; }

private:
    enum class Raw { Token, End, Failed };

    int Advance();
    int PeekByte() const { return current_ < end_ ? *current_ : -1; }
    Raw ReadRawToken();
    bool ReadEscape();
    bool SkipComment();
    bool IsSeparator(int byte) const { return byte >= 0 && (byteClass_[byte] & kSeparator); }
    bool IsDelimiter(int byte) const { return byte >= 0 && (byteClass_[byte] & kDelimiter); }
    void ClassifyBytes();

    static constexpr unsigned char kSeparator = 1;
    static constexpr unsigned char kDelimiter = 2;

    int fd_ = -1;
    std::string fileName_;
    void* mapping_ = nullptr;
    std::size_t mappingSize_ = 0;
    const unsigned char* begin_ = nullptr;
    const unsigned char* end_ = nullptr;
    const unsigned char* current_ = nullptr;
    std::uint64_t row_ = 1;
    std::uint64_t column_ = 1;
    bool pendingDelimiter_ = false;
    unsigned char delimiter_ = 0;
    ToTokenBuffer token_;
    std::string separators_ = kDefaultSeparators;
    std::string delimiters_;
    unsigned char byteClass_[256] = {};
};

}  // namespace kelvornldf
