/* Property ids of the automotive-Ethernet boards' driver that have no public
 * name elsewhere: read through a data object (queue values) or a port of the
 * board (the rest). */
#ifndef KELVRNAE_DRIVER_H
#define KELVRNAE_DRIVER_H

#include <stdint.h>

#ifdef __cplusplus
#define KELVRNAE_PROP_CONST inline constexpr uint32_t
#else
#define KELVRNAE_PROP_CONST static const uint32_t
#endif

/* Port: the port's MAC address as text "XX:XX:XX:XX:XX:XX" (18 bytes with the NUL). */
KELVRNAE_PROP_CONST kelvrnaeProp_PortMacText = 0x0313FE01u;
/* Port: the link speed in bit/s (8 bytes); frames leave the port at this rate. */
KELVRNAE_PROP_CONST kelvrnaeProp_PortSpeed = 0x0813FE02u;
/* Port: raw counters, six 8-byte values: frames received, bytes received,
 * frames transmitted, bytes transmitted, frames dropped on receive and on transmit. */
KELVRNAE_PROP_CONST kelvrnaeProp_PortCounters = 0x0A13FE03u;
/* Data object: frames waiting in the driver's queue (4 bytes). */
KELVRNAE_PROP_CONST kelvrnaeProp_QueueFrames = 0x0010FE04u;
/* Data object: bytes held by the driver's queue (4 bytes). */
KELVRNAE_PROP_CONST kelvrnaeProp_QueueBytes = 0x0010FE05u;
/* Data object: raw counters, four 8-byte values: frames queued, dropped
 * because the queue was full, refused by the filter program, handed out. */
KELVRNAE_PROP_CONST kelvrnaeProp_QueueCounters = 0x0A10FE06u;

#endif
