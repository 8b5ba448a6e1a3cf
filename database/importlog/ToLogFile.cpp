/*
 * Collects log text in a fixed buffer and writes it to a file when the buffer runs full, when
 * buffering is off, or on Flush and Close. The write methods all end in AppendBytes, which calls
 * Flush when there is no room. A file is open only in mode 0; in other modes Flush refuses, so
 * text stops at the full buffer and Close drops it.
 */
#include "database/importlog/ToLogFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

ToLogFile::ToLogFile(int mode, const char* path, bool append, std::size_t capacity) {
    if (capacity > 0) {
        // If the allocation fails or the capacity is 0, buffer_ stays null: Open then fails and
        // appended text is dropped.
        buffer_ = static_cast<char*>(std::malloc(capacity + 1));
        if (buffer_) capacity_ = capacity;
    }
    SetMode(mode, path, append);
}

ToLogFile::~ToLogFile() {
    Close();
    std::free(buffer_);
}

bool ToLogFile::SetMode(int mode, const char* path, bool append) {
    // Closing comes before the mode changes, since Flush writes pending text only while mode_ is
    // still 0.
    Close();
    mode_ = mode;
    if (mode == 0) return Open(path, append);
    return mode == 1;
}

bool ToLogFile::Open(const char* path, bool append) {
    mode_ = 0;
    Close();
    if (!buffer_ || !path || !*path) return false;
    // Never through a planted symlink; the log is rewritten or appended to.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (append ? O_APPEND : O_TRUNC);
    fd_ = ::open(path, flags, 0644);
    return fd_ >= 0;
}

bool ToLogFile::Flush() {
    if (mode_ != 0 || fd_ < 0) return false;
    std::size_t done = 0;
    while (done < fill_) {
        ssize_t n = ::write(fd_, buffer_ + done, fill_ - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // Bytes that reached the file are never written again; the rest stays.
    if (done > 0 && done < fill_) std::memmove(buffer_, buffer_ + done, fill_ - done);
    fill_ -= done;
    return fill_ == 0;
}

bool ToLogFile::Close() {
    bool result = Flush();
    if (fd_ >= 0) {
        result = ::close(fd_) == 0;
        fd_ = -1;
    }
    fill_ = 0;
    depth_ = 0;
    return result;
}

void ToLogFile::Indent(int delta) {
    // A step that would go below zero is ignored as a whole, not clamped: depth 2 with delta -3
    // stays 2.
    long next = static_cast<long>(depth_) + delta;
    if (next >= 0) depth_ = static_cast<int>(next);
}

void ToLogFile::AppendBytes(const char* bytes, std::size_t n) {
    if (!buffer_) return;
    // With capacity 8, fill 6 and n 5, two bytes fill the buffer, Flush empties it and the last
    // three are copied after the loop. If Flush fails, the rest of the text is dropped.
    while (n > capacity_ - fill_) {
        std::size_t room = capacity_ - fill_;
        std::memcpy(buffer_ + fill_, bytes, room);
        fill_ += room;
        bytes += room;
        n -= room;
        if (!Flush()) return;
    }
    std::memcpy(buffer_ + fill_, bytes, n);
    fill_ += n;
}

void ToLogFile::AppendRepeated(char c, std::size_t n) {
    char chunk[64];
    std::memset(chunk, c, sizeof chunk);
    while (n > 0) {
        std::size_t part = n < sizeof chunk ? n : sizeof chunk;
        AppendBytes(chunk, part);
        n -= part;
    }
}

void ToLogFile::FlushIfUnbuffered() {
    if (!buffered_) Flush();
}

void ToLogFile::Write(const char* text, std::uint32_t* counter) {
    if (counter) {
        int n = std::snprintf(tagText_, sizeof tagText_, "Tag %u: ", *counter);
        if (n > 0) AppendBytes(tagText_, static_cast<std::size_t>(n));
        ++*counter;
    }
    if (text) AppendBytes(text, std::strlen(text));
    FlushIfUnbuffered();
}

void ToLogFile::WriteFill(char c, std::size_t n) {
    AppendRepeated(c, n);
    FlushIfUnbuffered();
}

void ToLogFile::NewLine() {
    AppendBytes("\n", 1);
    FlushIfUnbuffered();
}

void ToLogFile::WriteIndented(const char* text, std::uint32_t* counter) {
    AppendRepeated(' ', static_cast<std::size_t>(depth_));
    Write(text, counter);
}

void ToLogFile::WriteLine(const char* text, std::uint32_t* counter) {
    Write(text, counter);
    NewLine();
}

void ToLogFile::WriteIndentedLine(const char* text, std::uint32_t* counter) {
    // The indentation precedes the tag: depth 2 and counter 7 give two spaces, "Tag 7: ", the text
    // and a newline, and the counter becomes 8.
    AppendRepeated(' ', static_cast<std::size_t>(depth_));
    WriteLine(text, counter);
}
