#pragma once
// Root of the interface objects exchanged between the driver libraries.
//
// The first word of every interface object is its virtual table: slots 0 and
// 1 are the destructors, slot 2 answers the interface's version or type
// word, slot 3 a constant of the module that serves the object. A caller
// checks GetVersion of every object it receives before using it.
//
// Entry points come in pairs that share one shape: an acquire function
// (version or type, descriptor size, descriptor, place for the interface
// pointer, status word) and a release function (interface, status word).
#include <cstdint>

class cEnsStatus;

class iEnsIF {
public:
    virtual ~iEnsIF() = default;
    // Slot 2: the version or type word of the interface.
    virtual uint32_t GetVersion() const = 0;
    // Slot 3: a constant of the serving module.
    virtual uint32_t GetConstant() const = 0;

protected:
    iEnsIF() = default;
    iEnsIF(const iEnsIF&) = default;
    iEnsIF& operator=(const iEnsIF&) = default;
};

// Shapes of the acquire and release entry points, as resolved by name.
using tEnsAcquireInterfaceFn = void (*)(uint32_t versionOrType, uint32_t descriptorSize, const void* descriptor,
                                        void** out, cEnsStatus* status);
using tEnsReleaseInterfaceFn = void (*)(void* object, cEnsStatus* status);
