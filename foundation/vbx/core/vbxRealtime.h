#pragma once
// Whether the kernel is a real-time kernel: the first byte of
// "/sys/kernel/realtime" is '1'. Read once per process.

namespace kel::vbx {

bool IsRealTimeKernel();
inline bool IsRealtimeKernel() { return IsRealTimeKernel(); }

// The flag as read from one file: true only when its first byte is '1'
// (a missing or unreadable file gives false).
bool ReadRealTimeFlag(const char* path);

}  // namespace kel::vbx
