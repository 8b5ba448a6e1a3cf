#pragma once
// The text sink of the DBC writer. Lines end with "\n". The text is kept in
// memory and written to a temporary file beside the target, which replaces
// the target only when the save succeeded: a failed save leaves an existing
// file as it was.
#include <cstdint>
#include <string>

namespace keldbcex {

class FileWriter {
public:
    FileWriter() = default;
    virtual ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // How the temporary file beside the target is named: a random suffix, or
    // the target's extension replaced by the first free number 000 to 999
    // (bus.xml is written through bus.000, or bus.001 when that exists).
    enum class TemporaryName { Random, NumberedExtension };

    // Prepares the target (UTF-8 path): creates the temporary file (0644,
    // exclusively, not following links). False when it cannot be created.
    // `append` starts from the target's present content.
    bool open(const std::string& path, bool append, TemporaryName naming = TemporaryName::Random);
    bool isOpen() const { return fd_ >= 0; }
    // Writes the text gathered so far into the temporary file, so a long
    // document need not stay in memory; false (and a failing commit) on a
    // write error.
    bool flush();
    // Writes the text and moves it over the target (forced to disk with its
    // folder); false on a write error.
    bool commit();
    // The errno value of the last failed open, flush or commit; 0 when none.
    int error() const { return error_; }
    // Drops the temporary file; the target stays as it was.
    void close();

    void changeIndent(int delta);
    void writeIndent();
    void write(const std::string& text) { text_ += text; }
    void newLine() { text_ += '\n'; }
    void writeLine(const std::string& text);
    void writeIndented(const std::string& text);
    void writeIndentedLine(const std::string& text);
    void writeUnsigned(uint32_t value);
    void writeReal(double value);

    const std::string& text() const { return text_; }

private:
    void noteFailure();

    std::string text_;
    unsigned indent_ = 0;
    int fd_ = -1;
    bool writeFailed_ = false;
    int error_ = 0;
    std::string target_;
    std::string temporary_;
};

// Comment text for a DBC quoted string: '"' -> '\"', a trailing backslash
// -> "\ ", a backslash keeps the character after it, LF -> CR LF.
std::string escapeDbcText(const std::string& text);

}  // namespace keldbcex
