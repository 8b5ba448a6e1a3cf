/*
 * Asks the kernel over netlink which Unix sockets are listening and which user owns each.
 * ListeningUnixSocketOwners sends one dump request, then reads datagrams until the end marker,
 * while Record adds each answer to a map keyed by inode. The result is all or nothing: any failure
 * gives nullopt, never a partial map.
 */
#include "ipstack/service/UnixSocketOwners.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace nKELVRNIPSTACKS_23_8 {

namespace {

// Closes the descriptor as it goes.
struct tDescriptor {
    // A negative value means socket() failed, and nothing is closed then.
    int fd;
    ~tDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

bool SendDumpRequest(int fd) {
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = AF_UNIX;
    // A bit mask of states, numbered as for TCP: TCP_LISTEN is 10, so only bit 10 (1024) is set
    // and other states are left out of the dump.
    message.request.udiag_states = 1u << TCP_LISTEN;
    message.request.udiag_show = UDIAG_SHOW_UID;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return ::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
           static_cast<ssize_t>(sizeof message);
}

// Records one answer's socket when it carries its user.
void Record(const nlmsghdr* header, std::map<unsigned long, uid_t>& owners) {
    // Too short an answer must be dropped before the subtraction below, whose unsigned result
    // would otherwise wrap.
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg))) return;
    const auto* socket = static_cast<const unix_diag_msg*>(NLMSG_DATA(header));
    int length = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof *socket));
    // Attributes follow the fixed part of the message; RTA_NEXT reduces length at each step, and
    // RTA_OK ends the walk when no whole attribute remains.
    for (auto* attribute = reinterpret_cast<const rtattr*>(socket + 1); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type != UNIX_DIAG_UID || RTA_PAYLOAD(attribute) < sizeof(uint32_t)) continue;
        uint32_t uid = 0;
        std::memcpy(&uid, RTA_DATA(attribute), sizeof uid);
        owners[socket->udiag_ino] = static_cast<uid_t>(uid);
    }
}

}  // namespace

std::optional<std::map<unsigned long, uid_t>> ListeningUnixSocketOwners() {
    const tDescriptor netlink{::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
    if (netlink.fd < 0 || !SendDumpRequest(netlink.fd)) return std::nullopt;
    std::map<unsigned long, uid_t> owners;
    std::vector<char> buffer(32768);
    // A dump may span several datagrams, each holding several messages, so running out of messages
    // in one buffer only leads to the next recv.
    for (;;) {
        const ssize_t received = ::recv(netlink.fd, buffer.data(), buffer.size(), 0);
        if (received < 0 && errno == EINTR) continue;
        if (received <= 0) return std::nullopt;
        int length = static_cast<int>(received);
        for (auto* header = reinterpret_cast<const nlmsghdr*>(buffer.data()); NLMSG_OK(header, length);
             header = NLMSG_NEXT(header, length)) {
            // The only successful exit; with no listening sockets the map is empty, which differs
            // from nullopt.
            if (header->nlmsg_type == NLMSG_DONE) return owners;
            if (header->nlmsg_type == NLMSG_ERROR) return std::nullopt;
            Record(header, owners);
        }
    }
}

}  // namespace nKELVRNIPSTACKS_23_8
