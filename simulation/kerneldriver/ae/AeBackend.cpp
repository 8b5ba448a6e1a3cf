/*
 * Hands out descriptors for simulated Ethernet boards and carries device calls from a descriptor
 * to the board behind it. Open maps a path to a node that its descriptors share, and Ioctl checks
 * the argument record against the request's shape before a short-lived cAeBoard answers. The mutex
 * covers the maps and the counter but not the request, so a read that waits does not keep others
 * from opening or closing.
 */
#include "simulation/kerneldriver/ae/AeBackend.h"

#include <cerrno>
#include <cstring>

#include "hwmanager/ae/proxy/tAeRequestRecords.h"
#include "hwmanager/core/apal/tIoctlArgument.h"

namespace kelsim::ae {

int cAeBackend::Open(const std::string& realPath) {
  std::lock_guard lock(m_mutex);
  std::shared_ptr<cAeNode> node = m_mapped[realPath].lock();
  // The weak reference does not keep a node alive by itself; a node that is no longer linked is
  // replaced by a fresh open.
  if (!node || !node->Linked()) {
    node = cAeNode::Open(realPath);
    if (!node) return -1;
    m_mapped[realPath] = node;
  }
  if (m_next >= kDescriptorBit) {
    errno = EMFILE;
    return -1;
  }
  const int fd = kDescriptorBit | m_next++;
  m_open[fd] = node;
  return fd;
}

int cAeBackend::Close(int fd) {
  std::lock_guard lock(m_mutex);
  if (m_open.erase(fd) == 0) {
    errno = EBADF;
    return -1;
  }
  return 0;
}

std::shared_ptr<cAeNode> cAeBackend::Node(int fd) {
  std::lock_guard lock(m_mutex);
  auto it = m_open.find(fd);
  return it == m_open.end() ? nullptr : it->second;
}

int cAeBackend::Ioctl(int fd, unsigned long request, void* arg) {
  // This reference keeps the node alive if another thread closes the descriptor during the
  // request.
  std::shared_ptr<cAeNode> node = Node(fd);
  if (!node) {
    errno = EBADF;
    return -1;
  }
  if (arg == nullptr) {
    errno = EFAULT;
    return -1;
  }
  nKELAPAL000::tIoctlArgument a{};
  std::memcpy(&a, arg, sizeof a);
  const auto* shape = kelvrnhm_ae_1_0::requests::FindRequestShape(static_cast<uint32_t>(request));
  if (shape == nullptr) {
    errno = ENOTTY;
    return -1;
  }
  if (a.inputSize != shape->inputSize || a.outputSize != shape->outputSize) {
    errno = EINVAL;
    return -1;
  }
  if (a.inputAddress == 0 || a.outputAddress == 0) {
    errno = EFAULT;
    return -1;
  }
  alignas(8) uint8_t input[64];
  alignas(8) uint8_t output[64];
  std::memcpy(input, reinterpret_cast<const void*>(static_cast<uintptr_t>(a.inputAddress)), a.inputSize);
  cAeBoard board(*node, m_wire);
  const int failure = board.Request(static_cast<uint32_t>(request), input, a.inputSize, output, a.outputSize);
  if (failure != 0) {
    errno = failure;
    return -1;
  }
  // Reaching this point means only that the board answered; an error of the request itself sits in
  // the status inside the output.
  std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(a.outputAddress)), output, a.outputSize);
  const uint32_t returned = a.outputSize;
  std::memcpy(static_cast<uint8_t*>(arg) + offsetof(nKELAPAL000::tIoctlArgument, bytesReturned), &returned,
              sizeof returned);
  return 0;
}

}  // namespace kelsim::ae
