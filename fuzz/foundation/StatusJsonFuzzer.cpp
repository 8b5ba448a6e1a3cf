// The status JSON reader: the input is the JSON detail of a status record,
// as it arrives from another library. It is validated, walked bracket by
// bracket, searched for the members the foundation reads, copied into a
// platform status record, and extended by the record's writers.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "foundation/kelapal/quarks/tStatus.h"
#include "foundation/kelapal/quarks/tStatusExchange.h"
#include "foundation/status/kelerrStatus.h"
#include "support/FuzzSandbox.h"

namespace {

const char* g_begin = nullptr;
const char* g_end = nullptr;  // the terminating NUL

void CheckInside(const char* position, const char* what) {
    if (position && (position < g_begin || position > g_end)) kelfuzz::Fail("%s points outside the text", what);
}

char Closing(char opening) { return opening == '{' ? '}' : ']'; }

void CheckBrackets() {
    for (const char* p = g_begin; p < g_end; ++p) {
        if (*p != '{' && *p != '[') continue;
        const char* close = kelerrJson_FindEnd(p);
        CheckInside(close, "kelerrJson_FindEnd");
        if (close && (close <= p || *close != Closing(*p))) kelfuzz::Fail("kelerrJson_FindEnd gave no closing bracket");
    }
}

// A string member: its raw text lies in the input and unescapes into the
// room the reader's contract asks for.
void ReadStringMember(const char* object, const char* key) {
    const char* value = kelerrJson_FindMember(object, key);
    CheckInside(value, "kelerrJson_FindMember");
    size_t length = 0;
    const char* after = nullptr;
    const char* raw = kelerrJson_GetString(value, nullptr, &length, &after);
    if (!raw) return;
    CheckInside(raw, "kelerrJson_GetString");
    CheckInside(raw + length, "the end of a string");
    CheckInside(after, "kelerrJson_GetString's end");
    std::unique_ptr<char[]> out(new char[length + 1]);
    char* nul = kelerrJson_Unescape(raw, length, out.get());
    if (nul && (nul < out.get() || nul > out.get() + length || *nul != '\0'))
        kelfuzz::Fail("kelerrJson_Unescape ended outside its output");
    if (!kelerrJson_KeyEquals(out.get(), raw, length) && nul && !std::memchr(out.get(), '\0', nul - out.get()))
        kelfuzz::Fail("kelerrJson_KeyEquals differs from kelerrJson_Unescape");
}

void ReadObject(const char* object) {
    for (const char* key : {"file", "component", "error_constant", "api", "string"}) ReadStringMember(object, key);
    const char* end = nullptr;
    kelerrJson_GetInt(kelerrJson_FindMember(object, "line"), 0, &end);
    CheckInside(end, "kelerrJson_GetInt's end");
}

// The record keeps the detail, copies its location into a platform record,
// and its writers keep a valid object valid.
void UseAsStatusDetail(const std::string& text, bool validObject) {
    kelerr::Status status;
    status.SetCode(kelapalerr_ioFault);
    if (!status.SetJson(text.c_str())) return;
    nKELAPAL000::tStatus platform;
    nKELAPAL000::CopyKelerrStatusToApal(status, platform);
    if (!std::memchr(platform.component, '\0', sizeof platform.component) ||
        !std::memchr(platform.file, '\0', sizeof platform.file))
        kelfuzz::Fail("the platform record's texts are unterminated");
    status.AppendString("fuzz", "value \"quoted\"");
    status.AppendInt("count", 7);
    if (validObject) {
        kelerrJson_Token token;
        if (!kelerrJson_ParseText(status.GetJson(), &token) || token.kind != kelerrJson_KindObject)
            kelfuzz::Fail("appending to a valid object made %s", status.GetJson());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kelfuzz::EnterSandbox(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader works on NUL-terminated text, in a buffer of its own size.
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    std::unique_ptr<char[]> buffer(new char[text.size() + 1]);
    std::memcpy(buffer.get(), text.c_str(), text.size() + 1);
    g_begin = buffer.get();
    g_end = buffer.get() + text.size();

    kelerrJson_Token token;
    const char* end = kelerrJson_ParseText(g_begin, &token);
    CheckInside(end, "kelerrJson_ParseText");
    if (!end) {
        CheckInside(token.start, "the error position");
        if (token.kind != kelerrJson_KindError || token.length < kelerrJson_ErrNoText ||
            token.length > kelerrJson_ErrTooDeep)
            kelfuzz::Fail("kelerrJson_ParseText failed without an error code");
    }
    const bool validObject = end && token.kind == kelerrJson_KindObject;
    if (validObject && kelerrJson_FindEnd(token.start) != end - 1)
        kelfuzz::Fail("kelerrJson_FindEnd and kelerrJson_ParseText disagree on the object's end");
    CheckBrackets();
    ReadObject(g_begin);
    UseAsStatusDetail(text, validObject && *end == '\0');
    return 0;
}
