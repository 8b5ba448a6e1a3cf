// Test double of the IP-stack client library's two information functions.
// Format 0 gives a JSON document, format 1 a text table, both with a
// non-ASCII stack name; IPSTACK_DOUBLE_FAIL=<code> makes every request fail
// with that code. Every call appends a line to the file named by
// IPSTACK_DOUBLE_RECORD.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DoubleRecord.h"

#define IPSTACK_DOUBLE_API extern "C" __attribute__((visibility("default")))

namespace {

void Record(const std::string& line) { RecordCall("IPSTACK_DOUBLE_RECORD", line); }

const char kJson[] = "{\n   \"ipStacks\" : [\n      {\n         \"name\" : \"b\xC3\xBChne\"\n      }\n   ]\n}\n";
const char kTable[] = "Name   Interfaces\nb\xC3\xBChne  ENET1\n";

}  // namespace

IPSTACK_DOUBLE_API int32_t qvIpStackGetAllStacksInfoStr(uint32_t format, char** text) {
    Record("get " + std::to_string(format));
    if (const char* fail = std::getenv("IPSTACK_DOUBLE_FAIL")) return int32_t(std::strtol(fail, nullptr, 0));
    if (format > 1) return -13030;
    if (!text) return -13007;
    const char* source = format == 0 ? kJson : kTable;
    *text = new char[std::strlen(source) + 1];
    std::strcpy(*text, source);
    return 0;
}

IPSTACK_DOUBLE_API void qvIpStackFreeAllStacksInfoStr(char* text) {
    Record(text ? "free" : "free null");
    delete[] text;
}
