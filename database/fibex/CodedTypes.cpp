// The coding pass: each coding's data type, bit length, scaling, limits and
// unit, worked out once from its coded type and compu method.
#include <cstring>

#include "database/fibex/ToTransferContextX12.h"

namespace kelvornfx {

// Goes through all codings, used or not, before signals are given their CODING objects.
// TransferToSignal writes the fields as it finds them and does not call Convert itself.
void ToTransferContextX12::ConvertCodings() {
    if (status_.HoldsError()) return;
    for (auto& [id, coding] : maps_.codings) coding.Convert(*this);
}

void ToCCodingX12::Convert(ToTransferContextX12& context) {
    // Makes repeated calls harmless: the flag is set before the work starts, so the warnings below
    // are given once, and a coding that already has an object is not changed behind it.
    if (ioid != 0 || converted) return;
    converted = true;
    ToStatusX12& status = context.GetStatus();
    iReport& report = context.GetReport();

    const cXmlElement* codedType = element->GetChild("ho:CODED-TYPE");
    std::uint32_t defaultBitLength = 0;
    std::int16_t type = context.GetCodedDataType(codedType, defaultBitLength);
    // A negative type means that none was found. The coding is kept as an unsigned 32-bit value,
    // and the assumption is stored as a note on the coding instead of being logged here.
    if (type < 0) {
        status.Set(X12WSemantic);
        SetNote(kCatWarn, kSubWarnBaseDataType,
                report.Format("Unable to find out the BASE-DATA-TYPE / ENCODING within %s, assuming unsigned integer value.",
                              context.DescribeElement(0, element)));
        type = kDataUnsigned;
        defaultBitLength = 32;
    }

    // A stated length wins over the one derived from the type. With neither type nor length the
    // coding becomes unsigned with 32 bits.
    if (!codedType->GetChildU32("ho:BIT-LENGTH", numBits)) {
        report.Log(kCatWarn, 1, "Unknown or missing BIT-LENGTH in %s. Use default length derived from the ASAM data type (%lu).",
                   context.DescribeElement(0, element), static_cast<unsigned long>(defaultBitLength));
        numBits = defaultBitLength;
    }

    // These start values are the identical scaling, physical = raw, with both limits at 0. They
    // stay in force where no method, several methods or an unknown category is found.
    double newFactor = 1.0, newOffset = 0.0, newMinimum = 0.0, newMaximum = 0.0;
    const cXmlElement* methods = element->GetChild("ho:COMPU-METHODS");
    if (methods->GetChildCount() == 0) {
        status.Set(X12WSemantic);
        SetNote(kCatWarn, kSubWarnCompuMethod,
                report.Format("There is no COMPU-METHOD within %s, assuming IDENTICAL scaling.",
                              context.DescribeElement(0, element)));
    } else if (methods->GetChildCount() > 1) {
        status.Set(X12WSemantic);
        SetNote(kCatWarn, kSubWarnCompuMethod,
                report.Format("There is more as one COMPU-METHOD within %s, assuming IDENTICAL scaling.",
                              context.DescribeElement(0, element)));
    } else {
        // The list has exactly one child at this point, so front() is valid.
        const cXmlElement* method = methods->GetChildren().front();
        const char* category = method->GetChildText("ho:CATEGORY");
        if (std::strcmp(category, "LINEAR") == 0) {
            ReadScaling(context, method, newFactor, newOffset);
            // Note the argument order, maximum before minimum. Both are double references, so
            // swapping them would still compile.
            ReadPhysicalLimits(*this, context, method, newMaximum, newMinimum);
        } else if (std::strcmp(category, "IDENTICAL") == 0) {
            // IDENTICAL leaves factor 1 and offset 0 untouched and reads just the limits.
            ReadPhysicalLimits(*this, context, method, newMaximum, newMinimum);
        } else {
            status.Set(X12WSemantic);
            SetNote(kCatWarn, kSubWarnCompuMethod,
                    report.Format("Unknown CATEGORY value within %s. Using IDENTICAL scaling.",
                                  context.DescribeElement(0, method)));
        }
        // Outside the category test, so a method with an unknown category still gets its unit.
        const ToCElementBaseX12* unitEntry =
            context.Maps().units.Lookup(method->GetChild("ho:UNIT-REF")->GetAttribute("ID-REF"));
        if (!unitEntry) {
            status.Set(X12WSemantic);
            report.Log(kCatWarn, 0, "%s: Missing or invalid \"UNIT-REF\" declaration.", context.DescribeElement(0, method));
            unit = "";
        } else {
            // Keeps a pointer to the text, not a copy. It must still be valid when
            // TransferToSignal measures and writes it.
            unit = unitEntry->element->GetChildText("ho:DISPLAY-NAME");
        }
    }
    dataType = type;
    factor = newFactor;
    offset = newOffset;
    minimum = newMinimum;
    maximum = newMaximum;
}

}  // namespace kelvornfx
