#pragma once
// Text of a status from the pieces translators deliver: the static
// description of its code, the "json1" dynamic and debug reports of its
// detail, and the same for every nested error, indented by nesting level.
#include <cstdint>

#include "foundation/kelhtl/kelhtlBasicString.h"

namespace kelerr {
class Status;
}

namespace kelxlator {
class Session;
}

namespace kelxlator::json1 {

// Texts around the three parts of a block; null means none.
struct SectionStrings {
    const char* beforeStatic;
    const char* afterStatic;
    const char* beforeDynamic;
    const char* afterDynamic;
    const char* beforeDebug;
    const char* afterDebug;
};

// Texts around one report item and its parts; null means none.
struct ItemFormat {
    const char* itemBegin;
    const char* itemEnd;
    const char* keyBegin;
    const char* keyEnd;
    const char* valueBegin;
    const char* valueEnd;
    const char* stringBegin;
    const char* stringEnd;
    const char* separator;
};

// Item type name to format; the last entry (its name unused) serves every
// other type.
struct ItemFormatEntry {
    const char* typeName;
    ItemFormat format;
};
struct ItemFormatTable {
    const ItemFormatEntry* entries;
    size_t count;  // at least 1
};

// Finishes the text of one status block in place.
class NestedFormatter {
public:
    virtual ~NestedFormatter() = default;
    virtual void format(unsigned nestingLevel, kelhtl::BasicString& block, kelerr::Status& status) = 0;
};

// Appends the raw text of `status` to `text`; errors go to
// `translationStatus`. Nothing happens for code 0.
void translateErrStatusToRawText(Session& session, const kelerr::Status& status, uint32_t locale, uint32_t flags,
                                 kelhtl::BasicString& text, kelerr::Status& translationStatus);

// One status block and its nested errors.
void translateErrStatusToFormattedText(Session& session, const SectionStrings& sections, const ItemFormatTable& items,
                                       NestedFormatter& formatter, unsigned nestingLevel, int32_t code,
                                       const char* json, uint32_t locale, uint32_t flags, kelhtl::BasicString& text,
                                       kelerr::Status& status);

// The items of one report array (a position inside a NUL-terminated report).
void formatDynamicReportItems(const ItemFormatTable& items, const char* array, kelhtl::BasicString& text,
                              kelerr::Status& status);

}  // namespace kelxlator::json1
