#pragma once
// Frame-triggering values that a FIBEX file may state in more than one
// place (the triggering, the frame, the product's extension block): each
// reads itself from one element and compares with another value.
#include <cstdint>

#include "database/fibex/ToElementModel.h"

namespace kelvornfx {

class ToCClusterX12;

// "fx:MANUFACTURER-EXTENSION"/"kel:KEL-VORN-EXTENSION" of an element, or
// the null element.
cXmlElement* ExtensionBlock(const cXmlElement* element);
// "kel:APPLICATION-PROTOCOL" of the extension block is exactly "J1939".
bool IsJ1939Application(const cXmlElement* element);

class ToStereoDataBase {
public:
    virtual ~ToStereoDataBase() = default;
    // True when the element holds the value (then read).
    virtual bool Read(const cXmlElement* element, const ToCClusterX12* cluster) = 0;
};

class ToIdentifier : public ToStereoDataBase {
public:
    bool Read(const cXmlElement* element, const ToCClusterX12* cluster) override;
    bool operator==(const ToIdentifier& other) const {
        return identifier == other.identifier && extended == other.extended;
    }
    std::int32_t identifier = 0;
    bool extended = false;
};

enum FlexFrameBehavior : std::uint32_t { kFlexNeither = 0, kFlexSync = 1, kFlexStartup = 2 };

class ToFlexFrameBehavior : public ToStereoDataBase {
public:
    bool Read(const cXmlElement* element, const ToCClusterX12* cluster) override;
    bool operator==(const ToFlexFrameBehavior& other) const { return behavior == other.behavior; }
    void Set(std::uint32_t value) { behavior = value; }
    std::uint32_t behavior = kFlexNeither;
};

class ToAppProtocol : public ToStereoDataBase {
public:
    bool Read(const cXmlElement* element, const ToCClusterX12* cluster) override;
    bool operator==(const ToAppProtocol& other) const { return protocol == other.protocol; }
    std::uint32_t protocol = 0;  // 1 J1939
};

class ToCanIoMode : public ToStereoDataBase {
public:
    // Needs the cluster (its CAN FD mode) for "fx:CAN-FRAME-TX-BEHAVIOR" CAN-FD.
    bool Read(const cXmlElement* element, const ToCClusterX12* cluster) override;
    bool operator==(const ToCanIoMode& other) const { return mode == other.mode; }
    std::uint32_t mode = 0;  // 0 CAN 2.0, 1 and 2 the CAN FD modes
};

// A value and whether it has been read.
template <class T>
struct ToStereoVariable {
    virtual ~ToStereoVariable() = default;
    T value;
    std::uint64_t read = 0;
};

}  // namespace kelvornfx
