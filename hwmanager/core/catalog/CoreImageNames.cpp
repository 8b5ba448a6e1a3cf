/*
 * Defines the two image-name tables, in which an entry's position is its index.
 */
#include "hwmanager/core/catalog/CoreImageNames.h"

namespace kelvrnhm {

// Too many names for the declared size fail to compile, but too few leave null pointers at the
// end.
const char* const kFirmwareImages[kFirmwareImageCount] = {
    "vornPciCanFirmware.enb",      "vornPciLinFirmware.enb",      "vornFlexRayFirmware.enb",
    "vornQSeriesCanFirmware.enb",  "vornQSeriesLinFirmware.enb",  "vornH707CanFirmware.enb",
    "vornH707LinFirmware.enb",     "vornPxie8512CanFirmware.enb", "vornPxie8512LinFirmware.enb",
    "vornUsbMk1CanFirmware.enb",   "vornUsbMk1LinFirmware.enb",
};

// Empty entries hold their places: removing the one at index 2 would shift `ensLin2PortsFpga.enb`
// from 3 to 2.
const char* const kFpgaImages[kFpgaImageCount] = {
    "ensCan1PortFpga.enb",        "ensCan2PortsFpga.enb",       "",
    "ensLin2PortsFpga.enb",       "",                           "ensFlexray2PortsFpga.enb",
    "ensCanQSeries1PortFpga.enb", "ensLinQSeries1PortFpga.enb", "ens9880_2PortFpga.enb",
    "ens9880_1PortFpga.enb",      "",                           "ensPxie8512_2PortFpga.enb",
    "ensPxie8512_6PortFpga.enb",  "ensUsbFpga.enb",             "ensPcie8512_2PortFpga.enb",
    "ensPcie8512_4PortFpga.enb",
};

}  // namespace kelvrnhm
