/*
 * Translates public property ids into the ids the hardware managers use, and turns some of the
 * values that come back into the public numbering. Two constant tables, one for reading and a
 * smaller one for writing, are searched by bisection, so both must stay in ascending order of
 * public id; the build checks this. An id without an entry comes back unchanged, which lets a
 * caller see that it is not mapped. Value translation goes by the public id, so a caller has to
 * keep that id after mapping it.
 */
#include "api/properties/PropertyIdMaps.h"

#include <algorithm>
#include <iterator>

#include "kelvornProperties.h"

namespace nVORNAPI120 {

namespace {

struct tIdPair {
    uint32_t publicId;
    uint32_t hardwareId;
};

// Sorted by public id.
constexpr tIdPair kReadMap[] = {
    {qvPropDev_FormFac, 0x00E20001u},
    {qvPropDev_NumPorts, 0x00E20003u},
    {qvPropDev_SerNum, 0x00E20004u},
    {qvPropDev_SlotNum, 0x00E20005u},
    {qvPropDev_ProductNum, 0x80E28008u},
    {0x0012FFEDu, 0x00E2001Au},
    {0x0012FFEEu, 0x00E2001Bu},
    {0x0012FFEFu, 0x00E20018u},
    {0x0012FFF0u, 0x00E20019u},
    {0x0012FFF1u, 0x00E2000Bu},
    {0x0012FFF2u, 0x00E2000Cu},
    {0x0012FFF3u, 0x00E2000Du},
    {0x0012FFF4u, 0x00E2000Eu},
    {0x0012FFF6u, 0x03E20006u},
    {0x0012FFF7u, 0x00E20011u},
    {0x0012FFF8u, 0x00E20009u},
    {0x0012FFF9u, 0x00E2000Au},
    {0x0012FFFAu, 0x00E20014u},
    {0x0012FFFBu, 0x00E20008u},
    {0x0012FFFDu, 0x00E20015u},
    {0x0012FFFEu, 0x00E20016u},
    {qvPropIntf_Num, 0x00E30001u},
    {qvPropIntf_PortNum, 0x00E30002u},
    {qvPropIntf_Protocol, 0x00E30003u},
    {qvPropIntf_DongleState, 0x00E3000Bu},
    {qvPropIntf_DongleID, 0x00E3000Au},
    {qvPropIntf_DongleRevision, 0x00E3000Cu},
    {qvPropIntf_DongleFirmwareVersion, 0x00E3000Du},
    {qvPropIntf_DongleCompatibleRevision, 0x00E3000Eu},
    {qvPropIntf_DongleCompatibleFirmwareVersion, 0x00E3000Fu},
    {0x0013FFEEu, 0x00E30023u},
    {0x0013FFEFu, 0x00E30021u},
    {0x0013FFF0u, 0x00E30022u},
    {0x0013FFF3u, 0x00E3001Au},
    {0x0013FFF5u, 0x00E30020u},
    {0x0013FFF6u, 0x00E30019u},
    {0x0013FFF7u, 0x00E30018u},
    {0x0013FFFDu, 0x00E30013u},
    {0x0013FFFEu, 0x00E30012u},
    {qvPropDev_Name, 0x83E28003u},
    {0x0312FFFCu, 0x03E20014u},
    {0x0312FFFFu, 0x03E20017u},
    {0x0313FFF9u, 0x03E30017u},
    {0x0313FFFAu, 0x03E30016u},
    {0x0313FFFBu, 0x03E30015u},
    {0x0313FFFCu, 0x03E30014u},
    {0x0E12FFEBu, 0x00E2001Eu},
    {0x0E12FFECu, 0x00E2001Du},
};

// Each id here also stands in kReadMap with the same hardware id; an id found only there has no
// write mapping.
constexpr tIdPair kWriteMap[] = {
    {0x0013FFEFu, 0x00E30021u}, {0x0013FFF3u, 0x00E3001Au}, {0x0013FFF5u, 0x00E30020u},
    {0x0013FFF7u, 0x00E30018u}, {0x0013FFFDu, 0x00E30013u}, {0x0013FFFEu, 0x00E30012u},
    {0x0313FFFBu, 0x03E30015u}, {0x0313FFFCu, 0x03E30014u},
};

// Neighbours are compared with >=, so a duplicate id fails the check as well as a wrong order.
constexpr bool IsSorted(const tIdPair* begin, const tIdPair* end) {
    for (const tIdPair* p = begin; p + 1 < end; ++p)
        if (p[0].publicId >= p[1].publicId) return false;
    return true;
}
static_assert(IsSorted(std::begin(kReadMap), std::end(kReadMap)));
static_assert(IsSorted(std::begin(kWriteMap), std::end(kWriteMap)));

template <size_t N>
uint32_t Lookup(const tIdPair (&map)[N], uint32_t publicId) {
    const auto found = std::lower_bound(std::begin(map), std::end(map), publicId,
                                        [](const tIdPair& pair, uint32_t id) { return pair.publicId < id; });
    // lower_bound gives the first entry not below the id, which may belong to another id:
    // 0x0013FFF0 in kWriteMap lands on 0x0013FFF3, so the id itself is returned.
    return found != std::end(map) && found->publicId == publicId ? found->hardwareId : publicId;
}

}  // namespace

uint32_t MapPropertyIdForRead(uint32_t publicId) { return Lookup(kReadMap, publicId); }

uint32_t MapPropertyIdForWrite(uint32_t publicId) { return Lookup(kWriteMap, publicId); }

uint32_t MapValueAfterRead(uint32_t publicId, uint32_t value) {
    switch (publicId) {
    case qvPropDev_FormFac:
        // Hardware form factor 4 becomes 2, for example; a value outside 1 to 6 passes through.
        switch (value) {
        case 1: return 1;
        case 2: return 0;
        case 3: return 4;
        case 4: return 2;
        case 5: return 3;
        case 6: return 5;
        default: return value;
        }
    case qvPropIntf_Protocol:
        // Hardware protocols 1, 2, 3 and 6 become 0 to 3; other values, 0 included, become
        // 0xFFFFFFFE (-2 as unsigned).
        switch (value) {
        case 1: return 0;
        case 2: return 1;
        case 3: return 2;
        case 6: return 3;
        default: return uint32_t(-2);
        }
    case 0x0012FFEDu:
    case 0x0012FFEEu:
        return value == 1 || value == 2 || value == 3 ? value : 0;
    default:
        return value;
    }
}

}  // namespace nVORNAPI120
