/*
 * Turns request bytes into one value per stub parameter, and values back into reply bytes, both
 * led by the stub's parameter list. DecodeRequest fills the in parameters and leaves the others at
 * their initial value, so an index means the same parameter both ways; EncodeReply writes the out
 * parameters and then the status. Requests are read as little-endian, while the reply's byte order
 * comes from its shape.
 */
#include "simulation/rpcserver/RpcdCodec.h"

#include <algorithm>

namespace kelrpcd {

namespace {

uint32_t LoadLe32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

void Append32(std::vector<uint8_t>& out, uint32_t value, bool bigEndian) {
    for (int i = 0; i < 4; ++i) {
        // For 0x01020304 the big-endian shifts 24, 16, 8, 0 give 01 02 03 04; the little-endian
        // ones give 04 03 02 01.
        const int shift = bigEndian ? 24 - 8 * i : 8 * i;
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

void PadTo4(std::vector<uint8_t>& out) {
    while (out.size() % 4 != 0) out.push_back(0);
}

}  // namespace

std::string Text(const tValue& value) {
    const auto end = std::find(value.bytes.begin(), value.bytes.end(), uint8_t{0});
    return std::string(value.bytes.begin(), end);
}

bool DecodeRequest(const tRpcStubDesc& stub, const std::vector<uint8_t>& body, std::vector<tValue>& values) {
    values.assign(stub.params.size(), tValue{});
    size_t at = 0;
    for (size_t i = 0; i < stub.params.size(); ++i) {
        const tRpcParam& param = stub.params[i];
        if ((param.direction & kRpcIn) == 0) continue;
        switch (param.kind) {
            case tRpcKind::Long:
                // Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8. The result may lie
                // past the end of the body, which the next test catches.
                at = (at + 3) & ~size_t{3};
                if (body.size() < at + 4) return false;
                values[i].number = LoadLe32(body.data() + at);
                at += 4;
                break;
            case tRpcKind::Byte:
                if (body.size() < at + 1) return false;
                values[i].number = body[at];
                at += 1;
                break;
            case tRpcKind::Array: {
                if (body.size() < at + 4) return false;
                const uint32_t count = LoadLe32(body.data() + at);
                at += 4;
                // The test above keeps `at` within the body, so the subtraction cannot wrap,
                // however large the count.
                if (body.size() - at < count) return false;
                values[i].bytes.assign(body.begin() + static_cast<std::ptrdiff_t>(at),
                                       body.begin() + static_cast<std::ptrdiff_t>(at + count));
                at += count;
                break;
            }
        }
    }
    return true;
}

std::vector<uint8_t> EncodeReply(const tRpcStubDesc& stub, const std::vector<tValue>& values, int32_t status,
                                 const tReplyShape& shape) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < stub.params.size() && i < values.size(); ++i) {
        const tRpcParam& param = stub.params[i];
        if ((param.direction & kRpcOut) == 0) continue;
        switch (param.kind) {
            case tRpcKind::Long:
                PadTo4(out);
                Append32(out, values[i].number, shape.bigEndian);
                break;
            case tRpcKind::Byte:
                out.push_back(static_cast<uint8_t>(values[i].number));
                break;
            case tRpcKind::Array: {
                const std::vector<uint8_t>& bytes = values[i].bytes;
                // The count includes the extra zero bytes: 5 bytes with an extra of 1 are sent as
                // count 6, the bytes, then one zero.
                Append32(out, static_cast<uint32_t>(bytes.size()) + shape.arrayExtra, shape.bigEndian);
                out.insert(out.end(), bytes.begin(), bytes.end());
                out.insert(out.end(), shape.arrayExtra, uint8_t{0});
                break;
            }
        }
    }
    // The status starts on a multiple of 4: after 9 bytes it goes at offset 12, and the reply is
    // 16 bytes long.
    PadTo4(out);
    Append32(out, static_cast<uint32_t>(status), shape.bigEndian);
    return out;
}

}  // namespace kelrpcd
