// Entry point the device-I/O seam loads by name.
#include "simulation/kerneldriver/SimBackend.h"

extern "C" __attribute__((visibility("default"))) nKELAPAL000::iDeviceIoBackend* kelsim_GetDeviceIoBackend() {
  return &kelsim::cSimBackend::Instance();
}
