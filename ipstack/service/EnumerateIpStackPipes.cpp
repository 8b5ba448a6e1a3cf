#include "ipstack/service/EnumerateIpStackPipes.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "ipstack/shared/IpStackConstants.h"

namespace nKELVRNIPSTACKS_23_8 {

namespace {

constexpr size_t kNameField = 7;
// Characters of a name kept after the prefix.
constexpr size_t kKeptNameLength = 90;

}  // namespace

std::vector<std::string> StackNamesFromUnixTable(std::istream& table) {
    const std::string prefix = nKELVRNIPSTACK_LIB_23_8::kIpcNamePrefix;
    std::set<std::string> found;
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string field;
        size_t index = 0;
        while (index <= kNameField && fields >> field) ++index;
        if (index <= kNameField) continue;
        // The first character stands for the abstract name's leading NUL.
        const size_t end = std::min(field.size(), prefix.size() + kKeptNameLength + 1);
        std::string candidate;
        for (size_t i = 1; i < end; ++i) {
            if (field[i] != '@' && field[i] != '\0') candidate += field[i];
        }
        if (candidate.compare(0, prefix.size(), prefix) == 0) found.insert(candidate.substr(prefix.size()));
    }
    return {found.begin(), found.end()};
}

std::vector<std::string> EnumerateIpStackPipes() {
    std::ifstream table("/proc/net/unix");
    if (!table) return {};
    return StackNamesFromUnixTable(table);
}

}  // namespace nKELVRNIPSTACKS_23_8
