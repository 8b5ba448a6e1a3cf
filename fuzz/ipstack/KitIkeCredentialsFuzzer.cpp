// IKE credentials into the kit, as the stack process reads them from its
// three files: the input is the CA certificate, the own certificate and the
// encrypted key, separated by NUL bytes (pass phrase "qzwxec").
#include <cstdint>
#include <cstring>
#include <string>

#include "simulation/fusionkit/KitIpsecRecord.h"
#include "simulation/fusionkit/fusionkit.h"

extern "C" const char kelsdbg_componentName[] = "kelvrntcpip";

namespace {

int CompleteAtOnce(fns_packet* packet) { return fnsNetDevTxComplete(packet->pkt_device); }

bool MakeDevice() {
  if (fnsInitStackV4() != 0) return false;
  fns_netdev_desc d{};
  std::strcpy(d.nd_name, "ike0");
  d.nd_link_routine = en_scomm;
  d.nd_transmit = CompleteAtOnce;
  int err = 0;
  return fnsNetDevCreate(&d, &err) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = MakeDevice();
  if (!ready) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t first = input.find('\0');
  const size_t second = first == std::string::npos ? std::string::npos : input.find('\0', first + 1);
  if (second == std::string::npos) return 0;
  const std::string ca = input.substr(0, first);
  const std::string cert = input.substr(first + 1, second - first - 1);
  const std::string key = input.substr(second + 1);
  fns_ike_credentials c{};
  c.ike_ca_cert = reinterpret_cast<const uint8_t*>(ca.data());
  c.ike_ca_cert_length = static_cast<uint32_t>(ca.size());
  c.ike_cert = reinterpret_cast<const uint8_t*>(cert.data());
  c.ike_cert_length = static_cast<uint32_t>(cert.size());
  c.ike_key = reinterpret_cast<const uint8_t*>(key.data());
  c.ike_key_length = static_cast<uint32_t>(key.size());
  c.ike_pass_phrase = "qzwxec";
  char buffer[256] = {};
  if (fnsIkeWithX509Initialize("ike0", 0, buffer, sizeof(buffer), 0, 2, "kit.example.test.", 17, &c) == 0) {
    fusionkit::StopIke();
  }
  return 0;
}
