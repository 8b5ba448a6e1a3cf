#pragma once
// Reads a decimal number written with '.' or ',' as decimal separator. The
// reading does not depend on the process or thread locale.
#include <string>

namespace kelvornldf {

class ToDoubleConverter {
public:
    // The separator numbers are read with, and the one mapped onto it.
    static constexpr char kLocaleSeparator = '.';
    static constexpr char kOtherSeparator = ',';

    // True when `text` starts with a number (an optional sign, decimal
    // digits with one separator and an exponent, or "0x" and a hexadecimal
    // number); text after the number is ignored. Out-of-range numbers fail.
    bool Convert(const char* text, double& value);

private:
    std::string scratch_;
};

}  // namespace kelvornldf
