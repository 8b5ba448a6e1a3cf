/*
 * Ties a property value to a kind number that follows from its C++ type. Code holding a plain
 * CwzPropertyValue can read Kind() to learn which CwzTemplatePropertyValue<T> it has; the number
 * comes from PropertyKindOf<T>, so the template cannot be built with a kind that does not fit T.
 */
#pragma once
// Values held by a property bag: the kind, and the value of that kind.
#include <cstdint>

#include "foundation/comruntime/kelBStr.h"
#include "sysconfig/framework/wzSysInterfaces.h"

namespace kelvornsae {

class CwzPropertyValue {
public:
    explicit CwzPropertyValue(int32_t kind) : kind_(kind) {}
    virtual ~CwzPropertyValue() = default;
    CwzPropertyValue(const CwzPropertyValue&) = delete;
    CwzPropertyValue& operator=(const CwzPropertyValue&) = delete;

    int32_t Kind() const { return kind_; }

private:
    int32_t kind_;
};

// Has no general definition, so CwzTemplatePropertyValue of a type without a specialization below
// does not compile.
template <class T>
struct PropertyKindOf;
template <> struct PropertyKindOf<bool> { static constexpr int32_t value = kPropertyBool; };
template <> struct PropertyKindOf<int> { static constexpr int32_t value = kPropertyInt; };
template <> struct PropertyKindOf<unsigned int> { static constexpr int32_t value = kPropertyUInt; };
template <> struct PropertyKindOf<double> { static constexpr int32_t value = kPropertyDouble; };
template <> struct PropertyKindOf<GUID> { static constexpr int32_t value = kPropertyGuid; };
template <> struct PropertyKindOf<CkelBStr> { static constexpr int32_t value = kPropertyString; };
template <> struct PropertyKindOf<wzSysAttrTimestampUTC> {
    static constexpr int32_t value = kPropertyTimestamp;
};

template <class T>
class CwzTemplatePropertyValue final : public CwzPropertyValue {
public:
    static constexpr int32_t kKind = PropertyKindOf<T>::value;

    explicit CwzTemplatePropertyValue(const T& value) : CwzPropertyValue(kKind), value_(value) {}

    const T& Value() const { return value_; }
    // Replaces the value under the same kind; a value of another type needs a new object.
    void SetValue(const T& value) { value_ = value; }

private:
    T value_;
};

}  // namespace kelvornsae
