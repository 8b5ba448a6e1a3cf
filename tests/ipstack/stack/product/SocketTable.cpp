/*
 * Drives one stack through a fixed series of UDP and then TCP calls and records each answer as a
 * row of result, status code and output text. A socket is opened and entered in the shared
 * tSocketList, and later steps look it up there by id, make one call with a fresh status and
 * append a row. The order matters, because steps build on each other: an echo is sent before it is
 * awaited and read, and the closes come last. A failing call does not stop the run but becomes a
 * row, so two stacks can be compared to the end.
 */
#include "SocketTable.h"

#include <arpa/inet.h>

#include <cstring>
#include <sstream>

#include "foundation/status/kelerrStatus.h"
#include "ipstack/socket/tSocketList.h"
#include "kelvrnipstack.h"

namespace sockettable {

using namespace nKELVRNIPSTACK_LIB_23_8;

namespace {

// The port goes in high byte first and the four address bytes follow it; port 7001 (0x1B59) gives
// 0x1B, 0x59. The remaining bytes stay zero.
qvsockaddr Address(const std::string& dotted, uint16_t port) {
    qvsockaddr address{};
    address.sa_family = 2;
    address.sa_data[0] = static_cast<char>(port >> 8);
    address.sa_data[1] = static_cast<char>(port & 0xFF);
    ::inet_pton(AF_INET, dotted.c_str(), &address.sa_data[2]);
    return address;
}

// Setting bit 0x100 gives every byte three digits, so leading zeros survive: 0x0A prints as "10a"
// and 0xEE as "1ee". The unsigned cast keeps bytes above 0x7F from being sign-extended.
std::string Hex(const void* data, size_t size) {
    std::ostringstream text;
    for (size_t i = 0; i < size; ++i) text << std::hex << (static_cast<const unsigned char*>(data)[i] | 0x100);
    return text.str();
}

// One object serves one run, since a second Run would add to the rows of the first.
class tTableRun {
public:
    tTableRun(tIpStackList::tStackRef& stack, const tAddresses& addresses) : m_stack(stack), m_addresses(addresses) {}

    std::vector<tRow> Run() {
        // UDP
        const int64_t udp = Socket("udp socket", 2);
        // Port 0 leaves the choice to the stack. The chosen port differs between runs, so the
        // getsockname row leaves it out.
        qvsockaddr own = Address(m_addresses.own, 0);
        Row("udp bind", Call(udp, [&](auto& s, auto& r, auto& st) { return s.bind(r, &own, 16, st); }));
        {
            // An 8-byte buffer: the address is cut, the length says 16.
            qvsockaddr bound{};
            // The fill shows which bytes the stack wrote: those beyond the 8-byte buffer, from
            // sa_data[6] on, print as "1ee" if it kept to the length.
            std::memset(&bound, 0xEE, sizeof bound);
            int length = 8;
            const tCallResult result = Call(udp, [&](auto& s, auto& r, auto& st) { return s.getsockname(r, &bound, &length, st); });
            Row("udp getsockname short", result, std::to_string(length) + " family " + std::to_string(bound.sa_family) +
                                                     " addr " + Named(&bound.sa_data[2]) + " tail " + Hex(&bound.sa_data[6], 8));
        }
        const qvsockaddr udpEcho = Address(m_addresses.peer, kUdpEchoPort);
        Row("udp sendto", Call(udp, [&](auto& s, auto& r, auto& st) { return s.sendto(r, "ping", 4, 0, &udpEcho, 16, st); }));
        const qvtimeval wait{5, 0};
        // Gives the echo up to five seconds to arrive before the next step reads it.
        Row("udp select readable", Call(udp, [&](auto& s, auto& r, auto& st) { return s.select(r, kSelectReadable, &wait, st); }));
        {
            // Zeroed and larger than the reply, so the received bytes can be read as a terminated
            // string.
            char data[64] = {};
            qvsockaddr from{};
            std::memset(&from, 0xEE, sizeof from);
            // Four bytes hold only the family and the port. The row prints eight, so a write past
            // the given length shows up where the 0xEE fill should be.
            int length = 4;
            const tCallResult result = Call(udp, [&](auto& s, auto& r, auto& st) {
                return s.recvfrom(r, data, sizeof data, 0, &from, &length, st);
            });
            Row("udp recvfrom short from", result, std::string(data) + " " + std::to_string(length) + " " + Hex(&from, 8));
        }
        // A zero timeout only polls; the single echo has been read by now, so nothing should be
        // waiting.
        const qvtimeval now{0, 0};
        Row("udp select quiet", Call(udp, [&](auto& s, auto& r, auto& st) { return s.select(r, kSelectReadable, &now, st); }));
        // A connected UDP socket learns of the closed port.
        const int64_t refused = Socket("udp socket 2", 2);
        const qvsockaddr closed = Address(m_addresses.peer, kClosedPort);
        Row("udp connect", Call(refused, [&](auto& s, auto& r, auto& st) { return s.connect(r, &closed, 16, st); }));
        // No address is needed after connect. The refusal comes back from the peer only after the
        // send, which is why the next step waits in select.
        Row("udp send to closed port", Call(refused, [&](auto& s, auto& r, auto& st) { return s.sendto(r, "x", 1, 0, nullptr, 0, st); }));
        Row("udp select error", Call(refused, [&](auto& s, auto& r, auto& st) { return s.select(r, kSelectReadable, &wait, st); }));
        {
            // Without waiting: a stack that never learns of the refusal does
            // not block the table.
            const int32_t on = 1;
            Row("udp nonblocking", Call(refused, [&](auto& s, auto& r, auto& st) {
                    return s.setsockopt(r, QV_SOL_SOCKET, QV_SO_NONBLOCK, &on, sizeof on, st);
                }));
            char data[8];
            Row("udp recv refused", Call(refused, [&](auto& s, auto& r, auto& st) {
                    return s.recvfrom(r, data, sizeof data, 0, nullptr, nullptr, st);
                }));
        }
        // The peer's address does not belong to this stack, and port 0 rules out a port clash as
        // the cause of the answer.
        const qvsockaddr foreign = Address(m_addresses.peer, 0);
        const int64_t unbound = Socket("udp socket 3", 2);
        Row("bind foreign address", Call(unbound, [&](auto& s, auto& r, auto& st) { return s.bind(r, &foreign, 16, st); }));

        // TCP
        const int64_t tcp = Socket("tcp socket", 1);
        const qvsockaddr tcpEcho = Address(m_addresses.peer, kTcpEchoPort);
        Row("tcp connect", Call(tcp, [&](auto& s, auto& r, auto& st) { return s.connect(r, &tcpEcho, 16, st); }));
        {
            qvsockaddr peer{};
            int length = sizeof peer;
            const tCallResult result = Call(tcp, [&](auto& s, auto& r, auto& st) { return s.getpeername(r, &peer, &length, st); });
            // The first four bytes are family and port, which may be shown here because the echo
            // port is fixed; the address is named, and the last eight bytes show the padding.
            Row("tcp getpeername", result,
                std::to_string(length) + " " + Hex(&peer, 4) + " " + Named(&peer.sa_data[2]) + " " + Hex(&peer.sa_data[6], 8));
        }
        Row("tcp send", Call(tcp, [&](auto& s, auto& r, auto& st) { return s.sendto(r, "hello tcp", 9, 0, nullptr, 0, st); }));
        {
            qvfd_set readSet{};
            readSet.fd_count = 2;
            // The idle socket is put first, so a stack must rewrite the set to answer "1 tcp"; one
            // that left the array alone would show "2 other".
            readSet.fd_array[0] = udp;  // nothing waiting there
            readSet.fd_array[1] = tcp;
            kelerr::Status status;
            const int result = m_stack->select(&readSet, nullptr, nullptr, &wait, status);
            Row("tcp select set", result, status.GetCode(),
                std::to_string(readSet.fd_count) + (readSet.fd_array[0] == tcp ? " tcp" : " other"));
        }
        {
            char data[64] = {};
            // API flag 2: wait for the whole message.
            const tCallResult result = Call(tcp, [&](auto& s, auto& r, auto& st) { return s.recvfrom(r, data, 9, 2, nullptr, nullptr, st); });
            Row("tcp recv", result, std::string(data));
        }
        // Ends only the sending direction. The echo can then see the end and close its side, which
        // the next recv reports.
        Row("tcp shutdown write", Call(tcp, [&](auto& s, auto& r, auto& st) { return s.shutdown(r, 1, st); }));
        {
            char data[16];
            Row("tcp recv end", Call(tcp, [&](auto& s, auto& r, auto& st) {
                    return s.recvfrom(r, data, sizeof data, 0, nullptr, nullptr, st);
                }));
        }
        const int64_t late = Socket("tcp socket 2", 1);
        Row("tcp connect refused", Call(late, [&](auto& s, auto& r, auto& st) { return s.connect(r, &closed, 16, st); }));
        {
            kelerr::Status status;
            // Called directly and not through Socket, so the refused entry never enters the list
            // and needs no close; its id is recorded as the result.
            tSocketRef refusedSocket = m_stack->socket(12345, 1, 0, status);
            Row("socket of an unknown domain", static_cast<int>(refusedSocket->socketId), status.GetCode(), "");
        }

        // Sockets whose connect or bind was refused are still open and need closing too. All five
        // rows are named "close", so FindRow gives only the first.
        for (int64_t id : {udp, refused, unbound, tcp, late}) {
            kelerr::Status status;
            auto socket = tSocketList::getInstance().getSocket(id);
            const int result = tSocketList::getInstance().closeSocket(m_stack, socket, status);
            Row("close", result, status.GetCode(), "");
        }
        return m_rows;
    }

private:
    struct tCallResult {
        int result;
        int32_t code;
    };

    // Four address bytes as "own", "peer" or hex.
    std::string Named(const void* bytes) const {
        for (const auto& [name, dotted] : {std::pair{"own", &m_addresses.own}, std::pair{"peer", &m_addresses.peer}}) {
            in_addr address{};
            if (::inet_pton(AF_INET, dotted->c_str(), &address) == 1 && std::memcmp(&address, bytes, 4) == 0) return name;
        }
        return Hex(bytes, 4);
    }

    // The entry is looked up anew for each call and let go on return, so no reference from an
    // earlier row is held when the sockets are closed.
    template <class Body>
    tCallResult Call(int64_t id, Body body) {
        kelerr::Status status;
        auto socket = tSocketList::getInstance().getSocket(id);
        const int result = body(*m_stack, socket, status);
        return {result, status.GetCode()};
    }
    int64_t Socket(const std::string& what, int type) {
        kelerr::Status status;
        tSocketRef socket = m_stack->socket(2, type, 0, status);
        tSocketList::getInstance().addSocket(socket);
        // Records 0 in place of the id, because ids depend on how many sockets were opened before
        // and would make equal stacks differ.
        Row(what, socket->socketId == -1 ? -1 : 0, status.GetCode(), "");
        return socket->socketId;
    }
    void Row(const std::string& what, tCallResult call, const std::string& out = "") {
        Row(what, call.result, call.code, out);
    }
    void Row(const std::string& what, int result, int32_t code, const std::string& out) {
        m_rows.push_back({what, result, code, out});
    }

    // Held by reference, so the caller's stack must outlive the run; the addresses are copied.
    tIpStackList::tStackRef& m_stack;
    const tAddresses m_addresses;
    std::vector<tRow> m_rows;
};

}  // namespace

// Gives one readable line per row, such as "udp sendto: result 4 code 0 out []".
std::ostream& operator<<(std::ostream& out, const tRow& row) {
    return out << row.what << ": result " << row.result << " code " << row.code << " out [" << row.out << "]";
}

std::vector<tRow> RunSocketTable(tIpStackList::tStackRef& stack, const tAddresses& addresses) {
    return tTableRun(stack, addresses).Run();
}

tRow FindRow(const std::vector<tRow>& rows, const std::string& what) {
    for (const tRow& row : rows)
        if (row.what == what) return row;
    // This row has result 0 and code 0, just like a success, so only its empty name tells that
    // nothing was found.
    return tRow{};
}

}  // namespace sockettable
