/*
 * Binds the number converters to readChildNumber for double, uint32_t and int32_t values. The
 * three typed functions share one template, so zeroing, empty text and the report of a refused
 * number work alike for them.
 */
#include "database/autosar/ChildValueReaders.h"

namespace kelvornar {

namespace {

// T must match both the converter's base class and the value, so a mismatched pair does not
// compile.
template <typename T>
bool readWith(const cARElementAccessor& accessor, const cValueConverterBase<T>& converter, T& value,
              const iElement& element, std::string_view name, std::size_t index) {
    // The lambda may hold the converter by reference because readChildNumber calls it before
    // returning.
    return readChildNumber(
        accessor, element, name, value, [&converter](std::string_view text, T& v) { return converter.convert(text, v); },
        index);
}

}  // namespace

bool readChildF64(const cARElementAccessor& accessor, const cValueConverterF64& converter, double& value,
                  const iElement& element, std::string_view name, std::size_t index) {
    return readWith(accessor, converter, value, element, name, index);
}

bool readChildU32(const cARElementAccessor& accessor, const cValueConverterUnsignedInteger& converter,
                  uint32_t& value, const iElement& element, std::string_view name, std::size_t index) {
    return readWith(accessor, converter, value, element, name, index);
}

bool readChildI32(const cARElementAccessor& accessor, const cValueConverterSignedInteger& converter, int32_t& value,
                  const iElement& element, std::string_view name, std::size_t index) {
    return readWith(accessor, converter, value, element, name, index);
}

}  // namespace kelvornar
