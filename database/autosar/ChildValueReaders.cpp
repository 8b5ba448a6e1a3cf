#include "database/autosar/ChildValueReaders.h"

namespace kelvornar {

namespace {

template <typename T>
bool readChild(const cARElementAccessor& accessor, const cValueConverterBase<T>& converter, T& value,
               const iElement& element, std::string_view name, std::size_t index) {
    value = 0;
    const iElement* child = accessor.getRequiredChild(element, name, index);
    if (!child->isValid() || *child->getText() == '\0') return false;
    return converter.convert(child->getText(), value);
}

}  // namespace

bool readChildF64(const cARElementAccessor& accessor, const cValueConverterF64& converter, double& value,
                  const iElement& element, std::string_view name, std::size_t index) {
    return readChild(accessor, converter, value, element, name, index);
}

bool readChildU32(const cARElementAccessor& accessor, const cValueConverterUnsignedInteger& converter,
                  uint32_t& value, const iElement& element, std::string_view name, std::size_t index) {
    return readChild(accessor, converter, value, element, name, index);
}

bool readChildI32(const cARElementAccessor& accessor, const cValueConverterSignedInteger& converter, int32_t& value,
                  const iElement& element, std::string_view name, std::size_t index) {
    return readChild(accessor, converter, value, element, name, index);
}

}  // namespace kelvornar
