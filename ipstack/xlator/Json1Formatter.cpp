/*
 * Builds readable text from the JSON of a status and the texts that translators return through a
 * session. For one status the static description and the dynamic and debug report items are joined
 * into a block, the formatter finishes the block, and it is appended to the output; nested errors
 * then go through the same function one level deeper, so a parent stands before its children. The
 * wording around the parts comes from tables, so another layout needs other tables and a formatter
 * but no other control flow. A fatal status stops further work.
 */
#include "ipstack/xlator/Json1Formatter.h"

#include <cstring>
#include <new>
#include <utility>

#include "ipstack/xlator/LocalRegistration.h"
#include "ipstack/xlator/Session.h"
#include "ipstack/xlator/Xlator.h"
#include "ipstack/xlator/XlatorDetail.h"
#include "ipstack/xlator/XlatorLocation.h"

namespace kelxlator::json1 {

namespace {

constexpr char kReportFormat[] = "json1";

// A null piece adds nothing, which lets the format tables use null for no text.
void Append(kelhtl::BasicString& text, const char* piece, kelerr::Status& status) {
    if (piece) text.append(piece, piece + std::strlen(piece), status);
}

void AppendRange(kelhtl::BasicString& text, const char* first, const char* last, kelerr::Status& status) {
    text.append(first, last, status);
}

// Text from `first` to the end of the JSON value that starts there, or to
// the end of the text when it is no complete value.
kelhtl::BasicString ValueText(const char* first, kelerr::Status& status) {
    kelhtl::BasicString value;
    const char* end = kelerrJson_ParseText(first, nullptr);
    if (!end) end = first + std::strlen(first);
    value.append(first, end, status);
    return value;
}

void SetInvalidItem(kelerr::Status& status, std::initializer_list<DetailMember> members) {
    if (status.SetCodeWithLocation(kelapalerr_invalidParameter, KELXLATOR_LOCATION(kelapalerr_invalidParameter)))
        AppendDetailGroup(status, "kelxlator_debug", members);
}

// Appends the unescaped content of a string token.
void AppendUnescaped(kelhtl::BasicString& text, const kelerrJson_Token& token, kelerr::Status& status) {
    if (status.IsFatal()) return;
    // Decoding a JSON escape never lengthens it (an escaped line feed shrinks from two characters
    // to one), so the raw length plus a NUL is enough.
    char* out = new (std::nothrow) char[token.length + 1];
    if (!out) {
        status.SetCodeWithLocation(kelapalerr_memoryFull, KELXLATOR_LOCATION(kelapalerr_memoryFull));
        return;
    }
    const char* end = kelerrJson_Unescape(token.start, token.length, out);
    text.append(out, end ? end : out + std::strlen(out), status);
    delete[] out;
}

// A string value of an item, framed by the format's string texts.
bool AppendStringValue(kelhtl::BasicString& text, const char* position, const ItemFormat& format,
                       kelerr::Status& status) {
    kelerrJson_Token token;
    kelerrJson_ParseText(position, &token);
    if (token.kind != kelerrJson_KindString) {
        SetInvalidItem(status, {{"formatDynamicReportItems", "json1 dynamic object invalid. value can only be string"},
                                {"value type", static_cast<long long>(token.kind)}});
        return false;
    }
    Append(text, format.stringBegin, status);
    AppendUnescaped(text, token, status);
    Append(text, format.stringEnd, status);
    return !status.IsFatal();
}

// Picks the format by the item's "type" member. A missing type reads as an empty name. The loop
// leaves out the last entry, whose name is not compared and may be null, and returns it when no
// name matches; this needs a count of at least 1.
const ItemFormat& FormatOf(const ItemFormatTable& items, const char* element, kelerr::Status& status) {
    size_t typeLength = 0;
    const char* rawType = kelerrJson_GetString(kelerrJson_FindMember(element, "type"), "", &typeLength, nullptr);
    for (size_t i = 0; i + 1 < items.count; ++i) {
        if (kelerrJson_KeyEquals(items.entries[i].typeName, rawType, typeLength)) return items.entries[i].format;
    }
    (void)status;
    return items.entries[items.count - 1].format;
}

// Writes one item in the order item start, key, value, item end. With the raw format, key "path"
// and value ["a", "b"] become a line feed and "path: a, b". False means that the item was invalid
// or a step failed; `text` may then hold a part of the item, so the caller must drop it.
bool ComposeItem(const ItemFormatTable& items, const char* array, const char* element, kelhtl::BasicString& text,
                 kelerr::Status& status) {
    const ItemFormat& format = FormatOf(items, element, status);
    Append(text, format.itemBegin, status);
    kelerrJson_Token key;
    const char* keyPosition = kelerrJson_FindMember(element, "key");
    // A missing, empty or non-string key is left out together with its framing, so no lone ": "
    // appears; the item itself goes on.
    if (keyPosition && kelerrJson_ParseText(keyPosition, &key) && key.kind == kelerrJson_KindString &&
        key.length > 0) {
        Append(text, format.keyBegin, status);
        AppendUnescaped(text, key, status);
        Append(text, format.keyEnd, status);
    }
    if (const char* value = kelerrJson_FindMember(element, "value")) {
        kelerrJson_Token token;
        if (!kelerrJson_ParseText(value, &token)) {
            const kelhtl::BasicString arrayText = ValueText(array, status);
            SetInvalidItem(status,
                           {{"formatDynamicReportItems", "json1 dynamic object invalid. something's wrong with value item"},
                            {"json1DynamicObjectBegin", arrayText.c_str()},
                            {"value", value}});
            return false;
        }
        Append(text, format.valueBegin, status);
        if (token.kind == kelerrJson_KindArray) {
            bool first = true;
            for (const char* string = kelerrJson_FirstElement(value); string;) {
                if (!first) Append(text, format.separator, status);
                first = false;
                if (!AppendStringValue(text, string, format, status)) return false;
                string = kelerrJson_NextElement(kelerrJson_ParseText(string, nullptr));
            }
        } else if (!AppendStringValue(text, value, format, status)) {
            return false;
        }
        Append(text, format.valueEnd, status);
    }
    Append(text, format.itemEnd, status);
    return !status.IsFatal();
}

// Removes every carriage return and line feed at both ends.
void TrimLineBreaks(kelhtl::BasicString& text, kelerr::Status& status) {
    const auto isBreak = [](char c) { return c == '\r' || c == '\n'; };
    // The end is cut first, so a text of nothing but line breaks is already empty when the start
    // is scanned.
    size_t end = text.size();
    while (end > 0 && isBreak(text.c_str()[end - 1])) --end;
    text.erase(end, text.size() - end, status);
    size_t start = 0;
    while (start < text.size() && isBreak(text.c_str()[start])) ++start;
    text.erase(0, start, status);
}

// Indents a block by three spaces per nesting level and ends it with an empty line; at level 2
// every line starts with six more spaces. Level 0 is not indented.
class RawTextFormatter final : public NestedFormatter {
public:
    void format(unsigned nestingLevel, kelhtl::BasicString& block, kelerr::Status& status) override {
        // Outer breaks must go before the indent is added, or the block would start or end with
        // lines of nothing but spaces.
        TrimLineBreaks(block, status);
        if (nestingLevel > 0) {
            kelhtl::BasicString indent;
            for (unsigned i = 0; i < 3 * nestingLevel; ++i) Append(indent, " ", status);
            kelhtl::BasicString indented;
            AppendRange(indented, indent.c_str(), indent.c_str() + indent.size(), status);
            for (const char* c = block.c_str(); *c; ++c) {
                AppendRange(indented, c, c + 1, status);
                if (*c == '\n') AppendRange(indented, indent.c_str(), indent.c_str() + indent.size(), status);
            }
            block = std::move(indented);
        }
        Append(block, "\n\n", status);
    }
};

// The static text and the dynamic items each end their line; debug items follow without framing.
constexpr SectionStrings kRawSections{nullptr, "\n", nullptr, "\n", nullptr, nullptr};
// Items of type "elaboration" are written bare, with key, value and array strings run together;
// others start a new line as "key: value".
constexpr ItemFormatEntry kRawItemFormats[] = {
    {"elaboration", {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
    {nullptr, {"\n", nullptr, nullptr, ": ", nullptr, nullptr, nullptr, nullptr, ", "}},
};
constexpr ItemFormatTable kRawItems{kRawItemFormats, std::size(kRawItemFormats)};

// Text returned by a translator, released when the holder ends.
class TranslatorText {
public:
    explicit TranslatorText(char* text, kelerr::Status& status) : m_text(text), m_status(status) {}
    ~TranslatorText() {
        // Size 0 makes reallocCallback free the block before it looks at the status, so the text
        // is released even after a failure. The holder may only take text that was allocated
        // through that callback.
        if (m_text) reallocCallback(m_text, 0, nullptr, &m_status);
    }
    // A copy would free the same text twice.
    TranslatorText(const TranslatorText&) = delete;
    TranslatorText& operator=(const TranslatorText&) = delete;
    const char* get() const { return m_text; }

private:
    char* m_text;
    kelerr::Status& m_status;
};

// `before` and `after` are written even when the report lacks the member, so the framing depends
// on the report alone.
void AppendReportPart(const ItemFormatTable& items, const char* report, const char* member, const char* before,
                      const char* after, kelhtl::BasicString& block, kelerr::Status& status) {
    Append(block, before, status);
    if (const char* array = kelerrJson_FindMember(report, member)) formatDynamicReportItems(items, array, block, status);
    Append(block, after, status);
}

// Handles a "nested_error" that is one object or an array of objects. A missing member is normal
// and ends quietly; other JSON types set an error. Blocks already appended for earlier array
// elements stay in `text` when a later element is invalid.
void TranslateNested(Session& session, const SectionStrings& sections, const ItemFormatTable& items,
                     NestedFormatter& formatter, unsigned level, const char* json, uint32_t locale, uint32_t flags,
                     kelhtl::BasicString& text, kelerr::Status& status) {
    const char* nested = kelerrJson_FindMember(json, "nested_error");
    if (!nested) return;
    // Of the caller's flags only debug reaches the nested errors; the rest of their set is fixed.
    const uint32_t nestedFlags = (flags & kFlagDebug) ? 15u : 11u;
    const auto translateObject = [&](const char* object) {
        const char* end = kelerrJson_ParseText(object, nullptr);
        kelhtl::BasicString objectText;
        // The object is copied out because the nested call takes a NUL-terminated text of its own,
        // while `object` points into the parent's text, which goes on after it.
        objectText.append(object, end, status);
        if (status.IsFatal()) return;
        const int code = kelerrJson_GetInt(kelerrJson_FindMember(objectText.c_str(), "code"), 0, nullptr);
        translateErrStatusToFormattedText(session, sections, items, formatter, level + 1, code, objectText.c_str(),
                                          locale, nestedFlags, text, status);
    };
    kelerrJson_Token token;
    kelerrJson_ParseText(nested, &token);
    if (token.kind == kelerrJson_KindObject) {
        translateObject(nested);
    } else if (token.kind == kelerrJson_KindArray) {
        for (const char* element = kelerrJson_FirstElement(nested); element && !status.IsFatal();) {
            kelerrJson_Token elementToken;
            const char* end = kelerrJson_ParseText(element, &elementToken);
            if (elementToken.kind != kelerrJson_KindObject) {
                SetInvalidItem(status, {{"translateErrStatusToFormattedText",
                                         "nested_error contains invalid json type on one of the element"},
                                        {"json", json},
                                        {"invalid json_type", static_cast<long long>(elementToken.kind)}});
                return;
            }
            translateObject(element);
            // `end` belongs to the parent's text, not to the copy, so it still stands after the
            // nested call.
            element = kelerrJson_NextElement(end);
        }
    } else {
        SetInvalidItem(status, {{"translateErrStatusToFormattedText", "nested_error contains invalid json type"},
                                {"json", json},
                                {"jsonz_type", static_cast<long long>(token.kind)}});
    }
}

}  // namespace

void formatDynamicReportItems(const ItemFormatTable& items, const char* array, kelhtl::BasicString& text,
                              kelerr::Status& status) {
    if (status.IsFatal()) return;
    // Items are gathered apart, so an invalid one leaves `text` as it was, without the valid items
    // before it.
    kelhtl::BasicString composed;
    for (const char* element = kelerrJson_FirstElement(array); element;) {
        kelerrJson_Token token;
        const char* end = kelerrJson_ParseText(element, &token);
        if (token.kind != kelerrJson_KindObject) {
            const kelhtl::BasicString arrayText = ValueText(array, status);
            SetInvalidItem(status,
                           {{"formatDynamicReportItems", "json1 dynamic object invalid. each array item must be an object"},
                            {"json1DynamicObjectBegin", arrayText.c_str()}});
            return;
        }
        if (!ComposeItem(items, array, element, composed, status)) return;
        element = kelerrJson_NextElement(end);
    }
    text.append(composed.c_str(), composed.c_str() + composed.size(), status);
}

void translateErrStatusToFormattedText(Session& session, const SectionStrings& sections, const ItemFormatTable& items,
                                       NestedFormatter& formatter, unsigned nestingLevel, int32_t code,
                                       const char* json, uint32_t locale, uint32_t flags, kelhtl::BasicString& text,
                                       kelerr::Status& status) {
    if (status.IsFatal()) return;
    kelhtl::BasicString name;
    size_t rawLength = 0;
    const char* raw = kelerrJson_GetString(kelerrJson_FindMember(json, "translator"), nullptr, &rawLength, nullptr);
    if (raw && rawLength > 0) {
        kelerrJson_Token token{kelerrJson_KindString, raw, rawLength, false};
        AppendUnescaped(name, token, status);
    }
    if (name.empty()) name.assign(kDefaultXlatorName, status);
    if (status.IsFatal()) return;

    const bool isDefault = std::strcmp(name.c_str(), kDefaultXlatorName) == 0;
    TranslatorText staticText((flags & kFlagStatic)
                                  ? session.getStaticDesc(code, name.c_str(), locale, &reallocCallback, nullptr, status)
                                  : nullptr,
                              status);
    // One report serves both the dynamic and the debug part. The default translator is not asked:
    // it also stands in for a JSON without a "translator" member, for which getDynamicDesc would
    // set an error.
    TranslatorText report(((flags & (kFlagDynamic | kFlagDebug)) && !isDefault)
                              ? session.getDynamicDesc(json, locale, kReportFormat, &reallocCallback, nullptr, status)
                              : nullptr,
                          status);

    kelhtl::BasicString block;
    if ((flags & kFlagStatic) && staticText.get()) {
        Append(block, sections.beforeStatic, status);
        Append(block, staticText.get(), status);
        Append(block, sections.afterStatic, status);
    }
    if ((flags & kFlagDynamic) && report.get())
        AppendReportPart(items, report.get(), "dynamic", sections.beforeDynamic, sections.afterDynamic, block, status);
    if ((flags & kFlagDebug) && report.get())
        AppendReportPart(items, report.get(), "debug", sections.beforeDebug, sections.afterDebug, block, status);
    // The block is finished even when it is empty, and before the nested blocks are appended, so
    // that each one is indented once, by its own level.
    formatter.format(nestingLevel, block, status);
    text.append(block.c_str(), block.c_str() + block.size(), status);

    if ((flags & kFlagNested) && !status.IsFatal())
        TranslateNested(session, sections, items, formatter, nestingLevel, json, locale, flags, text, status);
}

void translateErrStatusToRawText(Session& session, const kelerr::Status& status, uint32_t locale, uint32_t flags,
                                 kelhtl::BasicString& text, kelerr::Status& translationStatus) {
    if (status.GetCode() == 0 || translationStatus.IsFatal()) return;
    RawTextFormatter formatter;
    translateErrStatusToFormattedText(session, kRawSections, kRawItems, formatter, 0, status.GetCode(),
                                      status.GetJson(), locale, flags, text, translationStatus);
    // Each block ends with an empty line for the one after it; the last of these is cut here. The
    // trim covers the whole of `text`, including what the caller had in it.
    TrimLineBreaks(text, translationStatus);
}

}  // namespace kelxlator::json1
