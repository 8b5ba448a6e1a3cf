#pragma once
// The coding of one imported signal: bit length, encoding, linear scaling,
// physical limits and unit, gathered from the elements the signal refers
// to. cCodingAr3 follows the schema-3 references, cCodingAr4 the schema-4
// ones; both read everything in the constructor and never fail: what is
// missing keeps its default and is named in the report.
#include <cstdint>
#include <memory>
#include <string>

#include "database/autosar/ImportConfiguration.h"
#include "database/autosar/cARElementAccessor.h"
#include "database/autosar/cShortNameResolver.h"
#include "database/autosar/iReport.h"

namespace kelvornar {

// 0 signed two's complement, 1 unsigned, 2 IEEE 754.
enum CodingEncoding : uint16_t { kEncodingSigned = 0, kEncodingUnsigned = 1, kEncodingIeee754 = 2 };

class cCoding {
public:
    virtual ~cCoding() = default;
    cCoding(const cCoding&) = delete;
    cCoding& operator=(const cCoding&) = delete;

    uint32_t bitLength;
    uint16_t encoding = kEncodingUnsigned;
    double factor = 1.0;
    double offset = 0.0;
    double minimum = 0.0;
    double maximum = 0.0;
    std::string unit;

protected:
    cCoding(std::shared_ptr<cARElementAccessor> accessor, std::shared_ptr<const iImportConfiguration> configuration,
            uint32_t bitLength, std::shared_ptr<iShortNameResolver> resolver, std::shared_ptr<iReport> report,
            const iElement* start);

    // The scales of the compu method's COMPU-INTERNAL-TO-PHYS.
    ElementList readScales() const;
    void readUnit();
    void readBaseType(const char* missingMessage);
    void deriveScaling();
    // c1/d and c0/d of a COMPU-RATIONAL-COEFFS scale; false when it is not one.
    bool readRationalCoeffs(const iElement& scale, double& scaleFactor, double& scaleOffset) const;
    bool isTextTableScale(const iElement& scale) const;
    void computeLimits();
    bool readConstraintLimits();
    void setDefaultLimits();

    std::shared_ptr<cARElementAccessor> accessor_;
    std::shared_ptr<const iImportConfiguration> configuration_;
    const iElement* start_;
    const iElement* compuMethod_;
    const iElement* baseType_;
    const iElement* dataConstraint_;
    const iElement* unitElement_;
    ElementList scales_;
    std::shared_ptr<iShortNameResolver> resolver_;
    std::shared_ptr<iReport> report_;
};

// SYSTEM-SIGNAL-REF of the start element, its DATA-TYPE-REF, the data
// type's SW-DATA-DEF-PROPS with the compu method, base type and constraint.
class cCodingAr3 final : public cCoding {
public:
    cCodingAr3(std::shared_ptr<cARElementAccessor> accessor, std::shared_ptr<const iImportConfiguration> configuration,
               uint32_t bitLength, std::shared_ptr<iShortNameResolver> resolver, std::shared_ptr<iReport> report,
               const iElement* start);

private:
    void resolve();
};

// NETWORK-REPRESENTATION-PROPS of the start element and the PHYSICAL-PROPS
// of its system signal.
class cCodingAr4 final : public cCoding {
public:
    cCodingAr4(std::shared_ptr<cARElementAccessor> accessor, std::shared_ptr<const iImportConfiguration> configuration,
               uint32_t bitLength, std::shared_ptr<iShortNameResolver> resolver, std::shared_ptr<iReport> report,
               const iElement* start);

private:
    void resolve();
    const iElement* selectCompuMethod(const iElement& networkProps) const;
};

// The base type and data constraint of one SW-DATA-DEF-PROPS.
class cSwDataDefProps {
public:
    cSwDataDefProps(const cARElementAccessor& accessor, const iElement& properties,
                    const iShortNameResolver& resolver);
    virtual ~cSwDataDefProps() = default;
    const iElement* baseType;
    const iElement* dataConstraint;
};

// The single SW-DATA-DEF-PROPS-CONDITIONAL of the element's
// SW-DATA-DEF-PROPS-VARIANTS, else the null element.
const iElement* getSwDataDefPropsConditional(const cARElementAccessor& accessor, const iElement& element);

}  // namespace kelvornar
