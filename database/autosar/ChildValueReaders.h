#pragma once
// A required child's text converted in one step: the value is 0 first; a
// missing child is reported by the accessor; an empty text gives false
// without a further line. A number that does not convert is reported at the
// child's line (readChildNumber and the typed readers); readChildWith, used
// for keywords too, adds no line.
#include <cstdint>
#include <string_view>

#include "database/autosar/ValueConverters.h"
#include "database/autosar/cARElementAccessor.h"

namespace kelvornar {

// The same with any converter (keyword converters included).
template <typename T>
bool readChildWith(const cARElementAccessor& accessor, const cValueConverterBase<T>& converter, T& value,
                   const iElement& element, std::string_view name, std::size_t index = 0) {
    value = 0;
    const iElement* child = accessor.getRequiredChild(element, name, index);
    if (!child->isValid() || *child->getText() == '\0') return false;
    return converter.convert(child->getText(), value);
}

// Number readers over an element: `convert` is one of the readers
// (text, value) -> bool of ValueConverters.h. A text that is there but does
// not convert is reported at its element's line and counted by the accessor.

// The element's own text (the accessor reports a missing one).
template <typename T, typename Convert>
bool readNumberOf(const cARElementAccessor& accessor, const iElement& element, T& value, Convert convert) {
    const char* text = accessor.getText(element);
    if (convert(text, value)) return true;
    if (*text != '\0') accessor.reportRefusedNumber(element);
    return false;
}

// A required child's text (the accessor reports a missing child or text).
template <typename T, typename Convert>
bool readRequiredNumber(const cARElementAccessor& accessor, const iElement& element, std::string_view name, T& value,
                        Convert convert) {
    const char* text = accessor.getRequiredChildText(element, name);
    if (convert(text, value)) return true;
    if (*text != '\0') accessor.reportRefusedNumber(*element.getChild(name));
    return false;
}

// A required child's text; an empty one gives false without a line and
// leaves the value 0.
template <typename T, typename Convert>
bool readChildNumber(const cARElementAccessor& accessor, const iElement& element, std::string_view name, T& value,
                     Convert convert, std::size_t index = 0) {
    value = 0;
    const iElement* child = accessor.getRequiredChild(element, name, index);
    if (!child->isValid() || *child->getText() == '\0') return false;
    if (convert(child->getText(), value)) return true;
    accessor.reportRefusedNumber(*child);
    return false;
}

bool readChildF64(const cARElementAccessor& accessor, const cValueConverterF64& converter, double& value,
                  const iElement& element, std::string_view name, std::size_t index = 0);
bool readChildU32(const cARElementAccessor& accessor, const cValueConverterUnsignedInteger& converter,
                  uint32_t& value, const iElement& element, std::string_view name, std::size_t index = 0);
bool readChildI32(const cARElementAccessor& accessor, const cValueConverterSignedInteger& converter, int32_t& value,
                  const iElement& element, std::string_view name, std::size_t index = 0);

}  // namespace kelvornar
