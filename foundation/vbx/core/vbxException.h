/*
 * Defines the exception family behind kel::vbx failures, rooted in std::exception so that general
 * handlers catch it too. KEL_VBX_THROW passes the line and the file name first and any further
 * arguments after them, so a class usable with it needs a constructor that begins with those two.
 * Handlers catch by reference and get the thrown class's text and code through virtual calls.
 */
#pragma once
// Exceptions thrown by every kel::vbx operation.
#include <cstdint>
#include <exception>

#include "foundation/vbx/core/vbxString.h"

namespace kel::vbx::exception {

// Base of all kel::vbx exceptions: carries the raising site's line and file.
class Exception : public std::exception {
public:
    // Only the pointer to the file name is stored, so the text must outlive the exception; the
    // literal supplied by KEL_VBX_THROW does.
    Exception(int line, const char* file) noexcept : line_(line), file_(file) {}
    ~Exception() override = default;
    const char* what() const noexcept override;
    // Virtual, so a handler holding an Exception reference reads the code of the class that was
    // really thrown.
    virtual uint32_t GetErrorCode() const noexcept;

    int Line() const noexcept { return line_; }
    const char* File() const noexcept { return file_; }

private:
    int line_;
    const char* file_;
};

// Raised by the size checks and the time conversions. A handler for it also receives OutOfRange2,
// which reports the same code.
class OutOfRange : public Exception {
public:
    using Exception::Exception;
    const char* what() const noexcept override;
    uint32_t GetErrorCode() const noexcept override;
};

// OutOfRange with a message "Out of range: <detail>".
class OutOfRange2 : public OutOfRange {
public:
    OutOfRange2(int line, const char* file, const char* detail);
    // A thrown object must be copyable or movable; this copy takes message_ along with the line
    // and file.
    OutOfRange2(const OutOfRange2&) = default;
    const char* what() const noexcept override;

private:
    // Holds the complete text, prefix included, because what() is noexcept and returns a bare
    // pointer, which leaves it no good place to build a string.
    NarrowString message_;
};

class BufferOverflow : public Exception {
public:
    using Exception::Exception;
    const char* what() const noexcept override;
    uint32_t GetErrorCode() const noexcept override;
};

// The iconv conversions raise it for a null start or a range whose end lies before its start.
class InvalidArgument : public Exception {
public:
    using Exception::Exception;
    const char* what() const noexcept override;
    uint32_t GetErrorCode() const noexcept override;
};

class InvalidSequence : public Exception {
public:
    using Exception::Exception;
    const char* what() const noexcept override;
    uint32_t GetErrorCode() const noexcept override;
};

// Raised when iconv_open refuses a character set name.
class InvalidLocale : public Exception {
public:
    using Exception::Exception;
    const char* what() const noexcept override;
    uint32_t GetErrorCode() const noexcept override;
};

// The integer parser uses this one type for a bad base, a bad character and a value that is too
// large, so a handler cannot tell them apart.
class UnableToConvert : public Exception {
public:
    using Exception::Exception;
    const char* what() const noexcept override;
    uint32_t GetErrorCode() const noexcept override;
};

// Access refused; the message is given by the raising site.
class AccessDenied : public Exception {
public:
    AccessDenied(int line, const char* file, const char* message);
    AccessDenied(const AccessDenied&) = default;
    const char* what() const noexcept override;
    uint32_t GetErrorCode() const noexcept override;

private:
    NarrowString message_;
};

class ObjectAlreadyExists : public Exception {
public:
    using Exception::Exception;
    const char* what() const noexcept override;
    uint32_t GetErrorCode() const noexcept override;
};

}  // namespace kel::vbx::exception

namespace kel::vbx::osdep {

class NotResolvedException : public exception::Exception {
public:
    using Exception::Exception;
    const char* what() const noexcept override;
};

// Operating-system errors.
class OSException : public exception::Exception {
public:
    using Exception::Exception;
};

}  // namespace kel::vbx::osdep

// Throws a kel::vbx exception class naming the current line and file.
#define KEL_VBX_THROW(ExceptionClass, ...) \
    throw ExceptionClass(__LINE__, __FILE_NAME__ __VA_OPT__(, ) __VA_ARGS__)
