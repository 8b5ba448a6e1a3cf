/*
 * Holds the model's logic beyond plain storage: reading version texts, converting milliseconds and
 * creating the empty containers. A version keeps its text until the first GetMajor or GetMinor on
 * a protocol or language version, which runs Decide once and stores both numbers for later calls.
 */
#include "database/ldf/LdfModel.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace kelvornldf {

bool copyEightByteElements(const void* elements, std::size_t count, std::size_t byteSize, void* buffer) {
    if (!buffer || byteSize == 0) return false;
    // Cleared before the size check, so a buffer that is too small comes back zeroed, not half
    // filled.
    std::memset(buffer, 0, byteSize);
    // Dividing keeps count * 8 from overflowing; 20 bytes hold two elements, so a count of 3
    // fails.
    if (byteSize / 8 < count) return false;
    if (count) std::memcpy(buffer, elements, count * 8);
    return true;
}

bool ToNumberUnit::ToSeconds(double& seconds) const {
    // The unit must match exactly, case included; otherwise `seconds` stays untouched. 5 ms gives
    // 0.005.
    if (std::strcmp(unit, "ms") != 0) return false;
    seconds = value / 1000;
    return true;
}

void ToLinVersion::CopyFrom(const ToLinVersion& other) {
    text = other.text;
    decided = other.decided;
    major = other.major;
    minor = other.minor;
}

bool ToLinVersion::IsNumeric() const {
    // "2.1" and "2." pass; "2", ".1", "2.1a" and the empty text do not.
    const char* p = text;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p != '.') return false;
    ++p;
    while (*p >= '0' && *p <= '9') ++p;
    return *p == '\0';
}

bool ToLinVersion::ParseNumbers() {
    if (!IsNumeric()) return false;
    const char* dot = std::strchr(text, '.');
    std::uint64_t newMajor = 0;
    if (std::from_chars(text, dot, newMajor).ec != std::errc()) return false;
    const char* end = dot + std::strlen(dot);
    // With no digits after the dot, as in "2.", the minor keeps its present value.
    std::uint64_t newMinor = minor;
    if (dot + 1 < end && std::from_chars(dot + 1, end, newMinor).ec != std::errc()) return false;
    // Stored only once both parts are read, so a number too large for 64 bits leaves the fields as
    // they were.
    major = newMajor;
    minor = newMinor;
    decided = true;
    return true;
}

void ToLinVersion::Decide() {
    // "1.3" decides 1 and 3; "2.x" or an overflowing number falls through to 2.0.
    if (decided || ParseNumbers()) return;
    major = 2;
    minor = 0;
    decided = true;
}

std::uint64_t ToLinProtocolVersion::GetMajor() {
    Decide();
    return major;
}

std::uint64_t ToLinProtocolVersion::GetMinor() {
    Decide();
    return minor;
}

std::uint64_t ToLinLanguageVersion::GetMajor() {
    Decide();
    return major;
}

std::uint64_t ToLinLanguageVersion::GetMinor() {
    Decide();
    return minor;
}

// Creates the section containers empty, so a section absent from the file reads as an empty one.
// `nodes` and `stringPool` are not created and stay null until assigned.
ToLinDB::ToLinDB()
    : diagnosticAddresses(std::make_unique<ToMapIdentToULong>(":")),
      composites(std::make_unique<ToCompositeMap>()),
      signals(std::make_unique<ToMapType<ToSignal>>()),
      diagnosticSignals(std::make_unique<ToMapType<ToDiagnosticSignal>>()),
      dynamicFrames(std::make_unique<ToULongVector>()),
      frames(std::make_unique<ToMapType<ToFrame>>()),
      diagnosticFrames(std::make_unique<ToMapType<ToDiagnosticFrame>>()),
      sporadicFrames(std::make_unique<ToMapType<ToSporadicFrame>>()),
      eventTriggeredFrames(std::make_unique<ToMapType<ToEventTriggeredFrame>>()),
      nodeAttributes(std::make_unique<ToMapType<ToNodeAttributes>>()),
      scheduleTables(std::make_unique<ToVectorType<ToScheduleTable>>()),
      signalGroups(std::make_unique<ToMapType<ToSignalGroup>>()),
      signalEncodingTypes(std::make_unique<ToMapType<ToSETList>>()),
      signalRepresentations(std::make_unique<ToMapType<ToSRSignalList>>()) {}

ToLinDB::~ToLinDB() = default;

}  // namespace kelvornldf
