#pragma once
// One FIBEX coding: the values a signal's CODING object gets, worked out
// once from the coded type and compu method, and the first assumption made
// on the way, reported later for every signal that uses the coding.
#include <cstdint>
#include <string>

#include "database/fibex/ToElementModel.h"

namespace kelvornfx {

class ToTransferContextX12;

enum CodingDataType : std::int16_t { kDataSigned = 0, kDataUnsigned = 1, kDataFloat = 2 };

// Warning sub-switches of the coding assumptions.
inline constexpr std::uint32_t kSubWarnBaseDataType = 3;
inline constexpr std::uint32_t kSubWarnCompuMethod = 4;

class ToCCodingX12 : public ToCElementVORNidX12 {
public:
    using ToCElementVORNidX12::ToCElementVORNidX12;

    // Fills the values from the coding element (once).
    void Convert(ToTransferContextX12& context);
    // Keeps the first note only.
    void SetNote(std::uint32_t category, std::uint32_t subSwitch, const char* text);
    // Factor and offset of a LINEAR compu method.
    void ReadScaling(ToTransferContextX12& context, const cXmlElement* compuMethod, double& factor, double& offset);
    // Creates the CODING object under the first signal, links later ones.
    void TransferToSignal(ToTransferContextX12& context, ImportObjectId signal);

    std::uint32_t numBits = 0;
    std::int16_t dataType = kDataUnsigned;
    double factor = 1.0;
    double offset = 0.0;
    double minimum = 0.0;
    double maximum = 0.0;
    const char* unit = "";  // the document's text
    std::uint32_t noteCategory = 0;
    std::uint32_t noteSubSwitch = 0;
    std::string noteText;
    bool converted = false;
};

// Limits of the first valid "ho:SCALE-CONSTR" of "ho:PHYS-CONSTRS".
void ReadPhysicalLimits(ToCCodingX12& coding, ToTransferContextX12& context, const cXmlElement* element,
                        double& maximum, double& minimum);

}  // namespace kelvornfx
