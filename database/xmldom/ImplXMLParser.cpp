#include "database/xmldom/ImplXMLParser.h"

#include "database/xmldom/cReadOnlyFile.h"

namespace kelvorndb::xmlparse {

namespace {
constexpr std::size_t kBlockSize = 8192;
}

void ImplXMLParser::RegisterNamespace(const char* uri, const char* prefix) {
    if (parser_.Document()) parser_.Document()->RegisterNamespace(uri, prefix);
}

void ImplXMLParser::ParseFile(const char* path) {
    if (!parser_.IsUsable()) return;
    cReadOnlyFile file;
    if (!file.Open(path)) return;
    char block[kBlockSize];
    while (true) {
        std::size_t n = file.Read(block, sizeof block);
        bool last = n < sizeof block;
        if (!parser_.ParseBlock(block, static_cast<int>(n), false)) return;
        if (last) break;
    }
    if (!parser_.ParseBlock(nullptr, 0, true)) return;
    document_ = parser_.Document();
}

}  // namespace kelvorndb::xmlparse
