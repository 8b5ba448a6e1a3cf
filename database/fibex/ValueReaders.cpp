// Child values of an element written as import properties; a value that is
// missing or does not convert is reported and leaves X12WMissingValue.
#include "database/fibex/ToTransferContextX12.h"

namespace kelvornfx {

// Shared failure path of the value methods below. It records the warning status and logs one
// warning that names the child. DescribeElement is asked only for an element that is non-null and
// valid, so a null element still yields a message, just without the location.
void ToTransferContextX12::ReportMissingValue(const cXmlElement* element, const char* child) {
    status_.Set(X12WMissingValue);
    if (element && element->IsValid())
        report_.Log(kCatWarn, 1, "Unable to find or convert \"%s\" value within the %s.", child,
                    DescribeElement(0, element));
    else
        report_.Log(kCatWarn, 1, "Unable to find or convert \"%s\" value.", child);
}

// Reads one child through the given reader and, on success, stores it as property propertyId of
// object id. The methods below differ only in T and in the getter their lambda calls; T also fixes
// the type SetValue is handed. Returns false, after reporting, when the element is null or the
// reader refuses.
template <class T, class Reader>
bool ToTransferContextX12::TransferValue(const cXmlElement* element, const char* child, std::uint32_t propertyId,
                                         ImportObjectId id, Reader read, T* written) {
    T value{};
    // The null test comes first because the reader takes the element by reference.
    if (element && read(*element, value)) {
        SetValue(id, propertyId, value);
        // On failure the target stays untouched, so a caller has to preset it or test the return
        // value.
        if (written) *written = value;
        return true;
    }
    ReportMissingValue(element, child);
    return false;
}

void ToTransferContextX12::TransferDurationValue(const cXmlElement* element, const char* child,
                                                 std::uint32_t propertyId, ImportObjectId id) {
    // The lambda holds just the child pointer, which is enough because it runs before
    // TransferValue returns.
    TransferValue<double>(element, child, propertyId, id,
                          [child](const cXmlElement& e, double& v) { return e.GetChildDuration(child, v); });
}

void ToTransferContextX12::TransferDoubleValue(const cXmlElement* element, const char* child, std::uint32_t propertyId,
                                               ImportObjectId id) {
    TransferValue<double>(element, child, propertyId, id,
                          [child](const cXmlElement& e, double& v) { return e.GetChildDouble(child, v); });
}

// Hands back both the outcome and the number, for callers that go on working with the value after
// it is stored. A null written is allowed.
bool ToTransferContextX12::TransferU32Value(const cXmlElement* element, const char* child, std::uint32_t propertyId,
                                            ImportObjectId id, std::uint32_t* written) {
    return TransferValue<std::uint32_t>(
        element, child, propertyId, id,
        [child](const cXmlElement& e, std::uint32_t& v) { return e.GetChildU32(child, v); }, written);
}

void ToTransferContextX12::TransferU16Value(const cXmlElement* element, const char* child, std::uint32_t propertyId,
                                            ImportObjectId id) {
    TransferValue<std::uint16_t>(element, child, propertyId, id,
                                 [child](const cXmlElement& e, std::uint16_t& v) { return e.GetChildU16(child, v); });
}

void ToTransferContextX12::TransferI16Value(const cXmlElement* element, const char* child, std::uint32_t propertyId,
                                            ImportObjectId id) {
    TransferValue<std::int16_t>(element, child, propertyId, id,
                                [child](const cXmlElement& e, std::int16_t& v) { return e.GetChildI16(child, v); });
}

void ToTransferContextX12::TransferU8Value(const cXmlElement* element, const char* child, std::uint32_t propertyId,
                                           ImportObjectId id) {
    TransferValue<std::uint8_t>(element, child, propertyId, id,
                                [child](const cXmlElement& e, std::uint8_t& v) { return e.GetChildU8(child, v); });
}

}  // namespace kelvornfx
