/*
 * Converts text between UTF-8 and the multibyte encoding of the locale, with wide characters as
 * the bridge. Pure ASCII is copied before the locale is consulted. The checked conversions stop at
 * the first character that does not fit and return a code, while the replacing one carries on and
 * counts its substitutions. The path function wraps the checked conversion and throws its code.
 */
#include "foundation/files/kelPathText.h"

#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/files/kelUtf8Decode.h"
#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "foundation/status/kelerrStatus.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

namespace {

bool IsAscii(const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    return true;
}

// Expects a Unicode scalar value, which the caller has to check first. For example, 0xE9 takes the
// two-byte branch and gives 0xC3 0xA9.
void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The text must already have passed a full decoding: the decoder's result is not looked at here,
// and a failure would leave the cursor in place, so the loop would not end.
int Utf8ToLocalChecked(const char* utf8, std::size_t length, std::string& out) {
    std::vector<wchar_t> wide;
    wide.reserve(length + 1);
    const char* end = utf8 + length;
    for (const char* p = utf8; p < end;) {
        uint32_t c = 0;
        DecodeUtf8Char(p, end, &c);
        wide.push_back(static_cast<wchar_t>(c));
    }
    wide.push_back(L'\0');
    // This first call only measures, and the size leaves out the terminator.
    std::size_t size = std::wcstombs(nullptr, wide.data(), 0);
    if (size == static_cast<std::size_t>(-1)) return kelapalerr_invalidSequence;
    std::string local(size, '\0');
    // The extra one lets the terminator land on the null that std::string keeps after its last
    // character.
    std::wcstombs(local.data(), wide.data(), size + 1);
    // Swapping at the very end keeps the caller's string unchanged on failure.
    out.swap(local);
    return 0;
}

int LocalToUtf8Checked(const char* local, std::string& out) {
    std::size_t count = std::mbstowcs(nullptr, local, 0);
    if (count == static_cast<std::size_t>(-1)) return kelapalerr_invalidSequence;
    std::vector<wchar_t> wide(count + 1);
    std::mbstowcs(wide.data(), local, count + 1);
    std::string utf8;
    utf8.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        uint32_t c = static_cast<uint32_t>(wide[i]);
        // Only Unicode scalar values have a UTF-8 form.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kelapalerr_invalidSequence;
        AppendUtf8(utf8, c);
    }
    out.swap(utf8);
    return 0;
}

}  // namespace

int Utf8ToLocal(const char* utf8, bool asciiOnly, std::string& out) {
    if (!utf8) return 0;
    const std::size_t length = std::strlen(utf8);
    try {
        if (IsAscii(utf8, length)) {
            out.assign(utf8, length);
            return 0;
        }
        const char* end = utf8 + length;
        // Validity is settled before asciiOnly is looked at, so broken UTF-8 gives invalidSequence
        // in either mode.
        for (const char* p = utf8; p < end;)
            if (DecodeUtf8Char(p, end, nullptr) != kUtf8Ok) return kelapalerr_invalidSequence;
        if (asciiOnly) return kelapalerr_notSupported;
        return Utf8ToLocalChecked(utf8, length, out);
    } catch (const std::bad_alloc&) {
        return kelapalerr_memoryFull;
    }
}

int LocalToUtf8(const char* local, bool asciiOnly, std::string& out) {
    if (!local) return 0;
    const std::size_t length = std::strlen(local);
    try {
        if (IsAscii(local, length)) {
            out.assign(local, length);
            return 0;
        }
        if (asciiOnly) return kelapalerr_notSupported;
        return LocalToUtf8Checked(local, out);
    } catch (const std::bad_alloc&) {
        return kelapalerr_memoryFull;
    }
}

std::size_t Utf8ToLocalReplacing(const char* utf8, char replacement, std::string& out) {
    out.clear();
    if (!utf8) return 0;
    const char* end = utf8 + std::strlen(utf8);
    std::size_t replaced = 0;
    std::mbstate_t state{};
    char bytes[MB_LEN_MAX];
    for (const char* p = utf8; p < end;) {
        if (static_cast<unsigned char>(*p) < 0x80) {
            out.push_back(*p++);
            continue;
        }
        uint32_t c = 0;
        std::size_t n = static_cast<std::size_t>(-1);
        // A decoding failure does not move the cursor, so one byte is skipped by hand: the encoded
        // surrogate 0xED 0xA0 0x80 gives three replacements. A valid character that the locale
        // lacks is already passed whole and gives one.
        if (DecodeUtf8Char(p, end, &c) == kUtf8Ok) n = std::wcrtomb(bytes, static_cast<wchar_t>(c), &state);
        else ++p;
        if (n == static_cast<std::size_t>(-1)) {
            out.push_back(replacement);
            ++replaced;
            // A failed wcrtomb leaves the conversion state unspecified, so the next character
            // needs a fresh one.
            state = std::mbstate_t{};
            continue;
        }
        out.append(bytes, n);
    }
    return replaced;
}

std::string Utf8PathToLocal(const char* path) {
    try {
        std::string local;
        int code = Utf8ToLocal(path, false, local);
        if (code < 0) {
            kelerr::Status status;
            status.SetCodeWithLocation(code, KELERR_VORN_LOCATION(err));
            // Caught by the handler just below, which rethrows it as a status exception with 81
            // recorded as the line.
            throw kelerr::Exception(std::move(status));
        }
        return local;
    } catch (...) {
        TranslateCurrentException(81);
    }
}
