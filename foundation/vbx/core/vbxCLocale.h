#pragma once
// The process-wide "C" locale and character classes that do not depend on
// the global locale.
#include <locale>

namespace kel::vbx {

// The process-wide "C" locale, built once.
const std::locale& GetCLocale();
// Constructs a copy of the "C" locale at out (raw storage for a std::locale).
void CopyCLocale(std::locale* out);

bool IsAlnum(const std::locale& locale, char ch);
bool IsDigit(const std::locale& locale, char ch);
bool IsSpace(const std::locale& locale, char ch);
char ToUpper(const std::locale& locale, char ch);

}  // namespace kel::vbx
