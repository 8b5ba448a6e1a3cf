/*
 * Maps a whole file read-only and cuts it into tokens byte by byte. NextToken calls ReadRawToken
 * until it gets a token worth returning, then checks its UTF-8. Advance is the one reader that
 * moves through the input, and it keeps row and column in step. A delimiter ends the token before
 * it and is held back to become the next token, so this held byte is part of the position that is
 * saved and restored.
 */
#include "database/ldf/ToFileParser.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "database/core/DbStatus.h"
#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/files/kelUtf8Decode.h"
#include "kelvornStatus.h"

namespace kelvornldf {

namespace {

constexpr std::uint32_t kFileIdTokenizer = 337;
constexpr std::uint32_t kFileIdTokenText = 338;

[[noreturn]] void throwFileError(std::uint32_t fileId, std::uint32_t line) {
    throw nZOVURA000::cExceptionBase(kelvorndb::kDbComponent, fileId, line, kelvornErrFileOpen);
}

int hexValue(int byte) {
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
    return -1;
}

// The character a named escape stands for (Latin-1 code point), or -1.
int namedEscape(const std::string& name) {
    // Names are case-sensitive: "ae" and "Ae" give different letters.
    static const struct {
        const char* name;
        int code;
    } kNames[] = {{"sp", 0x20}, {"ae", 0xE4}, {"Ae", 0xC4}, {"oe", 0xF6}, {"Oe", 0xD6},
                  {"ue", 0xFC}, {"Ue", 0xDC}, {"sz", 0xDF}, {"^0", 0xB0}};
    for (const auto& entry : kNames) {
        if (name == entry.name) return entry.code;
    }
    return -1;
}

// Writes one or two bytes, which is enough for code points up to 0x7FF; the named escapes stay
// below 0x100. 0xE4 becomes 0xC3 0xA4.
void appendUtf8(std::string& text, int codePoint) {
    if (codePoint < 0x80) {
        text.push_back(static_cast<char>(codePoint));
    } else {
        text.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

}  // namespace

void ToTokenBuffer::Reset() {
    text.clear();
    quoted = false;
    row = 1;
    column = 1;
}

// Throws on malformed UTF-8 instead of returning an answer, so NextToken can throw as well as
// return false.
void checkTokenText(const char* text, std::size_t length) {
    const char* cursor = text;
    const char* end = text + length;
    while (cursor < end) {
        if (static_cast<unsigned char>(*cursor) < 0x80) {
            ++cursor;
            continue;
        }
        std::uint32_t codePoint = 0;
        if (DecodeUtf8Char(cursor, end, &codePoint) != kUtf8Ok) throwFileError(kFileIdTokenText, 59);
    }
}

ToFileParser::ToFileParser(const char* path) {
    if (!path) throwFileError(kFileIdTokenizer, 303);
    fileName_ = path;
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throwFileError(kFileIdTokenizer, 303);
    struct stat info {};
    // An empty file is refused because a mapping cannot have length zero. The destructor does not
    // run when a constructor throws, so the descriptor is closed by hand on this path and the
    // next.
    if (::fstat(fd_, &info) != 0 || info.st_size <= 0 || !S_ISREG(info.st_mode)) {
        ::close(fd_);
        throwFileError(kFileIdTokenizer, 303);
    }
    mappingSize_ = static_cast<std::size_t>(info.st_size);
    mapping_ = ::mmap(nullptr, mappingSize_, PROT_READ, MAP_SHARED, fd_, 0);
    if (mapping_ == MAP_FAILED) {
        ::close(fd_);
        throwFileError(kFileIdTokenizer, 303);
    }
    begin_ = static_cast<const unsigned char*>(mapping_);
    end_ = begin_ + mappingSize_;
    current_ = begin_;
    token_.text.reserve(256);
    ClassifyBytes();
}

ToFileParser::~ToFileParser() {
    if (mapping_ && mapping_ != MAP_FAILED) ::munmap(mapping_, mappingSize_);
    if (fd_ >= 0) ::close(fd_);
}

// Returns -1 at the end of the input. Columns count bytes, so a two-byte UTF-8 character moves the
// column by 2.
int ToFileParser::Advance() {
    if (current_ >= end_) return -1;
    const int byte = *current_++;
    if (byte == '\r') {
        // A line end that is the last byte of the file opens no new row, so positions there stay
        // on the last line.
        if (current_ < end_) {
            ++row_;
            column_ = 1;
            // A "\r\n" pair counts as one row and is returned as '\r' alone.
            if (*current_ == '\n') ++current_;
        }
    } else if (byte == '\n' || byte == 0x15) {
        if (current_ < end_) {
            ++row_;
            column_ = 1;
        }
    } else {
        ++column_;
    }
    return byte;
}

// Affects only bytes read from now on; tokens already cut are not split again.
void ToFileParser::SetDelimiters(const char* delimiters) {
    delimiters_ = delimiters ? delimiters : "";
    ClassifyBytes();
}

void ToFileParser::SetSeparators(const char* separators) {
    separators_ = separators ? separators : kDefaultSeparators;
    ClassifyBytes();
}

// Rebuilds the table from both strings, so the two setters can be called in either order. The cast
// keeps bytes above 0x7F from becoming negative indexes.
void ToFileParser::ClassifyBytes() {
    for (unsigned char& byteClass : byteClass_) byteClass = 0;
    for (char c : separators_) byteClass_[static_cast<unsigned char>(c)] |= kSeparator;
    for (char c : delimiters_) byteClass_[static_cast<unsigned char>(c)] |= kDelimiter;
}

// Called with the backslash already consumed. False means the input ended or the escape is
// malformed, and it makes the whole token fail.
bool ToFileParser::ReadEscape() {
    const int selector = Advance();
    switch (selector) {
    case -1:
        return false;
    case 'b': token_.Append('\b'); return true;
    case 'f': token_.Append('\f'); return true;
    case 'n': token_.Append('\n'); return true;
    case 'r': token_.Append('\r'); return true;
    case 't': token_.Append('\t'); return true;
    case 'v': token_.Append('\v'); return true;
    case '0': {
        const int next = PeekByte();
        if (next == -1) return false;
        if (next != 'x' && next != 'X') {
            token_.Append('\\');
            return true;
        }
        Advance();
        // Exactly two digits are needed; hexValue also gives -1 for the end of the input. "\0x41"
        // gives 4 * 16 + 1 = 65, the letter A.
        const int high = hexValue(Advance());
        if (high < 0) return false;
        const int low = hexValue(Advance());
        if (low < 0) return false;
        // This adds a raw byte, unlike the named escapes, which add UTF-8. A value above 0x7F
        // passes the later check only if the neighbouring bytes complete a valid sequence.
        token_.Append(static_cast<char>(high * 16 + low));
        return true;
    }
    case '<': {
        std::string name;
        for (;;) {
            const int byte = Advance();
            if (byte == -1) return false;
            if (byte == '>') break;
            name.push_back(static_cast<char>(byte));
        }
        const int code = namedEscape(name);
        if (code < 0) return false;
        appendUtf8(token_.text, code);
        return true;
    }
    default:
        token_.Append('\\');
        return true;
    }
}

// Called after a '/'. False means that the '/' is no comment start and is treated like any other
// byte.
bool ToFileParser::SkipComment() {
    const int next = PeekByte();
    if (next == '*') {
        for (;;) {
            const int byte = Advance();
            // No end: the rest of the input is read and the '/' stays.
            if (byte == -1) return false;
            if (byte == '*' && PeekByte() == '/') {
                Advance();
                return true;
            }
        }
    }
    if (next == '/') {
        for (;;) {
            // The line end is consumed along with the comment.
            const int byte = Advance();
            if (byte == -1 || byte == '\n' || byte == '\r') return true;
        }
    }
    return false;
}

// Reads up to the next separator, delimiter, comment or closing quote, and may return an empty
// token. "a=b" takes three calls: "a" with "=" held back, then "=", then "b".
ToFileParser::Raw ToFileParser::ReadRawToken() {
    token_.Reset();
    if (pendingDelimiter_) {
        token_.row = row_;
        // The column has already moved past the delimiter: one read at column 5 left it at 6.
        token_.column = column_ - 1;
        token_.Append(static_cast<char>(delimiter_));
        pendingDelimiter_ = false;
        return Raw::Token;
    }
    token_.row = row_;
    token_.column = column_;
    for (;;) {
        const int byte = Advance();
        if (byte == -1) break;
        if (byte == '/') {
            if (SkipComment()) return Raw::Token;
        } else if (byte == '\\') {
            if (!ReadEscape()) return Raw::Failed;
            // Escaped characters skip the separator and delimiter tests, so "\<sp>" puts a blank
            // inside an unquoted token.
            continue;
        } else if (byte == '"') {
            // Up to the closing quote, separators, delimiters and comment starts are plain text.
            token_.quoted = true;
            for (;;) {
                const int inner = Advance();
                if (inner == -1) return Raw::Failed;
                if (inner == '"') return Raw::Token;
                if (inner == '\\') {
                    if (!ReadEscape()) return Raw::Failed;
                } else {
                    token_.Append(static_cast<char>(inner));
                }
            }
        }
        if (IsSeparator(byte)) return Raw::Token;
        if (IsDelimiter(byte)) {
            pendingDelimiter_ = true;
            delimiter_ = static_cast<unsigned char>(byte);
            token_.row = row_;
            token_.column = column_;
            return Raw::Token;
        }
        token_.Append(static_cast<char>(byte));
    }
    // Text left at the end of the input still counts as a token; End follows on the next call.
    return token_.text.empty() ? Raw::End : Raw::Token;
}

bool ToFileParser::NextToken() {
    for (;;) {
        const Raw raw = ReadRawToken();
        if (raw != Raw::Token) return false;
        // Runs of separators and comments produce empty tokens, which are dropped here; an empty
        // quoted text is kept as a real token.
        if (token_.quoted || !token_.text.empty()) break;
    }
    checkTokenText(token_.text.data(), token_.text.size());
    return true;
}

bool ToFileParser::ScanTokens() {
    while (NextToken()) {
        // An answer of 0 goes on to the next token, 1 stops with true and any other value stops
        // with false.
        const int answer = CheckToken();
        if (answer != 0) return answer == 1;
    }
    return false;
}

// The saved pointer refers to this parser's mapping, so the position is valid only for this
// object. The delimiter and separator sets are not part of it.
void ToFileParser::SavePosition(ToFileParserPosition& position) const {
    position.current = current_;
    position.row = row_;
    position.column = column_;
    position.pendingDelimiter = pendingDelimiter_;
    position.delimiter = delimiter_;
}

void ToFileParser::RestorePosition(const ToFileParserPosition& position) {
    current_ = position.current;
    row_ = position.row;
    column_ = position.column;
    pendingDelimiter_ = position.pendingDelimiter;
    delimiter_ = position.delimiter;
}

}  // namespace kelvornldf
