#include "foundation/vbx/core/vbxCLocale.h"

#include <new>

namespace kel::vbx {

namespace {
// Built while the library loads; GetCLocale also covers callers that run
// earlier from other static initialisers.
const std::locale& Built() {
    static const std::locale cLocale("C");
    return cLocale;
}
[[maybe_unused]] const std::locale& kLoadTimeCLocale = Built();

const std::ctype<char>& Ctype(const std::locale& locale) {
    return std::use_facet<std::ctype<char>>(locale);
}
}  // namespace

const std::locale& GetCLocale() { return Built(); }

void CopyCLocale(std::locale* out) { new (out) std::locale(Built()); }

bool IsAlnum(const std::locale& locale, char ch) { return Ctype(locale).is(std::ctype_base::alnum, ch); }
bool IsDigit(const std::locale& locale, char ch) { return Ctype(locale).is(std::ctype_base::digit, ch); }
bool IsSpace(const std::locale& locale, char ch) { return Ctype(locale).is(std::ctype_base::space, ch); }
char ToUpper(const std::locale& locale, char ch) { return Ctype(locale).toupper(ch); }

}  // namespace kel::vbx
