#pragma once
// The stack's interface table: owns its interfaces, keeps them in insertion
// order and finds them by interface index (property 0x509, read from the
// interface whenever needed). Not locked: the stack holds its mutex.
#include <cstdint>
#include <memory>
#include <vector>

#include "ipstack/ip/iNetIf.h"

namespace nKELVRNIPSTACK_23_8 {

class tNetIfTable {
public:
    tNetIfTable();
    ~tNetIfTable();
    tNetIfTable(const tNetIfTable&) = delete;
    tNetIfTable& operator=(const tNetIfTable&) = delete;

    // Appends the interface. One whose index is already present is destroyed
    // and the table is left as it was; a failing index read destroys it and
    // throws.
    void Add(std::unique_ptr<iNetIf> netIf);
    // The interface with that index, or null.
    iNetIf* Find(uint32_t netifIndex) const;
    std::vector<iNetIf*> List() const;
    uint32_t Size() const;
    void Clear();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace nKELVRNIPSTACK_23_8
