/*
 * Model numbers (device property 0x0012FFFA, the board's hardware id) that
 * change how the system-configuration expert treats a device, and the
 * maker's vendor identifiers. Usable from C and C++.
 */
#ifndef KELVORN_DEVICE_MODELS_H
#define KELVORN_DEVICE_MODELS_H

#include <stdint.h>

#ifdef __cplusplus
#define KELVORN_MODEL_CONST inline constexpr uint32_t
#else
#define KELVORN_MODEL_CONST static const uint32_t
#endif

/* Integrated devices: no hardware revision, no slot, a fixed model name. */
KELVORN_MODEL_CONST kelvornModelIntegratedA = 0x1201u;
KELVORN_MODEL_CONST kelvornModelIntegratedB = 0x1202u;
/* Devices that report their PCI Express links and take no firmware update. */
KELVORN_MODEL_CONST kelvornModelLinkReportingA = 31261u;
KELVORN_MODEL_CONST kelvornModelLinkReportingB = 31319u;
KELVORN_MODEL_CONST kelvornModelLinkReportingC = 31320u;
KELVORN_MODEL_CONST kelvornModelLinkReportingD = 31430u;
/* The device whose hardware revision is read from 0x0312FFFF. */
KELVORN_MODEL_CONST kelvornModelAlternateRevision = 31353u;

/* Vendor identifiers of the maker on the USB and the PCI bus. */
KELVORN_MODEL_CONST kelvornVendorIdUsb = 0x2F3Au;
KELVORN_MODEL_CONST kelvornVendorIdPci = 0x1D7Cu;

#endif
