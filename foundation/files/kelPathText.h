#pragma once
// Conversion of texts (paths above all) between UTF-8, the system's own text
// encoding, and the multibyte encoding of the calling thread's locale, done
// at the last moment before the system library sees a path.
#include <cstddef>
#include <string>

// Each returns 0 or a negative platform code (kelapalerr_*) and writes the
// result into `out`. A null text gives 0 and leaves `out` unchanged; a text
// of ASCII bytes only is copied unchanged.
//   kelapalerr_invalidSequence  invalid UTF-8 (Utf8ToLocal) or an invalid
//                               multibyte sequence for the locale
//   kelapalerr_notSupported     non-ASCII text while asciiOnly is set
//   kelapalerr_memoryFull       no memory
int Utf8ToLocal(const char* utf8, bool asciiOnly, std::string& out);
int LocalToUtf8(const char* local, bool asciiOnly, std::string& out);

// Utf8ToLocal that converts what it can: each character the locale's
// encoding cannot hold, and each byte that is not part of valid UTF-8,
// becomes `replacement`. Returns how many were replaced (0: the result is
// what Utf8ToLocal gives). A null text gives an empty result.
std::size_t Utf8ToLocalReplacing(const char* utf8, char replacement, std::string& out);

// Utf8ToLocal with asciiOnly false. A failure is thrown as
// nZOVURA000::cExceptionBase (System Service, the platform code).
std::string Utf8PathToLocal(const char* path);
