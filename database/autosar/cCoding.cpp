/*
 * Works out how a signal's raw value becomes a physical one: encoding, factor, offset, limits and
 * unit. Each derived constructor runs its own resolve(), which follows references from the start
 * element to the computation method, base type and data constraint, then calls the shared steps of
 * the base class. The order of those steps matters: computeLimits must come last, because it needs
 * the encoding from readBaseType and the factor and offset from deriveScaling. Missing pieces are
 * reported and the remaining steps still run with what is there.
 */
#include "database/autosar/cCoding.h"

#include <cstring>
#include <utility>

#include "database/autosar/ChildValueReaders.h"
#include "database/autosar/EnumTables.h"
#include "database/autosar/ReportLines.h"

namespace kelvornar {

namespace {

// The "V" values of a numerator or denominator; false when one does not read.
bool readCoefficients(const cValueConverterF64& converter, const iElement& container, std::vector<double>& values) {
    // A container without V children succeeds with an empty list, which the caller fills with
    // defaults. On failure the values read so far stay in the list, so it must not be used then.
    for (const iElement* v : container.getChildren("V")) {
        double value = 0.0;
        if (*v->getText() == '\0' || !converter.convert(v->getText(), value)) return false;
        values.push_back(value);
    }
    return true;
}

bool isDecimal(const cValueConverterF64& converter, const char* text) {
    double ignored = 0.0;
    return *text != '\0' && converter.convert(text, ignored);
}

}  // namespace

// The element pointers start at the null element, never at nullptr, so the shared steps can call
// methods on them even when a reference was not found. A null start is replaced in the same way,
// and resolve() then returns at once.
cCoding::cCoding(std::shared_ptr<cARElementAccessor> accessor,
                 std::shared_ptr<const iImportConfiguration> configuration, uint32_t bitLength,
                 std::shared_ptr<iShortNameResolver> resolver, std::shared_ptr<iReport> report, const iElement* start)
    : bitLength(bitLength),
      accessor_(std::move(accessor)),
      configuration_(std::move(configuration)),
      start_(start ? start : GetNullElement()),
      compuMethod_(GetNullElement()),
      baseType_(GetNullElement()),
      dataConstraint_(GetNullElement()),
      unitElement_(GetNullElement()),
      resolver_(std::move(resolver)),
      report_(std::move(report)) {}

// No step of this path is checked: a missing level answers with the null element, and the result
// is simply an empty list.
ElementList cCoding::readScales() const {
    return compuMethod_->getChild("COMPU-INTERNAL-TO-PHYS")->getChild("COMPU-SCALES")->getChildren("COMPU-SCALE");
}

// The unit element is found through the computation method, so a signal without that method gets
// this line as well as the one about the method.
void cCoding::readUnit() {
    if (unitElement_->isValid())
        unit = accessor_->getRequiredChild(*unitElement_, "DISPLAY-NAME")->getText();
    else
        reportElementError(*report_, *start_, "missing <UNIT>");
}

void cCoding::readBaseType(const char* missingMessage) {
    if (!baseType_->isValid()) {
        reportElementError(*report_, *start_, missingMessage);
        return;
    }
    // Signed is the fallback for a base type that has no encoding text. Without a base type the
    // function has already returned, and the encoding keeps its earlier value.
    encoding = kEncodingSigned;
    const iElement* encodingElement = accessor_->getRequiredChild(*baseType_, "BASE-TYPE-ENCODING");
    if (encodingElement->isValid() && *encodingElement->getText() != '\0')
        encoding = static_cast<uint16_t>(baseTypeEncodingTable().Lookup(encodingElement->getText()));
}

// Factor and offset are taken only when exactly one scale is linear and every other one is a text
// entry. One linear scale beside three text entries is accepted; two linear scales, or one beside
// a scale of neither sort, leave factor and offset unchanged and are reported. A method with text
// entries alone takes the reporting branch too, because its linear count is 0.
void cCoding::deriveScaling() {
    std::size_t rational = 0;
    std::size_t unrecognised = 0;
    double firstFactor = 1.0;
    double firstOffset = 0.0;
    for (const iElement* scale : scales_) {
        double scaleFactor = 1.0;
        double scaleOffset = 0.0;
        if (readRationalCoeffs(*scale, scaleFactor, scaleOffset)) {
            // Counts every linear scale but keeps the numbers of the first; they are used only if
            // no second one turns up.
            if (rational++ == 0) {
                firstFactor = scaleFactor;
                firstOffset = scaleOffset;
            }
        } else if (!isTextTableScale(*scale)) {
            ++unrecognised;
        }
    }
    if (rational == 1 && unrecognised == 0) {
        factor = firstFactor;
        offset = firstOffset;
    } else if (compuMethod_->isValid()) {
        reportElementError(*report_, *compuMethod_, "unknown declaration - attach 1:1 scaling");
    }
}

// Reads physical = (c0 + c1 * raw) / d. Numerator values -40 and 0.5 over a denominator of 1 give
// factor 0.5 and offset -40. The outputs are written only on success.
bool cCoding::readRationalCoeffs(const iElement& scale, double& scaleFactor, double& scaleOffset) const {
    const iElement* coefficients = scale.getChild("COMPU-RATIONAL-COEFFS");
    if (!coefficients->isValid()) return false;
    const cValueConverterF64 converter(configuration_);
    std::vector<double> numerator;
    std::vector<double> denominator;
    if (!readCoefficients(converter, *coefficients->getChild("COMPU-NUMERATOR"), numerator) ||
        !readCoefficients(converter, *coefficients->getChild("COMPU-DENOMINATOR"), denominator))
        return false;
    // A third numerator value or a second denominator value would make the formula non-linear,
    // which one factor and offset cannot express.
    if (numerator.size() > 2 || denominator.size() > 1) return false;
    // Absent coefficients default to c0 = 0, c1 = 1 and d = 1, so empty lists give 1:1 scaling.
    const double c0 = numerator.empty() ? 0.0 : numerator[0];
    const double c1 = numerator.size() == 2 ? numerator[1] : 1.0;
    const double d = denominator.empty() ? 1.0 : denominator[0];
    if (d == 0.0) return false;
    scaleFactor = c1 / d;
    scaleOffset = c0 / d;
    return true;
}

// A text entry names a single raw value: it has a VT text and two closed limits that are equal.
// The limits are compared as texts, so "1" and "1.0" do not match, and deriveScaling then counts
// the scale as unrecognised.
bool cCoding::isTextTableScale(const iElement& scale) const {
    if (*scale.getChild("COMPU-CONST")->getChild("VT")->getText() == '\0') return false;
    const cValueConverterF64 converter(configuration_);
    const iElement* lower = scale.getChild("LOWER-LIMIT");
    const iElement* upper = scale.getChild("UPPER-LIMIT");
    return isDecimal(converter, lower->getText()) && isDecimal(converter, upper->getText()) &&
           std::strcmp(lower->getAttribute("INTERVAL-TYPE"), "CLOSED") == 0 &&
           std::strcmp(upper->getAttribute("INTERVAL-TYPE"), "CLOSED") == 0 &&
           std::strcmp(lower->getText(), upper->getText()) == 0;
}

// Reads the raw limits from the data constraint, with the encoding choosing the converter. Both
// limits go into locals first, so a failure on the second leaves minimum and maximum untouched.
// Anything but exactly one rule answers false, and computeLimits then uses the defaults.
bool cCoding::readConstraintLimits() {
    if (!dataConstraint_->isValid()) return false;
    const ElementList rules = dataConstraint_->getChild("DATA-CONSTR-RULES")->getChildren("DATA-CONSTR-RULE");
    if (rules.size() != 1) return false;
    const iElement& constraints = *rules.front()->getChild("INTERNAL-CONSTRS");
    switch (encoding) {
        case kEncodingSigned: {
            // The converter holds 32 bits, so a limit such as 4294967295 does not convert under
            // the signed encoding.
            const cValueConverterSignedInteger converter(configuration_);
            int32_t low = 0, high = 0;
            if (!readChildI32(*accessor_, converter, low, constraints, "LOWER-LIMIT") ||
                !readChildI32(*accessor_, converter, high, constraints, "UPPER-LIMIT"))
                return false;
            minimum = low;
            maximum = high;
            return true;
        }
        case kEncodingIeee754: {
            const cValueConverterF64 converter(configuration_);
            double low = 0, high = 0;
            if (!readChildF64(*accessor_, converter, low, constraints, "LOWER-LIMIT") ||
                !readChildF64(*accessor_, converter, high, constraints, "UPPER-LIMIT"))
                return false;
            minimum = low;
            maximum = high;
            return true;
        }
        default: {
            // Every encoding other than signed and IEEE 754 is treated as unsigned, where a limit
            // with a sign does not convert.
            const cValueConverterUnsignedInteger converter(configuration_);
            uint32_t low = 0, high = 0;
            if (!readChildU32(*accessor_, converter, low, constraints, "LOWER-LIMIT") ||
                !readChildU32(*accessor_, converter, high, constraints, "UPPER-LIMIT"))
                return false;
            minimum = low;
            maximum = high;
            return true;
        }
    }
}

void cCoding::setDefaultLimits() {
    switch (encoding) {
        case kEncodingSigned:
            minimum = SignedMinimum(bitLength);
            maximum = SignedMaximum(bitLength);
            break;
        case kEncodingIeee754:
            // No range is derived from the bit length for floating point; after scaling, both
            // limits equal the offset.
            minimum = 0.0;
            maximum = 0.0;
            break;
        default:
            minimum = 0.0;
            maximum = UnsignedMaximum(bitLength);
            break;
    }
}

// The limits are raw values until this point and physical ones afterwards. Raw 0 to 255 with
// factor 0.5 and offset -40 becomes -40 to 87.5.
void cCoding::computeLimits() {
    if (!readConstraintLimits()) setDefaultLimits();
    minimum = minimum * factor + offset;
    maximum = maximum * factor + offset;
    // A negative factor reverses the order: raw 0 to 255 with factor -1 and offset 0 gives 0 and
    // -255, which are swapped here.
    if (minimum >= maximum) std::swap(minimum, maximum);
}

// The arguments are moved into the base, so the body and resolve() must use the members and not
// the parameters.
cCodingAr3::cCodingAr3(std::shared_ptr<cARElementAccessor> accessor,
                       std::shared_ptr<const iImportConfiguration> configuration, uint32_t bitLength,
                       std::shared_ptr<iShortNameResolver> resolver, std::shared_ptr<iReport> report,
                       const iElement* start)
    : cCoding(std::move(accessor), std::move(configuration), bitLength, std::move(resolver), std::move(report),
              start) {
    resolve();
}

// Walks from the start element to its system signal, on to the data type and its properties, which
// hold the three references. Each link is required, but getRequiredChild stays quiet on an invalid
// parent, so it does not report further children below a broken link.
void cCodingAr3::resolve() {
    if (!start_->isValid()) return;
    const cARElementAccessor& accessor = *accessor_;
    const iElement* systemSignal = resolver_->ResolveStrict(*accessor.getRequiredChild(*start_, "SYSTEM-SIGNAL-REF"));
    const iElement* dataType = resolver_->ResolveStrict(*accessor.getRequiredChild(*systemSignal, "DATA-TYPE-REF"));
    const iElement* properties = accessor.getRequiredChild(*dataType, "SW-DATA-DEF-PROPS");
    compuMethod_ = resolver_->ResolveStrict(*accessor.getRequiredChild(*properties, "COMPU-METHOD-REF"));
    baseType_ = resolver_->ResolveStrict(*accessor.getRequiredChild(*properties, "BASE-TYPE-REF"));
    dataConstraint_ = resolver_->ResolveStrict(*accessor.getRequiredChild(*properties, "DATA-CONSTR-REF"));
    if (compuMethod_->isValid()) {
        // Fetched as an optional child, since readUnit writes the line about a missing unit.
        unitElement_ = resolver_->ResolveReported(*compuMethod_->getChild("UNIT-REF"));
        scales_ = readScales();
        deriveScaling();
    } else {
        reportElementError(*report_, *start_, "missing <COMPU-METHOD>");
    }
    readUnit();
    readBaseType("missing base type information");
    computeLimits();
}

cCodingAr4::cCodingAr4(std::shared_ptr<cARElementAccessor> accessor,
                       std::shared_ptr<const iImportConfiguration> configuration, uint32_t bitLength,
                       std::shared_ptr<iShortNameResolver> resolver, std::shared_ptr<iReport> report,
                       const iElement* start)
    : cCoding(std::move(accessor), std::move(configuration), bitLength, std::move(resolver), std::move(report),
              start) {
    resolve();
}

// The method may be named by the system signal's physical properties, by the network
// representation, or by both. If both resolve, their reference texts must be identical; otherwise
// neither is chosen and the caller carries on as if there were no method. If only one resolves, it
// is used.
const iElement* cCodingAr4::selectCompuMethod(const iElement& networkProps) const {
    const cARElementAccessor& accessor = *accessor_;
    const iElement* systemSignal = resolver_->ResolveStrict(*start_->getChild("SYSTEM-SIGNAL-REF"));
    const iElement* physicalRef =
        getSwDataDefPropsConditional(accessor, *systemSignal->getChild("PHYSICAL-PROPS"))->getChild("COMPU-METHOD-REF");
    const iElement* networkRef = getSwDataDefPropsConditional(accessor, networkProps)->getChild("COMPU-METHOD-REF");
    const iElement* physical = resolver_->ResolveReported(*physicalRef);
    const iElement* network = resolver_->ResolveReported(*networkRef);
    if (physical->isValid() && network->isValid())
        return std::strcmp(physicalRef->getText(), networkRef->getText()) == 0 ? physical : GetNullElement();
    if (physical->isValid()) return physical;
    return network;
}

void cCodingAr4::resolve() {
    if (!start_->isValid()) return;
    const iElement* networkProps = start_->getChild("NETWORK-REPRESENTATION-PROPS");
    // Base type and data constraint come from the network representation alone; only the
    // computation method has a second source.
    const cSwDataDefProps props(*accessor_, *networkProps, *resolver_);
    baseType_ = props.baseType;
    dataConstraint_ = props.dataConstraint;
    compuMethod_ = selectCompuMethod(*networkProps);
    if (compuMethod_->isValid()) {
        scales_ = readScales();
        // Must happen before deriveScaling, which would otherwise count these scales: of two
        // linear scales, one with a variation point, a single one remains and is accepted.
        accessor_->removeVariationPointElements(scales_);
        deriveScaling();
        unitElement_ = resolver_->ResolveReported(*compuMethod_->getChild("UNIT-REF"));
    } else {
        reportElementError(*report_, *start_, "missing <COMPU-METHOD>");
        // With 1:1 scaling, computeLimits leaves the raw limits as they are.
        offset = 0.0;
        factor = 1.0;
    }
    readUnit();
    readBaseType("missing <SW-BASE-TYPE>");
    computeLimits();
}

// If there is no single conditional, both lookups start from the null element.
cSwDataDefProps::cSwDataDefProps(const cARElementAccessor& accessor, const iElement& properties,
                                 const iShortNameResolver& resolver) {
    const iElement* conditional = getSwDataDefPropsConditional(accessor, properties);
    baseType = resolver.ResolveReported(*conditional->getChild("BASE-TYPE-REF"));
    dataConstraint = resolver.ResolveReported(*conditional->getChild("DATA-CONSTR-REF"));
}

const iElement* getSwDataDefPropsConditional(const cARElementAccessor& accessor, const iElement& element) {
    if (!element.isValid()) return GetNullElement();
    const iElement* variants = accessor.getRequiredChild(element, "SW-DATA-DEF-PROPS-VARIANTS");
    if (!variants->isValid()) return GetNullElement();
    // The bounds ask for at least one and set no upper limit, so several conditionals are not
    // reported; the size test below still turns them away, because nothing here could choose
    // between them.
    const ElementList conditionals = accessor.getBoundedChildren(*variants, "SW-DATA-DEF-PROPS-CONDITIONAL", 1, 0);
    return conditionals.size() == 1 ? conditionals.front() : GetNullElement();
}

}  // namespace kelvornar
