/*
 * Splits a dotted name into at most three pieces and assigns them to parts according to the class.
 * With one dot, the first piece is a cluster for frames, ECUs, schedules and PDUs, but a container
 * or PDU for signals, subframes and schedule entries. parsePduForm() decides between the last two
 * and can reject the name.
 */
#include "database/objects/NameParts.h"

#include <cctype>
#include <vector>

#include "kelvornProperties.h"
#include "kelvornStatus.h"

namespace kelvorndb {

namespace {

// A part in PDU form ("PDU-name", any letter case): true and the PDU name.
// Not in that form: false. A '-' fourth without the prefix: 0xBFF6313D.
int32_t parsePduForm(const std::string& part, bool* isPdu, std::string* pduName) {
    *isPdu = false;
    // "Door" is a plain name, "PDU-Door" gives "Door", and "ABC-Door" is refused.
    if (part.size() < 4 || part[3] != '-') return 0;
    // The casts matter because toupper() is undefined for negative char values.
    if (std::toupper(static_cast<unsigned char>(part[0])) != 'P' ||
        std::toupper(static_cast<unsigned char>(part[1])) != 'D' ||
        std::toupper(static_cast<unsigned char>(part[2])) != 'U')
        return kelvornErrDbInvalidName;
    *isPdu = true;
    *pduName = part.substr(4);
    return 0;
}

}  // namespace

int32_t splitObjectName(uint32_t classCode, const char* name, NameParts& parts) {
    // Cleared first, so parts the name does not contain stay empty, which the lookup reads as "not
    // given".
    parts = NameParts();
    if (name == nullptr) return kelvornErrBadArgument;
    const std::string text = name;
    const size_t first = text.find('.');
    const size_t second = first == std::string::npos ? std::string::npos : text.find('.', first + 1);
    // "A.B.C" gives 2 dots with a = "A", b = "B", c = "C"; "A.B" gives 1 and leaves c empty.
    const int dots = first == std::string::npos ? 0 : second == std::string::npos ? 1 : 2;
    const std::string a = text.substr(0, first);
    const std::string b = dots == 0 ? "" : text.substr(first + 1, dots == 1 ? std::string::npos : second - first - 1);
    const std::string c = dots == 2 ? text.substr(second + 1) : "";

    bool isPdu = false;
    std::string pduName;
    switch (classCode) {
        case qvClassCluster:
            if (dots != 0) return kelvornErrDbInvalidName;
            parts.cluster = text;
            break;
        case qvClassFrame:
        case qvClassECU:
        case qvClassLINSched:
            if (dots == 2) return kelvornErrDbInvalidName;
            if (dots == 0) {
                parts.container = text;
            } else {
                parts.cluster = a;
                parts.container = b;
            }
            break;
        case qvClassPDU: {
            if (dots == 2) return kelvornErrDbInvalidName;
            const std::string& pduPart = dots == 0 ? text : b;
            if (dots == 1) parts.cluster = a;
            if (int32_t code = parsePduForm(pduPart, &isPdu, &pduName); code != 0) return code;
            // The prefix is optional where only a PDU can stand: "Engine" and "PDU-Engine" give
            // the same part.
            parts.pdu = isPdu ? pduName : pduPart;
            break;
        }
        case qvClassSignal:
        case qvClassSubframe:
        case qvClassLINSchedEntry: {
            if (dots == 0) {
                parts.leaf = text;
                break;
            }
            const std::string& middle = dots == 1 ? a : b;
            if (dots == 2) parts.cluster = a;
            if (int32_t code = parsePduForm(middle, &isPdu, &pduName); code != 0) return code;
            // Between a cluster and a schedule entry only a schedule can stand.
            if (isPdu && dots == 2 && classCode == qvClassLINSchedEntry) return kelvornErrDbInvalidName;
            if (isPdu)
                parts.pdu = pduName;
            else
                parts.container = middle;
            parts.leaf = dots == 1 ? b : c;
            break;
        }
        default: return kelvornErrBadArgument;
    }
    // Measured after the split, so dots and a removed "PDU-" do not count. On failure the parts
    // stay filled, and callers must go by the code.
    for (const std::string* part : {&parts.cluster, &parts.container, &parts.pdu, &parts.leaf})
        if (part->size() > kMaxNamePart) return kelvornErrDbInvalidName;
    return 0;
}

}  // namespace kelvorndb
