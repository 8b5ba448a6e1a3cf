#pragma once
// UTF-8 codec of up to six bytes per character (values up to 0x7FFFFFFF):
// strict when decoding, substituting '?' when encoding.
#include <cstdint>

namespace kel::vbx {

// Decoding. Every invalid or truncated sequence throws
// exception::InvalidSequence. No byte at or after end is read.

// Length (1 to 6) of the sequence at p and, unless measureOnly, its value.
int Utf8DecodeChar(wchar_t& out, const char* p, const char* end, bool measureOnly);
// Characters in [begin, end), validating every sequence; null begin gives 0.
uint32_t Utf8Length(const char* begin, const char* end);
// Decodes until the output is full or the input consumed; advances position.
uint32_t Utf8DecodeRange(const char*& position, const char* end, wchar_t* outBegin,
                         wchar_t* outEnd);
// Guarded form: a null output or an output end before its begin throws
// InvalidArgument; input left over when the output is full throws
// BufferOverflow. Returns the characters written.
uint32_t Utf8ToWide(const char* begin, const char* end, wchar_t* outBegin, wchar_t* outEnd);

// Encoding.

// Length (1 to 6) of value's sequence, written to [out, outEnd) unless
// measureOnly; -1 for a value that cannot be encoded (0x80000000 and above),
// -2 when the output has no room for the whole sequence.
int Utf8EncodeChar(char* out, const char* outEnd, uint32_t value, bool measureOnly);
// Bytes the wide range needs (an unencodable character counts 1), stopping
// before the sum would exceed budget; null begin gives 0.
uint64_t Utf8Size(const wchar_t* begin, const wchar_t* end, uint64_t budget);
uint64_t Utf8SizeAll(const wchar_t* begin, const wchar_t* end);
// Encodes until the input is consumed or the next sequence does not fit; an
// unencodable value is written as '?'. Advances position; returns bytes.
uint32_t Utf8EncodeRange(const wchar_t*& position, const wchar_t* end, char* outBegin,
                         char* outEnd);
// Guarded form: a null output or an output end before its begin throws
// InvalidArgument; input left over throws BufferOverflow.
uint32_t WideToUtf8(const wchar_t* begin, const wchar_t* end, char* outBegin, char* outEnd);

}  // namespace kel::vbx
