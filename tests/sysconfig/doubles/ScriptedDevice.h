#pragma once
// Devices for the bus API double's property script (KELVORN_DOUBLE_PROPERTIES).
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <utility>

namespace sysconfigtest {

// The properties of devices and their ports, as lines of the double's script.
struct tScript {
    std::map<std::pair<uint32_t, uint32_t>, std::string> entries;

    void Set(uint32_t ref, uint32_t id, const std::string& answer) { entries[{ref, id}] = answer; }
    void Word(uint32_t ref, uint32_t id, uint32_t value) { Set(ref, id, "u32 " + std::to_string(value)); }
    void Drop(uint32_t ref, uint32_t id) { entries.erase({ref, id}); }
    std::string Text() const {
        std::ostringstream out;
        for (const auto& [key, answer] : entries) out << key.first << " " << key.second << " " << answer << "\n";
        return out.str();
    }
};

// Adds a CAN device of `ports` ports (at most six) at reference `device`
// whose interfaces are `device + 1`... and named CAN<firstNumber + i>.
// Form factor 5 (PCI Express) unless told otherwise.
inline void AddDevice(tScript& s, uint32_t device, uint32_t serial, uint32_t ports, uint32_t model = 0x1205,
                      uint32_t formFactor = 5, uint32_t firstNumber = 1) {
    s.Word(device, 0x00120005, serial);
    s.Word(device, 0x0012FFFA, model);
    s.Word(device, 0x00120001, formFactor);
    s.Word(device, 0x0012FFF1, 1);
    s.Word(device, 0x00120007, ports);
    s.Word(device, 0x00120008, 8512);
    s.Set(device, 0x0312FFFC, "text B2");
    s.Set(device, 0x0312FFFF, "text Q7");
    s.Word(device, 0x0012FFF7, 0x70001);
    for (uint32_t id : {0x0012FFF2u, 0x0012FFF3u, 0x0012FFF4u, 0x00120006u, 0x0012FFF9u}) s.Word(device, id, 0);
    for (uint32_t id : {0x0012FFEFu, 0x0012FFF0u, 0x0012FFEDu, 0x0012FFEEu}) s.Word(device, id, 1);
    s.Set(device, 0x0012FFF6, "text PXI1");
    s.Word(device, 0x0012FFF8, 0xF00D0000);
    s.Word(device, 0x0012FFFE, 1);
    std::string refs = "u32";
    for (uint32_t i = 0; i < ports; ++i) {
        const uint32_t ref = device + 1 + i;
        refs += " " + std::to_string(ref);
        s.Word(ref, 0x00130005, 0);
        s.Word(ref, 0x00130003, firstNumber + i);
        s.Set(ref, 0x03130002, "text CAN" + std::to_string(firstNumber + i));
        s.Word(ref, 0x00130004, i + 1);
        s.Word(ref, 0x00130007, 1);
        s.Word(ref, 0x00130008, 1);
        s.Word(ref, 0x00130009, 4);
        s.Word(ref, 0x0013000A, 1);
        s.Word(ref, 0x0013000C, 0x1F);
        s.Word(ref, 0x0013000D, 0x2A0);
    }
    s.Set(device, 0x06120008, refs);
}

}  // namespace sysconfigtest
