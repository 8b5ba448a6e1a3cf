#pragma once
// Buffered, indented text log of an import. Built disabled (mode other than
// 0), it only fills its buffer, which is discarded; enabled with a file it
// writes one finding per line.
#include <cstddef>
#include <cstdint>

class ToLogFile {
public:
    ToLogFile(int mode, const char* path, bool append, std::size_t capacity);
    virtual ~ToLogFile();
    ToLogFile(const ToLogFile&) = delete;
    ToLogFile& operator=(const ToLogFile&) = delete;

    // Closes, stores the mode; mode 0 opens the file. Other modes: true for 1.
    bool SetMode(int mode, const char* path, bool append);
    // Mode 0 with a file at `path`, appended to or rewritten.
    bool Open(const char* path, bool append);
    bool Flush();
    bool Close();

    void Indent(int delta);
    // With a counter: "Tag %u: " first, and the counter goes up by one.
    void Write(const char* text, std::uint32_t* counter = nullptr);
    void WriteFill(char c, std::size_t n);
    void NewLine();
    void WriteIndented(const char* text, std::uint32_t* counter = nullptr);
    void WriteLine(const char* text, std::uint32_t* counter = nullptr);
    void WriteIndentedLine(const char* text, std::uint32_t* counter = nullptr);

    int Mode() const { return mode_; }
    int Depth() const { return depth_; }
    bool HasFile() const { return fd_ >= 0; }
    std::size_t Pending() const { return fill_; }
    void SetBuffered(bool buffered) { buffered_ = buffered; }

private:
    void AppendBytes(const char* bytes, std::size_t n);
    void AppendRepeated(char c, std::size_t n);
    void FlushIfUnbuffered();

    int mode_ = 1;
    int fd_ = -1;
    char* buffer_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t fill_ = 0;
    int depth_ = 0;
    bool buffered_ = true;
    char tagText_[32] = {};
};
