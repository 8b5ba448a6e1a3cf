/*
 * Builds and reads the raw frame buffers that the conversion tests exchange with a session, owns
 * the session handle, and runs the Python oracle. PackFrames and UnpackFrames share one record
 * layout, a 16-byte header followed by a payload padded to 8 bytes, and have to change together.
 * RunOracle starts the script and fails the test on a bad exit status; ReadPlan then parses the
 * text plan it wrote, using FromHex for the payloads. ToHex produces the same notation for frames
 * handed back to the script.
 */
#include "ConversionTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/TestSupport.h"
#include "tests/api/support/ApiTestEnvironment.h"

namespace conversiontest {

std::vector<uint8_t> PackFrames(const std::vector<tFrame>& frames) {
    std::vector<uint8_t> out;
    for (const tFrame& f : frames) {
        const size_t length = f.payload.size();
        // An empty payload still takes 24 bytes, the smallest record. Otherwise the payload is
        // rounded up to 8: 8 bytes give 24 and 9 give 32. The zero fill below also clears the
        // padding.
        const size_t size = length == 0 ? 24 : 16 + ((length + 7) & ~size_t{7});
        const size_t at = out.size();
        out.resize(at + size, 0);
        std::memcpy(&out[at], &f.timestamp, 8);
        std::memcpy(&out[at + 8], &f.identifier, 4);
        out[at + 12] = f.type;
        out[at + 13] = f.flags;
        // Bits 8 to 10 of the length go into the low bits of info: 300 is stored as 1 here and 44
        // in the next byte. Lengths above 2047 do not fit.
        out[at + 14] = static_cast<uint8_t>(f.info | ((length >> 8) & 7));
        out[at + 15] = static_cast<uint8_t>(length);
        if (length != 0) std::memcpy(&out[at + 16], f.payload.data(), length);
    }
    return out;
}

std::vector<tFrame> UnpackFrames(const uint8_t* buffer, uint32_t size) {
    std::vector<tFrame> frames;
    uint32_t at = 0;
    // The subtraction cannot wrap, because at only advances by a record size already checked
    // against the bytes left.
    while (size - at >= 24) {
        tFrame f;
        std::memcpy(&f.timestamp, buffer + at, 8);
        std::memcpy(&f.identifier, buffer + at + 8, 4);
        f.type = buffer[at + 12];
        f.flags = buffer[at + 13];
        f.info = buffer[at + 14];
        uint32_t length = buffer[at + 15];
        // Only type 0xC0 takes the upper length bits from info, so a longer payload packed under
        // another type does not read back at its full length.
        if (f.type == 0xC0) length += 256u * (f.info & 7u);
        const uint32_t frameSize = length == 0 ? 24 : 16 + ((length + 7) & ~7u);
        if (frameSize > size - at) break;
        f.payload.assign(buffer + at + 16, buffer + at + 16 + length);
        frames.push_back(f);
        at += frameSize;
    }
    return frames;
}

cConversionSessionRef::cConversionSessionRef(const std::string& database, const std::string& list) {
    apitest::CreateProductFolder(1);  // the database cache
    m_status = qvCreateSession(database.c_str(), "", list.c_str(), "", qvMode_SignalConversionSinglePoint, &m_ref);
}

cConversionSessionRef::~cConversionSessionRef() {
    // A failed creation leaves nothing to clear, so tests can build refused sessions and just look
    // at the status.
    if (m_status >= 0 && m_ref != 0) qvClear(m_ref);
}

std::string OraclePath() { return KEL_SOURCE_DIR "/tests/plugin/conversion/conversion_oracle.py"; }

std::string RunOracle(const std::string& arguments) {
    int status = 0;
    // Error output is dropped because callers parse what is returned, and stray messages would be
    // read as fields.
    std::string output = keltest::runCommand("/usr/bin/python3 " + OraclePath() + " " + arguments + " 2>/dev/null",
                                             &status);
    EXPECT_EQ(status, 0) << "oracle failed: " << arguments << "\n" << output;
    return output;
}

std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    // A dash stands for an empty payload, since a whitespace-separated line cannot carry an empty
    // field.
    if (hex == "-") return bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::string ToHex(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return "-";
    std::string out;
    char b[3];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02x", v);
        out += b;
    }
    return out;
}

// The first field selects the record: F a frame, S a signal, X a skipped frame with its reason;
// other lines are ignored. A file that cannot be opened yields an empty plan, so callers should
// check for frames.
tPlan ReadPlan(const std::string& path) {
    tPlan plan;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "F") {
            tPlannedFrame f;
            std::string payload;
            int extended = 0;
            fields >> f.name >> f.identifier >> extended >> f.length >> payload;
            f.extended = extended != 0;
            f.payload = FromHex(payload);
            plan.frames.push_back(f);
        } else if (kind == "S") {
            tPlannedSignal s;
            std::string value;
            int active = 0;
            fields >> s.frame >> s.name >> active >> value;
            s.active = active != 0;
            // The value is read as text first because strtod also accepts inf and nan, which
            // stream extraction into a double does not.
            s.value = std::strtod(value.c_str(), nullptr);
            plan.signals.push_back(s);
        } else if (kind == "X") {
            std::string name, reason;
            fields >> name >> reason;
            plan.skipped.push_back(name + " " + reason);
        }
    }
    return plan;
}

}  // namespace conversiontest
