/*
 * Stands in for an IP stack behind the server and remembers two things: the descriptors it was
 * told to close, in order, and how often it was initialised. Server threads write these records
 * while a test reads them, so one mutex guards both and the readers return copies. The other
 * operations hold no state: socket calls return -1, and lookups come back empty, zero or null.
 * They leave the status and output arguments untouched, so a caller learns of the failure from the
 * return value alone.
 */
#pragma once
// A stack that records what the server asks of it.
#include <mutex>
#include <vector>

#include "ipstack/ip/iIpStack.h"

namespace ipcservertest {

using namespace nKELVRNIPSTACK_23_8;

// Records closes and initialisations; every other operation fails as a
// stack without sockets would.
class tRecordingIpStack : public iIpStack {
public:
    // The copy lets a test inspect the list while the server goes on closing sockets.
    std::vector<int> Closed() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_closed;
    }
    int Initializations() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_initializations;
    }

    std::string GetProperty(uint32_t) override { return {}; }
    // Agrees with the empty list and the count of zero below: this stack has no interfaces.
    iNetIf* GetNetIf(uint32_t) override { return nullptr; }
    std::vector<iNetIf*> GetNetIfs() override { return {}; }
    uint32_t GetNumNetIfs() override { return 0; }
    // Ignores the configuration and counts each call, so a repeated initialisation shows as 2.
    void Initialize(const tIpStackConfig&) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_initializations;
    }
    void GetInfo(tIpStackInfo&) override {}
    int socket(int, int, int, kelerr::Status&) override { return -1; }
    // Succeeds for any number, although socket here hands none out. Duplicates are kept: closing 5
    // twice records 5, 5.
    int close(int s, kelerr::Status&) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed.push_back(s);
        return 0;
    }
    int bind(int, const qvsockaddr*, int, kelerr::Status&) override { return -1; }
    int accept(int, qvsockaddr*, int*, kelerr::Status&) override { return -1; }
    int connect(int, const qvsockaddr*, int, kelerr::Status&) override { return -1; }
    int listen(int, int, kelerr::Status&) override { return -1; }
    int recvfrom(int, void*, int, int, qvsockaddr*, int*, kelerr::Status&) override { return -1; }
    int sendto(int, const void*, int, int, const qvsockaddr*, int, kelerr::Status&) override { return -1; }
    int setsockopt(int, int, int, const void*, int, kelerr::Status&) override { return -1; }
    int getsockopt(int, int, int, void*, int*, kelerr::Status&) override { return -1; }
    int getsockname(int, qvsockaddr*, int*, kelerr::Status&) override { return -1; }
    int getpeername(int, qvsockaddr*, int*, kelerr::Status&) override { return -1; }
    int shutdown(int, int, kelerr::Status&) override { return -1; }
    int select(tDescriptorSet*, tDescriptorSet*, tDescriptorSet*, const qvtimeval*, kelerr::Status&) override {
        return -1;
    }
    int select_socket(int, SelectMode, const qvtimeval*, kelerr::Status&) override { return -1; }
    int recv_tcp_high_level(int, void*, int, int, int, int*, kelerr::Status&) override { return -1; }
    int sendto_high_level(int, const void*, int, const qvsockaddr*, int, int, int*, kelerr::Status&) override {
        return -1;
    }
    int recv_udp_high_level(int, void*, int, qvsockaddr*, int*, int, int*, kelerr::Status&) override { return -1; }
    // The result pointer stays as the caller passed it.
    int getaddrinfo(const char*, const char*, const qvaddrinfo*, std::unique_ptr<tAddrinfoCAdapter>&) override {
        return -1;
    }
    int getnameinfo(const qvsockaddr*, int, char*, int, char*, int, int, kelerr::Status&) override { return -1; }
    // The conventional error value of inet_addr, which is also the address 255.255.255.255.
    uint32_t inet_addr(const char*) override { return 0xFFFFFFFFu; }
    std::string inet_ntoa(uint32_t) override { return {}; }
    // Zero is the failure value of inet_aton, unlike the -1 of the socket calls.
    int inet_aton(const char*, uint32_t*) override { return 0; }
    // Null reports failure, as inet_ntop does; the caller's buffer is not written.
    const char* inet_ntop(int, const void*, char*, int, kelerr::Status&) override { return nullptr; }
    int inet_pton(int, const char*, void*, kelerr::Status&) override { return -1; }
    std::string GetType() override { return "recording"; }

private:
    // Guards both fields below.
    std::mutex m_mutex;
    std::vector<int> m_closed;
    int m_initializations = 0;
};

}  // namespace ipcservertest
