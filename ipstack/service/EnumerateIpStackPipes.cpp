/*
 * Finds running stacks by reading socket names out of the kernel's Unix socket table.
 * EnumerateIpStackPipes first gets the owners of listening sockets, then passes
 * StackNamesFromUnixTable a filter that looks up each line's inode among them. The parser takes
 * any stream and collects names in a set, which sorts them and drops duplicates.
 */
#include "ipstack/service/EnumerateIpStackPipes.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <fstream>
#include <set>
#include <sstream>

#include "ipstack/service/UnixSocketOwners.h"
#include "ipstack/shared/IpStackConstants.h"

namespace nKELVRNIPSTACKS_23_8 {

namespace {

constexpr size_t kInodeField = 6;
constexpr size_t kNameField = 7;
// Characters of a name kept after the prefix.
constexpr size_t kKeptNameLength = 90;

}  // namespace

std::vector<std::string> StackNamesFromUnixTable(std::istream& table, const tSocketFilter& counts) {
    const std::string prefix = nKELVRNIPSTACK_LIB_23_8::kIpcNamePrefix;
    std::set<std::string> found;
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string field;
        std::string inode;
        size_t index = 0;
        while (index <= kNameField && fields >> field) {
            if (index == kInodeField) inode = field;
            ++index;
        }
        // Sockets without a name have no eighth field and end here. The table's heading has eight
        // words and passes, but its "Path" becomes "ath" and fails the prefix test below.
        if (index <= kNameField) continue;
        if (counts && !counts(std::strtoul(inode.c_str(), nullptr, 10))) continue;
        // The first character stands for the abstract name's leading NUL.
        const size_t end = std::min(field.size(), prefix.size() + kKeptNameLength + 1);
        // With the 14-character prefix "kelvrnipstack:", end is at most 105, so indices 1 to 104
        // are read: the prefix and 90 more. Padding characters are dropped but still use up that
        // range.
        std::string candidate;
        for (size_t i = 1; i < end; ++i) {
            if (field[i] != '@' && field[i] != '\0') candidate += field[i];
        }
        if (candidate.compare(0, prefix.size(), prefix) == 0) found.insert(candidate.substr(prefix.size()));
    }
    return {found.begin(), found.end()};
}

std::vector<std::string> EnumerateIpStackPipes(uid_t askingUser) {
    std::ifstream table("/proc/net/unix");
    if (!table) return {};
    const std::optional<std::map<unsigned long, uid_t>> owners = ListeningUnixSocketOwners();
    if (!owners) return {};
    return StackNamesFromUnixTable(table, [&](unsigned long inode) {
        const auto found = owners->find(inode);
        return found != owners->end() && (found->second == 0 || found->second == askingUser);
    });
}

}  // namespace nKELVRNIPSTACKS_23_8
