#include "database/autosar/ChildValueReaders.h"

namespace kelvornar {

bool readChildF64(const cARElementAccessor& accessor, const cValueConverterF64& converter, double& value,
                  const iElement& element, std::string_view name, std::size_t index) {
    return readChildWith(accessor, converter, value, element, name, index);
}

bool readChildU32(const cARElementAccessor& accessor, const cValueConverterUnsignedInteger& converter,
                  uint32_t& value, const iElement& element, std::string_view name, std::size_t index) {
    return readChildWith(accessor, converter, value, element, name, index);
}

bool readChildI32(const cARElementAccessor& accessor, const cValueConverterSignedInteger& converter, int32_t& value,
                  const iElement& element, std::string_view name, std::size_t index) {
    return readChildWith(accessor, converter, value, element, name, index);
}

}  // namespace kelvornar
