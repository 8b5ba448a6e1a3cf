/*
 * Converts text between wide characters and a named character set with iconv. Both public
 * conversions check their ranges, open a Descriptor for the call and run the shared Convert loop,
 * which differs only in unit sizes and substitute. The descriptor is closed on every way out,
 * exceptions included, and no conversion state passes from one call to the next.
 */
#include "foundation/vbx/core/vbxIConv.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "foundation/host/HostDescriptor.h"
#include "foundation/vbx/core/vbxException.h"
#include "foundation/vbx/core/vbxMemory.h"

namespace kel::vbx {

namespace {

constexpr const char* kWideCode = "WCHAR_T";

// iconv_open, whose first call reads the converters' cache.
iconv_t OpenDescriptor(const char* toCode, const char* fromCode) {
    // Must stay a named local: it then lives until iconv_open has returned, while an unnamed
    // temporary would end before the call.
    const tStandardDescriptorsHeld held;
    return iconv_open(toCode, fromCode);
}

class Descriptor {
public:
    Descriptor(const char* toCode, const char* fromCode)
        : cd_(OpenDescriptor(toCode ? toCode : "", fromCode ? fromCode : "")) {
        // iconv_open reports failure as -1, not null. Throwing here means the destructor does not
        // run, so iconv_close never gets that value.
        if (cd_ == reinterpret_cast<iconv_t>(-1)) KEL_VBX_THROW(exception::InvalidLocale);
    }
    ~Descriptor() { iconv_close(cd_); }
    // Two copies would close the same descriptor twice.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

// The conversion loop shared by both directions. Input and output advance in
// units of inUnit and outUnit bytes; a unit that does not convert is skipped
// and replaced by `substitute`.
size_t Convert(iconv_t cd, const char* in, size_t inBytes, size_t inUnit, char* out,
               size_t outBytes, const void* substitute, size_t outUnit) {
    // iconv's signature asks for a non-const input pointer, though it does not write through it.
    char* inPos = const_cast<char*>(in);
    char* outPos = out;
    size_t inLeft = inBytes;
    size_t outLeft = outBytes;
    while (inLeft > 0 && outLeft > 0) {
        // Success means the input is used up, which ends the loop. On failure iconv has already
        // moved the positions and counts to the place where it stopped, so the substitute lands
        // right after the converted text.
        if (iconv(cd, &inPos, &inLeft, &outPos, &outLeft) != static_cast<size_t>(-1)) continue;
        // The cause of the failure is not examined; one input unit is skipped each time, which
        // guarantees progress. Two stray bytes FF FF read as UTF-8 therefore give two question
        // marks.
        if (inLeft >= inUnit && outLeft >= outUnit) {
            std::memcpy(outPos, substitute, outUnit);
            outPos += outUnit;
            outLeft -= outUnit;
            inPos += inUnit;
            inLeft -= inUnit;
        } else {
            break;
        }
    }
    return static_cast<size_t>(outPos - out);
}

}  // namespace

// outEnd is read as the end of the room before it is moved. No terminator is written, so a caller
// that needs one must reserve space and add it.
uint32_t IConvToWide(const char* begin, const char* end, const char* fromCode,
                     wchar_t* outBegin, wchar_t*& outEnd) {
    // An empty input range passes and yields 0, but the descriptor is still opened, so an unknown
    // character set throws even then.
    if (!begin || end < begin || !outBegin || outEnd < outBegin)
        KEL_VBX_THROW(exception::InvalidArgument);
    Descriptor cd(kWideCode, fromCode);
    const wchar_t question = L'?';
    const size_t written =
        Convert(cd.get(), begin, static_cast<size_t>(end - begin), 1,
                reinterpret_cast<char*>(outBegin),
                static_cast<size_t>(outEnd - outBegin) * sizeof(wchar_t), &question,
                sizeof(wchar_t));
    const size_t chars = written / sizeof(wchar_t);
    outEnd = outBegin + chars;
    return CheckedSize32(chars);
}

uint32_t IConvFromWide(const wchar_t* begin, const wchar_t* end, const char* toCode,
                       char* outBegin, char*& outEnd) {
    if (!begin || end < begin || !outBegin || outEnd < outBegin)
        KEL_VBX_THROW(exception::InvalidArgument);
    Descriptor cd(toCode, kWideCode);
    const char question = '?';
    const size_t written =
        Convert(cd.get(), reinterpret_cast<const char*>(begin),
                static_cast<size_t>(end - begin) * sizeof(wchar_t), sizeof(wchar_t), outBegin,
                static_cast<size_t>(outEnd - outBegin), &question, 1);
    outEnd = outBegin + written;
    return CheckedSize32(written);
}

uint32_t ConversionOutputBound(const char* begin, const char* end) {
    // Unlike the conversions, a null or reversed range gives 0 here instead of throwing; a length
    // beyond 32 bits throws OutOfRange.
    if (!begin || end < begin) return 0;
    return CheckedSize32(static_cast<uint64_t>(end - begin));
}

}  // namespace kel::vbx
