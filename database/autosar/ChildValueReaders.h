#pragma once
// A required child's text converted in one step: the value is 0 first; a
// missing child is reported by the accessor; an empty text or a text that
// does not convert gives false without a further line.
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

bool readChildF64(const cARElementAccessor& accessor, const cValueConverterF64& converter, double& value,
                  const iElement& element, std::string_view name, std::size_t index = 0);
bool readChildU32(const cARElementAccessor& accessor, const cValueConverterUnsignedInteger& converter,
                  uint32_t& value, const iElement& element, std::string_view name, std::size_t index = 0);
bool readChildI32(const cARElementAccessor& accessor, const cValueConverterSignedInteger& converter, int32_t& value,
                  const iElement& element, std::string_view name, std::size_t index = 0);

}  // namespace kelvornar
