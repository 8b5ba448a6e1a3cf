/*
 * Supplies the texts and numeric codes that handlers read through the Exception interface. Most
 * classes answer with fixed literals, while OutOfRange2 and AccessDenied prepare their text in the
 * constructor and what() only hands it out. A class that overrides just one of the two methods
 * takes the other answer from its base.
 */
#include "foundation/vbx/core/vbxException.h"

namespace kel::vbx::exception {

const char* Exception::what() const noexcept { return "unspecified exception"; }
// Also the answer for derived classes without a code of their own, such as NotResolvedException
// and OSException.
uint32_t Exception::GetErrorCode() const noexcept { return 0xFFFFFFFFu; }

const char* OutOfRange::what() const noexcept { return "Out of range"; }
uint32_t OutOfRange::GetErrorCode() const noexcept { return 0x8ABC7007u; }

// The prefix goes in first and the detail is appended: "index" becomes "Out of range: index". The
// error code stays that of OutOfRange.
OutOfRange2::OutOfRange2(int line, const char* file, const char* detail)
    : OutOfRange(line, file), message_(NarrowString::FromCString("Out of range: ")) {
    NarrowString tail = NarrowString::FromCString(detail);
    message_.AppendRange(tail, 0, tail.Length());
}
// The pointer comes from the member string, so it must not be kept beyond the life of the
// exception object.
const char* OutOfRange2::what() const noexcept { return message_.c_str(); }

const char* BufferOverflow::what() const noexcept { return "Buffer overflowed"; }
uint32_t BufferOverflow::GetErrorCode() const noexcept { return 0x8ABC7017u; }

const char* InvalidArgument::what() const noexcept { return "Invalid argument(s)"; }
uint32_t InvalidArgument::GetErrorCode() const noexcept { return 0x8ABC700Fu; }

const char* InvalidSequence::what() const noexcept { return "Invalid UTF8 encoding sequence"; }
uint32_t InvalidSequence::GetErrorCode() const noexcept { return 0x8ABC7030u; }

const char* InvalidLocale::what() const noexcept { return "Invalid locale"; }
uint32_t InvalidLocale::GetErrorCode() const noexcept { return 0x8ABC7024u; }

const char* UnableToConvert::what() const noexcept { return "Unable to convert."; }
uint32_t UnableToConvert::GetErrorCode() const noexcept { return 0x8ABC7034u; }

AccessDenied::AccessDenied(int line, const char* file, const char* message)
    : Exception(line, file), message_(NarrowString::FromCString(message)) {}
const char* AccessDenied::what() const noexcept { return message_.c_str(); }
uint32_t AccessDenied::GetErrorCode() const noexcept { return 0x8ABC7019u; }

const char* ObjectAlreadyExists::what() const noexcept { return "Object already exists"; }
uint32_t ObjectAlreadyExists::GetErrorCode() const noexcept { return 0x8ABC7009u; }

}  // namespace kel::vbx::exception

namespace kel::vbx::osdep {

const char* NotResolvedException::what() const noexcept {
    return "Not able to resolve the network name or address";
}

}  // namespace kel::vbx::osdep
