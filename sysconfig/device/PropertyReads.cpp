/*
 * Fetches device properties through the bound qvGetProperty and turns the results into numbers or
 * wide text. The three readers share one helper, which judges the current call alone and merges
 * its outcome into the caller's status. After a fatal read they hand back zeros or empty text
 * instead of whatever the buffer holds.
 */
#include "sysconfig/device/PropertyReads.h"

#include <cstdio>
#include <vector>

#include "foundation/vbx/core/vbxString.h"
#include "foundation/vbx/core/vbxUtf8.h"
#include "sysconfig/binding/BusApiBinding.h"
#include "kelvornStatus.h"
#include "sysconfig/expert/ExpertIds.h"

namespace kelvornsae {

namespace {

// One qvGetProperty; its status recorded into `status`.
bool Read(uint32_t ref, uint32_t propertyId, uint32_t size, void* buffer, cEnsStatus& status) {
    // A local status keeps an error already in the caller's status from making this read look
    // failed.
    cEnsStatus read;
    const auto get = BusApi().qvGetProperty;
    // Without a bound function the read fails with kelvornErrInternal instead of calling through
    // null.
    const int32_t code = get ? get(ref, propertyId, size, buffer) : kelvornErrInternal;
    if (code != 0) read.SetError(kComponent, kFileDevice, __LINE__, code);
    status.Merge(read);
    return read.IsNonFatal();
}

}  // namespace

uint32_t ReadU32(uint32_t ref, uint32_t propertyId, cEnsStatus& status) {
    uint32_t value = 0;
    return Read(ref, propertyId, sizeof value, &value, status) ? value : 0;
}

std::wstring ReadText(uint32_t ref, uint32_t propertyId, uint32_t size, cEnsStatus& status) {
    // The extra zero byte ends the text even when the API fills all `size` bytes.
    std::vector<char> buffer(size + 1, '\0');
    if (!Read(ref, propertyId, size, buffer.data(), status)) return {};
    return WideFromUtf8(std::string(buffer.data()));
}

void ReadU32Array(uint32_t ref, uint32_t propertyId, uint32_t count, uint32_t* values, cEnsStatus& status) {
    std::vector<uint32_t> read(count, 0);
    const bool ok = Read(ref, propertyId, count * sizeof(uint32_t), read.data(), status);
    for (uint32_t i = 0; i < count; ++i) values[i] = ok ? read[i] : 0;
}

std::wstring WideFromUtf8(const std::string& text) {
    const kel::vbx::WideString wide = kel::vbx::WideString::FromUtf8Bytes(kel::vbx::NarrowString(text.c_str()));
    return std::wstring(wide.c_str(), wide.Length());
}

std::string Utf8FromWide(const std::wstring& text) {
    std::string out(kel::vbx::Utf8SizeAll(text.data(), text.data() + text.size()), '\0');
    const wchar_t* position = text.data();
    out.resize(kel::vbx::Utf8EncodeRange(position, text.data() + text.size(), out.data(), out.data() + out.size()));
    return out;
}

std::wstring HexText(uint32_t value) {
    // Eight hex digits and the terminator fit; 0x1A2B gives "1a2b".
    wchar_t text[16];
    std::swprintf(text, sizeof text / sizeof text[0], L"%x", value);
    return text;
}

}  // namespace kelvornsae
