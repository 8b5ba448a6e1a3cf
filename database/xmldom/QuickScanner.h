#pragma once
// A parse of a UTF-8 document read whole, without Expat, for the plain
// documents generators write: elements, attributes, character data, the
// five predefined entities and character references, comments, an XML
// declaration for UTF-8. It delivers what Expat without namespace
// processing delivers for such a document. Anything else (a document type
// declaration, a processing instruction, CDATA, control
// characters, an entity in an attribute value, names that are not plain
// ASCII) and every error make it give up: the caller then parses with
// Expat, which gives the answer and the error position.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvorndb::xmlparse {

class QuickScanner {
public:
    class Handler {
    public:
        virtual ~Handler() = default;
        // A start tag at input offset `offset`: NUL-ended name, then name and
        // value pairs ended by a null, as Expat gives them.
        virtual void Start(const char* name, const char** attributes, std::uint64_t offset) = 0;
        virtual void End() = 0;
        virtual void Text(const char* text, std::size_t length) = 0;
        // Character data of white space alone between two tags, as written:
        // its line ends are left to NormalizeLineEnds (the bytes may be
        // changed in place).
        virtual void Space(char* text, std::size_t length) = 0;
        // The handler wants the parse to stop (the scan then gives up).
        virtual bool Stopped() const = 0;
    };

    // Line ends as Expat gives them in character data ("\r\n" and "\r"
    // become "\n"), in place; the length left.
    static std::size_t NormalizeLineEnds(char* text, std::size_t length);
    // Bytes after the input that Parse reads and overwrites.
    static constexpr std::size_t kPadding = 32;
    // Parses `data` (changed in place: names and values get their NUL, white
    // space in values becomes ' '), which must be followed by kPadding
    // writable bytes. False when the caller must parse with Expat instead.
    bool Parse(char* data, std::size_t length, Handler& handler);

private:
    bool Scan(char* data, std::size_t length, Handler& handler);

    struct Open {
        const char* name;
        std::size_t length;
    };
    std::vector<Open> open_;
    std::vector<const char*> attributes_;
};

}  // namespace kelvorndb::xmlparse
