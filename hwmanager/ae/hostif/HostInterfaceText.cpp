#include "hwmanager/ae/hostif/HostInterfaceText.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "foundation/host/HostDescriptor.h"
#include "hwmanager/ae/accessor/cProxyStatusLink.h"
#include "kelvornStatus.h"

namespace kelvrnhm_ae_1_0 {

namespace {

void HostTextInternalError(cEnsStatus& status, uint32_t line) {
  status.SetInternalError(kAeComponent, kFileIdHostInterface, line);
}

// Interface request for `name`, the name always terminated.
struct ifreq HostInterfaceRequest(const char* name) {
  struct ifreq request {};
  std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
  request.ifr_name[IFNAMSIZ - 1] = '\0';
  return request;
}

bool CarriesMac(int socketFd, const char* name, const uint8_t (&mac)[6]) {
  struct ifreq request = HostInterfaceRequest(name);
  if (::ioctl(socketFd, SIOCGIFHWADDR, &request) != 0) return false;
  return std::memcmp(request.ifr_hwaddr.sa_data, mac, sizeof mac) == 0;
}

// The usable IPv4 address of an entry (not 0.0.0.0 nor 127.0.0.1) as text.
bool UsableIpV4Text(const struct ifaddrs& entry, char (&text)[kHostTextSize]) {
  if (entry.ifa_addr == nullptr || entry.ifa_addr->sa_family != AF_INET) return false;
  const auto* address = reinterpret_cast<const struct sockaddr_in*>(entry.ifa_addr);
  const uint32_t value = ntohl(address->sin_addr.s_addr);
  if (value == 0 || value == INADDR_LOOPBACK) return false;
  return ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr;
}

// The name the kernel gives the entry's index (the entry's own name may be
// an alias label).
bool KernelInterfaceName(int socketFd, const char* name, char (&text)[kHostTextSize], cEnsStatus& status) {
  struct ifreq request = HostInterfaceRequest(name);
  if (::ioctl(socketFd, SIOCGIFINDEX, &request) != 0) {
    HostTextInternalError(status, __LINE__);
    return false;
  }
  if (::ioctl(socketFd, SIOCGIFNAME, &request) != 0) {
    HostTextInternalError(status, __LINE__);
    return false;
  }
  static_assert(sizeof request.ifr_name <= kHostTextSize);
  std::memcpy(text, request.ifr_name, sizeof request.ifr_name);
  text[sizeof request.ifr_name - 1] = '\0';
  return true;
}

}  // namespace

void CopyTextToBuffer(const char* text, void* buffer, uint32_t bufferSize, uint32_t reportedSize,
                      cEnsStatus& status) {
  const size_t length = std::strlen(text);
  if (length + 1 > reportedSize) {
    HostTextInternalError(status, __LINE__);
    return;
  }
  if (buffer == nullptr || bufferSize < reportedSize) {
    status.SetError(kAeComponent, kFileIdHostInterface, __LINE__, kelvornErrBufferTooSmall);
    return;
  }
  std::memcpy(buffer, text, length + 1);
}

void LookUpHostInterfaceText(const uint8_t (&mac)[6], uint32_t selector, void* buffer, uint32_t bufferSize,
                             uint32_t* returned, cEnsStatus& status) {
  if (returned != nullptr) *returned = kHostTextSize;
  if (buffer == nullptr || status.IsFatal()) return;
  char address[kHostTextSize] = "0.0.0.0";
  char name[kHostTextSize] = "";
  const int socketFd = KeepAboveStandardDescriptors(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (socketFd < 0) {
    HostTextInternalError(status, __LINE__);
    return;
  }
  struct ifaddrs* list = nullptr;
  int listed = 0;
  {
    const tStandardDescriptorsHeld held;
    listed = ::getifaddrs(&list);
  }
  if (listed != 0) {
    HostTextInternalError(status, __LINE__);
    list = nullptr;
  }
  for (const struct ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_name == nullptr || entry->ifa_addr == nullptr) continue;
    if (!CarriesMac(socketFd, entry->ifa_name, mac)) continue;
    if (selector == kHostSelectorIpV4) {
      if (UsableIpV4Text(*entry, address)) break;
      continue;
    }
    KernelInterfaceName(socketFd, entry->ifa_name, name, status);
    break;
  }
  if (list != nullptr) ::freeifaddrs(list);
  ::close(socketFd);
  if (bufferSize < kHostTextSize) {
    status.SetError(kAeComponent, kFileIdHostInterface, __LINE__, kelvornErrBufferTooSmall);
    return;
  }
  const char* text = selector == kHostSelectorIpV4 ? address : selector == kHostSelectorName ? name : "";
  CopyTextToBuffer(text, buffer, bufferSize, kHostTextSize, status);
}

}  // namespace kelvrnhm_ae_1_0
