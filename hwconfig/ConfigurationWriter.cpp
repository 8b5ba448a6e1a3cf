// The file text of a configuration and its whole-file rewrite.
#include <cstdio>
#include <new>
#include <sstream>

#include "hwconfig/HwConfigStatus.h"
#include "hwconfig/XmlText.h"
#include "hwconfig/cConfigurationStorage.h"
#include "kelvornStatus.h"

namespace kelvrnhc {

namespace {

// Uses the prefix ParseHexadecimal accepts, so 255 is written as 0xFF. The longest result,
// 0xFFFFFFFF, needs 11 bytes with its NUL.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

void AppendDevice(std::string& text, const cDevice& device) {
    text += "  <Device serialnumber=\"" + Hex(device.GetSerialNumber()) + "\"";
    // A device without an alias gets no attribute at all, while an empty alias is written as an
    // empty value, so the reader can tell the two apart.
    if (device.GetAlias()) text += " alias=\"" + EscapeAttribute(*device.GetAlias()) + "\"";
    text += ">\n";
    for (const auto& port : device.GetPorts()) {
        // Empty slots leave no trace in the file; the remaining ports carry their index
        // explicitly.
        if (!port) continue;
        text += "    <Port protocol=\"" + std::to_string(port->GetProtocol()) + "\" portindex=\"" +
                std::to_string(port->GetPortIndex()) + "\">\n";
        text += "      <Property portnumber=\"" + std::to_string(port->GetPortNumber()) + "\"/>\n";
        text += "    </Port>\n";
    }
    text += "  </Device>\n";
}

}  // namespace

std::string cConfigurationStorage::ComposeFileText() const {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    text += "<KEL-Vorn_Hardware_Configuration version =\"1.0\" magnum=\"" + std::to_string(m_magnum) + "\">\n";
    for (const auto& device : m_devices) AppendDevice(text, *device);
    text += "</KEL-Vorn_Hardware_Configuration>\n";
    return text;
}

void cConfigurationStorage::WriteFile(iFileReaderWriter& file) {
    // Moved on before the text is composed, so the file carries the new magnum and a reader
    // holding the old one does not take its copy as current.
    m_magnum = NextMagnum(m_magnum);
    try {
        std::istringstream text(ComposeFileText());
        file.Write(text);
    } catch (const std::bad_alloc&) {
        ThrowError(fileid::kStorage, __LINE__, kelvornErrOutOfMemory);
    }
}

}  // namespace kelvrnhc
