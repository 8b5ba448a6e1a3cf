// Coding values: the linear scaling and physical limits of a compu method,
// the deferred assumption note and the CODING object of a signal.
#include <cstring>

#include "database/fibex/ToTransferContextX12.h"

namespace kelvornfx {

using namespace kelvorndb;

// The first complete note wins. If the base type was assumed and the scaling later too, the note
// about the type stays, as the root of the doubt. An empty text leaves noteText as it was but
// still takes the place.
void ToCCodingX12::SetNote(std::uint32_t category, std::uint32_t subSwitch, const char* text) {
    if (noteCategory != 0 && noteSubSwitch != 0) return;
    noteCategory = category;
    noteSubSwitch = subSwitch;
    if (text && *text) noteText = text;
}

// Reads physical = (V0 + V1 * raw) / D. With numerator values -40 and 5 and denominator 10, the
// factor is 0.5 and the offset -4, so raw 100 gives 46. The caller must pass in 1.0 and 0.0,
// because values that are absent leave the outputs unchanged.
void ToCCodingX12::ReadScaling(ToTransferContextX12& context, const cXmlElement* compuMethod, double& factorOut,
                               double& offsetOut) {
    ToStatusX12& status = context.GetStatus();
    iReport& report = context.GetReport();
    // Puts both outputs back to 1:1, which matters when the numerator has been stored already and
    // the denominator then turns out unreadable: a half-read scaling must not remain.
    const auto assume = [&](const char* format, const cXmlElement* at) {
        status.Set(X12WSemantic);
        SetNote(kCatWarn, kSubWarnCompuMethod, report.Format(format, context.DescribeElement(0, at)));
        factorOut = 1.0;
        offsetOut = 0.0;
    };
    const cXmlElement* scales = compuMethod->GetChild("ho:COMPU-INTERNAL-TO-PHYS")->GetChild("ho:COMPU-SCALES");
    if (!scales->IsValid()) return assume("%s has no COMPU-SCALE element. Using default scaling (1:1).", compuMethod);
    if (scales->GetChildCount() == 0) return assume("%s has no COMPU-SCALE element. Using default scaling (1:1).", scales);
    if (scales->GetChildCount() > 1)
        return assume("%s has multiple COMPU-SCALE elements. Ignore additional COMPU-SCALEs.", scales);

    const cXmlElement* coefficients = scales->GetChildren().front()->GetChild("ho:COMPU-RATIONAL-COEFFS");
    const cXmlElement* numerator = coefficients->GetChild("ho:COMPU-NUMERATOR");
    const cXmlElement* denominator = coefficients->GetChild("ho:COMPU-DENOMINATOR");
    if (numerator->GetChild("ho:V", 0)->IsValid()) {
        double first = 0.0;
        if (!numerator->GetChildDouble("ho:V", first, 0))
            return assume("Missing or unknown offset value (%s).", numerator);
        // The second value is optional. A numerator with the single value 5 sets the offset to 5
        // and keeps the factor at 1.0, so raw 10 gives 15 before any division.
        if (numerator->GetChild("ho:V", 1)->IsValid()) {
            double second = 0.0;
            if (!numerator->GetChildDouble("ho:V", second, 1))
                return assume("Missing or unknown scaling factor (%s).", numerator);
            factorOut = second;
        }
        offsetOut = first;
    }
    // Without denominator values the numerator stands as read, as if divided by 1.
    if (denominator->GetChildCount() == 0) return;
    double divisor = 0.0;
    if (!denominator->GetChildDouble("ho:V", divisor, 0))
        return assume("Missing or unknown denominator value (%s).", denominator);
    // Dividing by zero would put infinity or NaN into the coding, so the scaling goes back to 1:1.
    if (divisor == 0.0) {
        report.Log(kCatWarn, 0, "Denominator value is 0.0 (COMPU-RATIONAL-COEFFS at line=%lu, column=%lu).",
                   static_cast<unsigned long>(coefficients->GetLine()), static_cast<unsigned long>(coefficients->GetColumn()));
        factorOut = 1.0;
        offsetOut = 0.0;
        return;
    }
    // The divisor applies to the whole numerator, hence to the offset as well as to the factor.
    factorOut /= divisor;
    offsetOut /= divisor;
}

// Takes the limits from the first usable constraint and ignores later ones. If there is none, both
// limits are 0 and a warning is set.
void ReadPhysicalLimits(ToCCodingX12&, ToTransferContextX12& context, const cXmlElement* element, double& maximum,
                        double& minimum) {
    maximum = 0.0;
    minimum = 0.0;
    const cXmlElement* constraints = element->GetChild("ho:PHYS-CONSTRS");
    for (const cXmlElement* constraint : constraints->GetChildren()) {
        if (std::strcmp(constraint->GetName(), "ho:SCALE-CONSTR") != 0) continue;
        const char* validity = constraint->GetAttribute("VALIDITY");
        // A constraint without VALIDITY counts as valid; one with any other text than "VALID" is
        // passed over.
        if (*validity && std::strcmp(validity, "VALID") != 0) continue;
        constraint->GetChildDouble("ho:UPPER-LIMIT", maximum);
        constraint->GetChildDouble("ho:LOWER-LIMIT", minimum);
        return;
    }
    context.GetReport().Log(kCatWarn, 0,
                            "No appropriated 'SCALE-CONSTR' element found. At least one of them should have no "
                            "'VALIDITY' attribute, or the value of the 'VALIDITY' attribute should be 'VALID'. See %s "
                            "within the 'PHYS-CONSTRS' list.",
                            context.DescribeElement(0, element));
    context.GetStatus().Set(X12WSemantic);
}

// Signals that share a coding share one CODING object. The first call creates it under its signal
// and writes the values; later calls add a link, so three signals give one object and two links.
void ToCCodingX12::TransferToSignal(ToTransferContextX12& context, ImportObjectId signal) {
    ToStatusX12& status = context.GetStatus();
    if (status.HoldsError() || signal == 0) return;
    if (ioid != 0) {
        context.LinkToParent(CODING, ioid, SIGNAL, signal);
        return;
    }
    context.CreateChildObject(CODING, "", SIGNAL, signal, &ioid);
    if (status.HoldsError() || ioid == 0) return;
    context.SetValue<std::uint32_t>(ioid, IDIP_COD_NUM_BITS_U32, numBits);
    context.SetValue<std::int16_t>(ioid, IDIP_COD_DATA_TYPE_I16, dataType);
    context.SetValue<double>(ioid, IDIP_COD_FACTOR_F64, factor);
    context.SetValue<double>(ioid, IDIP_COD_OFFSET_F64, offset);
    context.SetValue<double>(ioid, IDIP_COD_MIN_VAL_F64, minimum);
    context.SetValue<double>(ioid, IDIP_COD_MAX_VAL_F64, maximum);
    context.SetProperty(ioid, IDIP_COD_UNIT_STR, unit, std::strlen(unit));
}

}  // namespace kelvornfx
