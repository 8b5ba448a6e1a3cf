/*
 * Product status codes of the driver libraries, defined once for the whole
 * system. A status is a signed 32-bit value: 0 success, negative error,
 * positive warning. Product codes belong to the family 0x3FF63000
 * (mask 0x7FFFFC00); an error is the warning value with bit 31 set.
 *
 * Usable from C and C++.
 */
#ifndef KELVORN_STATUS_H
#define KELVORN_STATUS_H

#include <stdint.h>

#ifdef __cplusplus
#define KELVORN_STATUS_CONST inline constexpr int32_t
#else
#define KELVORN_STATUS_CONST static const int32_t
#endif

/* The product code family. */
KELVORN_STATUS_CONST kelvornStatusFamily = 0x3FF63000;
KELVORN_STATUS_CONST kelvornStatusFamilyMask = 0x7FFFFC00;

KELVORN_STATUS_CONST kelvornSuccess = 0;
/* Internal error recorded by the status word (kind "Internal"). */
KELVORN_STATUS_CONST kelvornInternalErrorCode = 1;

/* ---- General codes ---------------------------------------------------- */
KELVORN_STATUS_CONST kelvornErrInternal = (int32_t)0xBFF63001; /* an internal failure (an unexpected SQL result or system error); the error log in the product's log folder records where it happened */
KELVORN_STATUS_CONST kelvornErrOutOfMemory = (int32_t)0xBFF63010; /* not enough memory for the call; close sessions or databases that are no longer needed and try again */
KELVORN_STATUS_CONST kelvornErrNullPointer = (int32_t)0xBFF63015;     /* a required name, path, pointer or buffer is missing, or the time-out of a waveform read is not a number */
KELVORN_STATUS_CONST kelvornErrInvalidReference = (int32_t)0xBFF63020; /* the reference names no open session, system, device or interface (it was closed, or never returned by this process) */
KELVORN_STATUS_CONST kelvornErrValueOutOfRange32 = (int32_t)0xBFF63072; /* a 64-bit value does not fit 32 bits */
KELVORN_STATUS_CONST kelvornErrFileOpen = (int32_t)0xBFF63081;        /* a file cannot be opened, created or examined, or it breaks a rule of its format */
KELVORN_STATUS_CONST kelvornErrUnsupportedVersion = (int32_t)0xBFF63165; /* unsupported version of a file format */
KELVORN_STATUS_CONST kelvornErrPropertyNotServed = (int32_t)0xBFF6308D; /* the property is not offered for this kind of object; check the property id against the object's class */
KELVORN_STATUS_CONST kelvornErrBufferTooSmall = (int32_t)0xBFF6308E; /* the buffer given is smaller than the value; ask the size first (qvGetPropertySize or the size query of the call) and pass a buffer that large */
KELVORN_STATUS_CONST kelvornErrInvalidMode = (int32_t)0xBFF63098; /* the mode is not offered here: a session mode this interface does not take, or a request the object cannot serve in its present state (started or stopped) */
KELVORN_STATUS_CONST kelvornErrBadArgument = (int32_t)0xBFF630C0;     /* a bad or missing argument: a value out of its range (an identifier, index, size, count, time or name the call or the bus does not take); the call's description gives the ranges */
KELVORN_STATUS_CONST kelvornErrDiskFull = (int32_t)0xBFF63270;        /* no space left on the device (or the disk quota is used up); the previous file content is kept */
KELVORN_STATUS_CONST kelvornErrPermissionDenied = (int32_t)0xBFF63271; /* the system refused access to a file or folder */
KELVORN_STATUS_CONST kelvornErrUntrustedFile = (int32_t)0xBFF63272;    /* a file or folder in a shared place is a link, belongs to another user or is writable by others */
KELVORN_STATUS_CONST kelvornErrNotRegularFile = (int32_t)0xBFF63273;   /* the named file is a folder, device, pipe or socket, not a regular file */
KELVORN_STATUS_CONST kelvornErrBitRateNotSupported = (int32_t)0xBFF63275; /* the port's controller cannot run at this bit rate (CAN 5000 to 1000000 bit/s, a CAN FD data phase up to 8000000, LIN 1000 to 20000, FlexRay 2500000, 5000000 or 10000000) */
KELVORN_STATUS_CONST kelvornErrDeviceAccessDenied = (int32_t)0xBFF63276; /* access to the device was denied: this user may not open its device node under /dev/kel (the node's owner, group and mode decide; ask for membership in its group) */
/* A FlexRay cluster no controller can run; each names the cluster property
 * (or FIBEX element) at fault. */
KELVORN_STATUS_CONST kelvornErrFlexRayChannels = (int32_t)0xBFF63277; /* the FlexRay cluster's channels (qvPropClst_FlexRayChannels) are not 1 (A), 2 (B) or 3 (A and B) */
KELVORN_STATUS_CONST kelvornErrFlexRayCycle = (int32_t)0xBFF63278; /* the FlexRay cluster's cycle length (qvPropClst_FlexRayCycle) is not 10 to 16000 microseconds */
KELVORN_STATUS_CONST kelvornErrFlexRayMacroPerCycle = (int32_t)0xBFF63279; /* the FlexRay cluster's macroticks per cycle (qvPropClst_FlexRayMacroPerCycle) are not 10 to 16000 */
KELVORN_STATUS_CONST kelvornErrFlexRayNumStatSlt = (int32_t)0xBFF6327A; /* the FlexRay cluster's number of static slots (qvPropClst_FlexRayNumStatSlt) is not 2 to 1023 */
KELVORN_STATUS_CONST kelvornErrFlexRayStatSlot = (int32_t)0xBFF6327B; /* the FlexRay cluster's static slot (qvPropClst_FlexRayStatSlot) is not 4 to 661 macroticks long */
KELVORN_STATUS_CONST kelvornErrFlexRayPayldLenSt = (int32_t)0xBFF6327C; /* the FlexRay cluster's static payload length (qvPropClst_FlexRayPayldLenSt) is above 254 bytes */
KELVORN_STATUS_CONST kelvornErrFlexRayPayldLenDynMax = (int32_t)0xBFF6327D; /* the FlexRay cluster's longest dynamic payload (qvPropClst_FlexRayPayldLenDynMax, or its longest dynamic frame) is above 254 bytes */
KELVORN_STATUS_CONST kelvornErrFlexRayStaticSegment = (int32_t)0xBFF6327E; /* the FlexRay cluster's static segment (qvPropClst_FlexRayNumStatSlt times qvPropClst_FlexRayStatSlot) is longer than its cycle (qvPropClst_FlexRayMacroPerCycle) */
KELVORN_STATUS_CONST kelvornErrFlexRayMinislot = (int32_t)0xBFF6327F; /* the FlexRay cluster has minislots (qvPropClst_FlexRayNumMinislt) shorter than 2 macroticks (qvPropClst_FlexRayMinislot) */
KELVORN_STATUS_CONST kelvornErrFlexRayDynamicSegment = (int32_t)0xBFF63280; /* the FlexRay cluster's dynamic segment (qvPropClst_FlexRayNumMinislt times qvPropClst_FlexRayMinislot, after the static segment) ends after its cycle (qvPropClst_FlexRayMacroPerCycle) */
KELVORN_STATUS_CONST kelvornErrFlexRayNumMinislt = (int32_t)0xBFF63281; /* the FlexRay cluster's static slots and minislots (qvPropClst_FlexRayNumStatSlt plus qvPropClst_FlexRayNumMinislt) are more than 2047 */
KELVORN_STATUS_CONST kelvornErrFlexRayNumCycles = (int32_t)0xBFF63282; /* the FlexRay cluster's number of cycles (NUMBER-OF-CYCLES of its FIBEX file) is not 64 */
KELVORN_STATUS_CONST kelvornErrFlexRayMacrotick = (int32_t)0xBFF63283; /* the FlexRay cluster's macrotick (MACROTICK of its FIBEX file) is not its cycle length over its macroticks per cycle (qvPropClst_FlexRayCycle, qvPropClst_FlexRayMacroPerCycle) */
KELVORN_STATUS_CONST kelvornErrFlexRayStaticFrame = (int32_t)0xBFF63284; /* the FlexRay cluster's static slot (qvPropClst_FlexRayStatSlot) cannot carry a frame of its static payload length (qvPropClst_FlexRayPayldLenSt) at its bit rate: from the action point (qvPropClst_FlexRayActPtOff), the frame's bits (qvPropClst_FlexRayTSSTx, 83, 10 per payload byte) and the 11-bit channel idle delimiter must end within the slot */
KELVORN_STATUS_CONST kelvornErrFlexRaySymWin = (int32_t)0xBFF63285; /* the FlexRay cluster's symbol window (qvPropClst_FlexRaySymWin, after the dynamic segment) ends after its cycle (qvPropClst_FlexRayMacroPerCycle) */
KELVORN_STATUS_CONST kelvornErrFlexRayNIT = (int32_t)0xBFF63286; /* the FlexRay cluster's network idle time (qvPropClst_FlexRayNIT) is below 2 macroticks or not what its cycle (qvPropClst_FlexRayMacroPerCycle) leaves after the static and dynamic segments and the symbol window: the four must add up to the cycle */

/* ---- Remote API client (libkelvornc) ---------------------------------- */
KELVORN_STATUS_CONST kelvornErrRemoteCall = (int32_t)0xBFF63100;    /* the remote call failed: the remote system has no such session, or its server refused or broke the connection; check the address and that the server runs */
KELVORN_STATUS_CONST kelvornErrRemoteVersion = (int32_t)0xBFF63227; /* the remote server is not version 23.8 */

/* ---- Database library ------------------------------------------------- */
KELVORN_STATUS_CONST kelvornErrAliasPathInUse = (int32_t)0xBFF63103; /* another alias already names this file path; remove that alias first or use it */
KELVORN_STATUS_CONST kelvornErrAliasFileOpen = (int32_t)0xBFF63104; /* a settings or alias file cannot be opened or read: is its folder, the product data folder /var/lib/kel-vorn, missing? */
KELVORN_STATUS_CONST kelvornErrAliasFileDamaged = (int32_t)0xBFF63274; /* the alias file cannot be read whole; it is left unchanged */
KELVORN_STATUS_CONST kelvornErrDbCanIdOutOfRange = (int32_t)0xBFF63123; /* a frame's CAN identifier is too large (above 0x7FF for a standard, 0x1FFFFFFF for an extended identifier) */
KELVORN_STATUS_CONST kelvornErrDbTooManyOpen = (int32_t)0xBFF63130; /* 63 databases are open already; close one before opening another */
KELVORN_STATUS_CONST kelvornErrDbNotOpen = (int32_t)0xBFF63131; /* the database reference is not valid: the database was closed or never opened */
KELVORN_STATUS_CONST kelvornWarnDbNotOpen = 0x3FF63131; /* the database was not open when it was closed */
KELVORN_STATUS_CONST kelvornErrDbSaveFile = (int32_t)0xBFF63132;          /* the saved file cannot be created or put in place; an existing file is kept */
KELVORN_STATUS_CONST kelvornWarnDbLayoutNotPlain = 0x3FF63132; /* the frame's signals are listed PDU by PDU: the frame carries several PDUs or a PDU away from its start */
KELVORN_STATUS_CONST kelvornWarnDbMuxTooWide = 0x3FF63133; /* the signal's multiplexer is wider than 16 bits; sessions may not use its values */
KELVORN_STATUS_CONST kelvornErrDbClusterNotUnique = (int32_t)0xBFF63133; /* a cluster of this name exists already in the database; cluster names are unique */
KELVORN_STATUS_CONST kelvornErrDbFrameNotUnique = (int32_t)0xBFF63134; /* a frame of this name exists already in the cluster; frames, PDUs, ECUs and LIN schedules of a cluster share one set of names */
KELVORN_STATUS_CONST kelvornErrDbSignalNotUnique = (int32_t)0xBFF63135; /* a signal of this name exists already in the PDU; signal names are unique within a PDU */
KELVORN_STATUS_CONST kelvornErrDbEcuNotUnique = (int32_t)0xBFF63136; /* an ECU of this name exists already in the cluster; frames, PDUs, ECUs and LIN schedules of a cluster share one set of names */
KELVORN_STATUS_CONST kelvornErrDbSubframeNotUnique = (int32_t)0xBFF63137; /* a subframe of this name exists already in the PDU */
KELVORN_STATUS_CONST kelvornErrDbWrongProtocol = (int32_t)0xBFF63138; /* the property belongs to another protocol than the frame's cluster (for example a FlexRay channel assignment on a CAN frame) */
KELVORN_STATUS_CONST kelvornErrDbWrongParentClass = (int32_t)0xBFF63139; /* an object of this class cannot be created under that parent (for example a cluster under a cluster) */
KELVORN_STATUS_CONST kelvornErrDbValueUndefined = (int32_t)0xBFF6313B; /* a value the call needs is not defined in the database (NULL in the cache file); dbaGetLastUndefinedReqPropID names the property to set */
KELVORN_STATUS_CONST kelvornErrDbInvalidName = (int32_t)0xBFF6313D; /* the name is not valid: an object name starts with a letter or underscore and holds only letters, digits and underscores (at most 128); a name saved to a DBC file holds no blank, quote or DBC separator */
KELVORN_STATUS_CONST kelvornErrDbUnknownFileType = (int32_t)0xBFF6313E; /* the file type is not known or not usable here: a database file ends in .dbc, .kcd, .ldf, .xml (FIBEX) or .arxml, a name without extension must be a defined alias, and a cache file (.db) cannot be converted */
KELVORN_STATUS_CONST kelvornErrDbRowNotFound = (int32_t)0xBFF6313F; /* the object is not in the database (no such name, or it was deleted) */
KELVORN_STATUS_CONST kelvornErrDbCannotDelete = (int32_t)0xBFF63140;      /* a cache file or target cannot be deleted */
KELVORN_STATUS_CONST kelvornErrDbPropertyReadOnly = (int32_t)0xBFF63141;   /* property read-only (also the session's CAN I/O mode, which comes from the database, and what a session reports of itself: its mode, list, protocol, counts and largest payload length) */
KELVORN_STATUS_CONST kelvornErrDbProtocolUndefined = (int32_t)0xBFF63146; /* the cluster's protocol is not defined, or is not CAN, FlexRay or LIN for this property */
KELVORN_STATUS_CONST kelvornErrDbNotCacheFile = (int32_t)0xBFF63147; /* the file is not a database cache file of this version (its signature row is missing or of another version); delete it to have it rebuilt */
KELVORN_STATUS_CONST kelvornErrDbSignalOutsidePayload = (int32_t)0xBFF63148; /* a signal lies partly or wholly outside its frame's or PDU's payload */
KELVORN_STATUS_CONST kelvornErrDbSignalOverlap = (int32_t)0xBFF63149; /* two signals of the frame or PDU overlap (for the same multiplexer value) */
KELVORN_STATUS_CONST kelvornErrDbPayloadLength = (int32_t)0xBFF6314B; /* the payload length is not allowed for the frame (too long for the protocol, or not a CAN FD length) */
KELVORN_STATUS_CONST kelvornErrDbNameInvalid = (int32_t)0xBFF6314E; /* the database name is missing, empty or too long */
KELVORN_STATUS_CONST kelvornErrDbObjectLocked = (int32_t)0xBFF6314F; /* the object is in use by an open session and cannot be changed or deleted; close the session first */
KELVORN_STATUS_CONST kelvornErrAliasUnknown = (int32_t)0xBFF63150; /* no database alias has this name; add it with dbaAliasAdd64 or open the file by its path */
KELVORN_STATUS_CONST kelvornErrDbFlexRayChannel = (int32_t)0xBFF63151; /* a FlexRay frame uses a channel its cluster does not have */
KELVORN_STATUS_CONST kelvornErrDbFlexRayDynamicBothChannels = (int32_t)0xBFF63152; /* a FlexRay frame in the dynamic segment is assigned to both channels; assign it to channel A or B */
KELVORN_STATUS_CONST kelvornErrDbBusy = (int32_t)0xBFF63153; /* the database cache file is busy (locked by another connection); try again */
KELVORN_STATUS_CONST kelvornErrDbFrameOrPduNameNotUnique = (int32_t)0xBFF63154; /* the name matches frames or PDUs of several clusters (or a PDU in several frames); qualify it with its cluster */
KELVORN_STATUS_CONST kelvornErrDbSignalNameNotUnique = (int32_t)0xBFF63155; /* the signal name matches several signals; qualify it with its frame or PDU */
KELVORN_STATUS_CONST kelvornErrDbEcuNameNotUnique = (int32_t)0xBFF63156; /* the ECU name matches ECUs of several clusters; qualify it with its cluster */
KELVORN_STATUS_CONST kelvornErrDbSubframeNameNotUnique = (int32_t)0xBFF63157; /* the subframe name matches several subframes; qualify it with its frame or PDU */
KELVORN_STATUS_CONST kelvornErrDbScheduleNameNotUnique = (int32_t)0xBFF63158; /* the LIN schedule name matches schedules of several clusters; qualify it with its cluster */
KELVORN_STATUS_CONST kelvornErrDbScheduleNotUnique = (int32_t)0xBFF63159; /* a LIN schedule of this name exists already in the cluster; frames, PDUs, ECUs and LIN schedules of a cluster share one set of names */
KELVORN_STATUS_CONST kelvornErrDbMuxNotAllowed = (int32_t)0xBFF6315A; /* a multiplexed signal or subframe is not allowed on this cluster's protocol (FlexRay or LIN) */
KELVORN_STATUS_CONST kelvornErrDbNoLinMaster = (int32_t)0xBFF6315C; /* the LIN cluster has no master ECU; mark one of its ECUs as master */
KELVORN_STATUS_CONST kelvornErrDbScheduleEntryNotUnique = (int32_t)0xBFF63174; /* the LIN schedule entry name is not unique (it matches several entries, or no free entry name was found) */
KELVORN_STATUS_CONST kelvornErrDbScheduleEntryNameRepeated = (int32_t)0xBFF63175; /* the LIN schedule has an entry of this name already */
KELVORN_STATUS_CONST kelvornErrDbFrameIdUndefined = (int32_t)0xBFF63176; /* the frame has no identifier (or, on FlexRay, no slot); set it before the frame is used */
KELVORN_STATUS_CONST kelvornErrDbPayloadLenUndefined = (int32_t)0xBFF63177; /* the frame's payload length is not defined; set it before the frame is used */
KELVORN_STATUS_CONST kelvornErrDbBitLenUndefined = (int32_t)0xBFF63179; /* the signal's bit length is not defined; set it before the signal is used */
KELVORN_STATUS_CONST kelvornErrDbDataTypeUndefined = (int32_t)0xBFF6317B; /* the signal's data type is not defined; set it before the signal is used */
KELVORN_STATUS_CONST kelvornErrDbMuxValueUndefined = (int32_t)0xBFF6317C; /* the multiplexer value of the signal's subframe is not defined; set it before the signal is used */
KELVORN_STATUS_CONST kelvornErrDbFrameHasSeveralPdus = (int32_t)0xBFF63181; /* the frame carries more or fewer than one PDU, or the PDU sits in several frames, so the frame the call needs is not one */
KELVORN_STATUS_CONST kelvornErrDbPduNotUnique = (int32_t)0xBFF63182; /* a PDU of this name exists already in the cluster; frames, PDUs, ECUs and LIN schedules of a cluster share one set of names */
KELVORN_STATUS_CONST kelvornErrDbNeedsPduLayout = (int32_t)0xBFF63184; /* the frame carries several PDUs or a PDU away from its start, which only a FlexRay cluster can use */
KELVORN_STATUS_CONST kelvornErrDbSaveNeedsCluster = (int32_t)0xBFF63202; /* a DBC or LDF file holds one cluster: save it from a cluster reference, not a database */
KELVORN_STATUS_CONST kelvornErrDbLinConversion = (int32_t)0xBFF63207; /* the LIN cluster cannot be converted to or from LDF */
KELVORN_STATUS_CONST kelvornErrDbLayoutRule1000 = (int32_t)0xBFF63228; /* the CAN FD frame's I/O mode goes beyond its cluster's (non-ISO CAN FD); use the cluster's mode or a lower one */
KELVORN_STATUS_CONST kelvornErrAliasNameRule = (int32_t)0xBFF6322C; /* the alias name is not allowed: it must start with a letter, digit, hyphen or underscore, must not end with a space, and must hold no angle bracket and none of * / : ? \ | , . */
KELVORN_STATUS_CONST kelvornErrAliasPathRule = (int32_t)0xBFF6322D; /* the alias file path is not allowed: it must start with a slash, letter, digit, backslash or underscore and hold no comma */
KELVORN_STATUS_CONST kelvornErrNotSupported = (int32_t)0xBFF6323B; /* the operation or value is not supported by this object, session or build (for example a property without a size, or an IP address mode this stack lacks) */
KELVORN_STATUS_CONST kelvornErrDbLocaleSetting = (int32_t)0xBFF63266; /* the environment variable KELVORN_USE_SYSTEM_LOCALE must be 0 or 1 */
KELVORN_STATUS_CONST kelvornWarnDbImportReported = 0x3FF63086; /* the database was imported with warnings, reported once when it was imported */
KELVORN_STATUS_CONST kelvornWarnDbImport = 0x3FF63087; /* the database was imported with warnings: some of its content was left out or changed */
KELVORN_STATUS_CONST kelvornWarnDbTextNotConverted = 0x3FF63267;          /* text read with '?' for characters the caller's locale encoding cannot hold */
KELVORN_STATUS_CONST kelvornWarnDbImportProductFile = 0x3FF63085; /* the database file this product wrote was imported with warnings */
/* ---- Hardware-configuration store ------------------------------------ */
KELVORN_STATUS_CONST kelvornErrInterfaceNotFound = (int32_t)0xBFF6308A;    /* no such interface, port, number or protocol */
KELVORN_STATUS_CONST kelvornErrAliasCharacter = (int32_t)0xBFF630A5;       /* alias character outside letters, digits and ',' */
KELVORN_STATUS_CONST kelvornErrFolderTypeNotSupported = (int32_t)0xBFF63220; /* the product folder type is not one of the supported types */
KELVORN_STATUS_CONST kelvornErrFolderKindNotSupported = (int32_t)0xBFF63221; /* the product folder kind is not supported for that folder type */
KELVORN_STATUS_CONST kelvornErrPathNullPointer = (int32_t)0xBFF63222; /* a required path or buffer argument is null */
KELVORN_STATUS_CONST kelvornErrPathBufferTooSmall = (int32_t)0xBFF63223; /* the path buffer is too small for the path and its terminating NUL */

/* Not a product code: closing left the database open for other holders. */
KELVORN_STATUS_CONST kelvornDbStillOpen = 0x3EA;

/* ---- Driver manager ---------------------------------------------------- */
KELVORN_STATUS_CONST kelvornErrTooManySessions = (int32_t)0xBFF63011; /* too many sessions are open (the session table is full); close sessions that are no longer needed */
KELVORN_STATUS_CONST kelvornErrModuleNotLoadable = (int32_t)0xBFF63014; /* a driver module (plug-in or hardware manager) is missing or cannot be loaded; check the installation's library folder */
KELVORN_STATUS_CONST kelvornErrInvalidManagerIndex = (int32_t)0xBFF63021; /* the reference names a hardware manager that is not loaded */
KELVORN_STATUS_CONST kelvornErrNotDeviceReference = (int32_t)0xBFF63022; /* a device reference is expected here */
KELVORN_STATUS_CONST kelvornErrNotInterfaceReference = (int32_t)0xBFF63023; /* an interface reference is expected here */
/* Not a product code: a property class the hardware-system object does not handle. */
KELVORN_STATUS_CONST kelvornPropertyClassNotHandled = 82;

/* ---- Hardware manager core ------------------------------------------- */
KELVORN_STATUS_CONST kelvornErrHwWaitRefExists = (int32_t)0xBFF630A4;     /* the data object already has an event wait reference */
KELVORN_STATUS_CONST kelvornErrHwDeviceNotOpen = (int32_t)0xBFF630B2; /* the device is gone: it was removed or pulled, stopped answering, or its device node is missing or was never opened; check that the device is present, then clear the session and create it again */
KELVORN_STATUS_CONST kelvornErrHwPortNotReady = (int32_t)0xBFF630B9;      /* the port is not ready: its transceiver dongle is missing, not powered or of the wrong kind; check the dongle and its cable */

/* ---- Simulated kernel driver ----------------------------------------- */
/* Not product codes: the driver's own answers in a request's status word. */
KELVORN_STATUS_CONST kelvornDriverBusy = 21;                                  /* busy: repeat the request (also: output queue full) */
KELVORN_STATUS_CONST kelvornDriverErrLockedWhileRunning = (int32_t)0x80000084; /* setting refused while the interface runs or the object is committed */
KELVORN_STATUS_CONST kelvornErrTimeout = (int32_t)0xBFF6300A;              /* the time-out passed before the awaited event: the frames, values, room or state did not come in time; wait longer, or check that the bus carries them */
KELVORN_STATUS_CONST kelvornWarnQueueOverflow = 0x3FF6300B; /* frames were lost because the input queue was full; read more often or make the queue larger */
KELVORN_STATUS_CONST kelvornErrFrameDoesNotFit = (int32_t)0xBFF6300C;      /* the next frame does not fit the read buffer */
KELVORN_STATUS_CONST kelvornWarnPropertyNoValue = 0x3FF6308D;              /* the object property holds no value yet */
KELVORN_STATUS_CONST kelvornErrWaitAborted = (int32_t)0xBFF630A6;          /* the event wait was aborted or its reference deleted */

/* ---- Public API ------------------------------------------------------- */
KELVORN_STATUS_CONST kelvornErrTransceiverUnknown = (int32_t)0xBFF63071;   /* transceiver cable id not recognised */
KELVORN_STATUS_CONST kelvornErrUnsupportedProtocol = (int32_t)0xBFF6308B;  /* protocol or board model without that capability */
KELVORN_STATUS_CONST kelvornErrTimestampOutOfRange = (int32_t)0xBFF630B5; /* a 100 ns time stamp with no 1 ns form (before 1970, or beyond 64 bits) */
KELVORN_STATUS_CONST kelvornErrDeployNotSupported = (int32_t)0xBFF6313C; /* deploying a database to a remote target is not supported */

/* ---- Hardware manager: devices, ports, image files ------------------- */
KELVORN_STATUS_CONST kelvornErrHwImageInvalid = (int32_t)0xBFF630B7;       /* image file shorter than its header or data offset, or checksum mismatch */
KELVORN_STATUS_CONST kelvornErrHwFpgaNotReady = (int32_t)0xBFF63187;       /* the FPGA of a module or PXI/PCI Express board is not ready */
KELVORN_STATUS_CONST kelvornErrHwFpgaVersionMismatch = (int32_t)0xBFF63188; /* the loaded FPGA version is not the image's */
KELVORN_STATUS_CONST kelvornErrHwImageCompanionMismatch = (int32_t)0xBFF63189; /* the ".enh" companion names another image version */
KELVORN_STATUS_CONST kelvornErrHwPropertyRefused = (int32_t)0xBFF6318C;    /* device property not answered by this device; a chassis route or its commit failed */
KELVORN_STATUS_CONST kelvornErrHwRoutingSessionOpen = (int32_t)0xBFF6318A;   /* a routing session of the data object is open already */
KELVORN_STATUS_CONST kelvornErrHwRoutingSessionFailed = (int32_t)0xBFF6318B; /* the chassis routing service made no session */
KELVORN_STATUS_CONST kelvornErrHwDeviceNeedsReset = (int32_t)0xBFF63029;    /* the chassis module needs a reset */
KELVORN_STATUS_CONST kelvornErrHwDeviceUnusable = (int32_t)0xBFF63231;     /* the device answers but cannot run (operational state 256) */
KELVORN_STATUS_CONST kelvornErrHwTransceiverAttrThree = (int32_t)0xBFF63204; /* the port's transceiver reports a value above 1 for its third attribute (port property 0xE3000E); check the transceiver cable */
KELVORN_STATUS_CONST kelvornErrHwTransceiverAttrFour = (int32_t)0xBFF63205; /* the port's transceiver reports a value above 1 for its fourth attribute (port property 0xE3000F); check the transceiver cable */
KELVORN_STATUS_CONST kelvornErrHwNoTransceiverSupport = (int32_t)0xBFF63206; /* transceiver property of a board without pluggable transceivers */
/* Not product codes: product-kind codes of the hardware manager. */
KELVORN_STATUS_CONST kelvornHwFwImageNameUnknown = 55;    /* no firmware image name for the board */
KELVORN_STATUS_CONST kelvornHwFpgaImageNameUnknown = 56;  /* no FPGA image name for the board */
KELVORN_STATUS_CONST kelvornHwDriverRetry = 24;           /* driver: repeat the FPGA download */

/* ---- Database property writers --------------------------------------- */
KELVORN_STATUS_CONST kelvornErrDbOtherDataMux = (int32_t)0xBFF63142;       /* the PDU already has another data multiplexer */
KELVORN_STATUS_CONST kelvornErrDbSlotIdsUndefined = (int32_t)0xBFF63144;   /* repetitions without the frame's own slot id */
KELVORN_STATUS_CONST kelvornErrDbChannelsUndefined = (int32_t)0xBFF63145;  /* repetitions without the frame's own channel assignment */
KELVORN_STATUS_CONST kelvornErrDbSeveralSyncFrames = (int32_t)0xBFF6314C;  /* an ECU would send two sync or startup frames */
KELVORN_STATUS_CONST kelvornErrDbFrameOfOtherCluster = (int32_t)0xBFF6314D; /* a frame of another cluster in an ECU's frame list */
KELVORN_STATUS_CONST kelvornErrDbPduBitCount = (int32_t)0xBFF63183;        /* start or update bits not one per PDU placement */

/* ---- Plug-in frames and message transports --------------------------- */
KELVORN_STATUS_CONST kelvornErrQueueNoRoom = (int32_t)0xBFF63008;          /* not enough queue space for the frames */
KELVORN_STATUS_CONST kelvornErrQueueOverflow = (int32_t)0xBFF6300B; /* frames were lost because the input queue was full; read more often or make the queue larger */
KELVORN_STATUS_CONST kelvornErrFrameNotFound = (int32_t)0xBFF63086;        /* the frame is not in the database */
KELVORN_STATUS_CONST kelvornErrWaitNotOutputQueue = (int32_t)0xBFF6308F;   /* operation not offered by the session's mode (a frame write on an input session, a read on an output session, a transmit wait on an input or single-point session) */
KELVORN_STATUS_CONST kelvornErrFrameWriteTooShort = (int32_t)0xBFF63090; /* the buffer is too small or its records are cut short: a read buffer too small for the first frame waiting, a write of 1 to 23 bytes (no whole frame), an Ethernet record whose length (big-endian in a write) runs past the end of the buffer, or fewer than one value or time stamp per list entry; pass a larger buffer or whole records */
KELVORN_STATUS_CONST kelvornErrPayloadLength = (int32_t)0xBFF6309F;        /* payload length or frame type not allowed for the frame or the interface */
KELVORN_STATUS_CONST kelvornErrQueueResizeCommitted = (int32_t)0xBFF6311E; /* the setting cannot change while this session runs or after its queues were made (a queue size, a baud rate, the Ethernet log file or mode); stop the session with qvStop, or set it before the session starts */
KELVORN_STATUS_CONST kelvornErrEnetRecordTooShort = (int32_t)0xBFF63249;  /* an Ethernet frame record shorter than its minimum */
KELVORN_STATUS_CONST kelvornErrFrameBufferDamaged = (int32_t)0xBFF63265; /* the buffer of frame records is damaged: empty, or a record is too short, too large or runs past the end */
KELVORN_STATUS_CONST kelvornErrInterfaceConfigConflict = (int32_t)0xBFF6309A; /* the interface runs for another session (of this or another program), or is configured with other settings: its settings change only once no other session runs it */

/* Session plug-in: creation, lists and session operations. */
KELVORN_STATUS_CONST kelvornErrDatabaseNameMissing = (int32_t)0xBFF63163;  /* no database name given */
KELVORN_STATUS_CONST kelvornErrNotJ1939Session = (int32_t)0xBFF63024; /* a J1939 property on a session that is not J1939, or a property J1939 sessions do not take (transmit echo) */
KELVORN_STATUS_CONST kelvornErrTimingSourceUnsupported = (int32_t)0xBFF63025; /* external timing sources are not supported */
KELVORN_STATUS_CONST kelvornErrSubordinateMode = (int32_t)0xBFF63089; /* a subordinate session (":subordinate:") must be a frame input stream (mode 6), and for J1939 on a CAN interface */
KELVORN_STATUS_CONST kelvornErrClusterNotFound = (int32_t)0xBFF63082;      /* cluster name not in the database */
KELVORN_STATUS_CONST kelvornErrSingleItemRequired = (int32_t)0xBFF63094;   /* list must hold exactly one item */
KELVORN_STATUS_CONST kelvornErrNoFrames = (int32_t)0xBFF63097; /* the session has no frames: list at least one frame, or name a cluster that has frames */
KELVORN_STATUS_CONST kelvornErrNoReferences = (int32_t)0xBFF63099;         /* no database references given */
KELVORN_STATUS_CONST kelvornErrUnknownWaitCondition = (int32_t)0xBFF630A2; /* the wait condition is not offered by this session */
KELVORN_STATUS_CONST kelvornErrSubPropertyIndex = (int32_t)0xBFF630AB;     /* sub-property index out of range */
KELVORN_STATUS_CONST kelvornErrStreamSingleCluster = (int32_t)0xBFF630AE;  /* stream session takes one cluster */
KELVORN_STATUS_CONST kelvornErrNoTerminals = (int32_t)0xBFF630B4;          /* device form factor has no terminals */
KELVORN_STATUS_CONST kelvornErrFrameDataObject = (int32_t)0xBFF6300D;      /* a frame of the session cannot get its data object: the list names it twice, or the port's objects are used up by other sessions; name each frame once, or clear sessions no longer needed */
KELVORN_STATUS_CONST kelvornErrPduDataObject = (int32_t)0xBFF630D2;        /* a PDU of the session cannot get its data object: the list names it twice, or the port's objects are used up by other sessions; name each PDU once, or clear sessions no longer needed */
KELVORN_STATUS_CONST kelvornErrClusterMismatch = (int32_t)0xBFF63088;     /* items of different clusters */
KELVORN_STATUS_CONST kelvornErrItemNotFound = (int32_t)0xBFF63083;         /* listed item not in the database */
KELVORN_STATUS_CONST kelvornErrPduNotFrame = (int32_t)0xBFF630D3;          /* the PDU or signal cannot stand for a frame: outside FlexRay a PDU is used only when it alone fills exactly one frame (start bit 0, no update bit), and a signal must lie in a frame */
KELVORN_STATUS_CONST kelvornErrAutoStartInput = (int32_t)0xBFF6308C;       /* auto-start off on an input session */
KELVORN_STATUS_CONST kelvornErrJ1939AddressStopped = (int32_t)0xBFF630A3; /* a J1939 address cannot change while the session is stopped */
KELVORN_STATUS_CONST kelvornErrSignalNotFound = (int32_t)0xBFF63084;       /* signal name not in the database */
KELVORN_STATUS_CONST kelvornErrPduNotFound = (int32_t)0xBFF630D0;          /* PDU name not in the database */

/* Session plug-in: frames, interface objects, signals and conversion. */
KELVORN_STATUS_CONST kelvornErrNotRunning = (int32_t)0xBFF630A3; /* the session or its frames are not running: start the session first (qvStart, or a read or write with auto-start on) */
KELVORN_STATUS_CONST kelvornErrStreamDataObject = (int32_t)0xBFF6300E;    /* the stream cannot get its data object on the port: the port's objects are used up by other sessions; clear sessions no longer needed */
KELVORN_STATUS_CONST kelvornErrPduRefNotFound = (int32_t)0xBFF630D1;      /* PDU not in the database */
KELVORN_STATUS_CONST kelvornErrCycleRepetition = (int32_t)0xBFF6309B;     /* FlexRay cycle repetition not a power of two 1-64 */
KELVORN_STATUS_CONST kelvornWarnFlexRaySlotCollision = 0x3FF63280;        /* two nodes sent in one FlexRay slot, cycle and channel, so the bus carried neither frame there; give each frame a slot or channel of its own */
KELVORN_STATUS_CONST kelvornWarnFlexRayFrameLate = 0x3FF63281;           /* a node of the FlexRay cluster sent frames after the port stopped waiting for them (its program was held up), so the inputs did not receive them */
KELVORN_STATUS_CONST kelvornErrPduStartBit = (int32_t)0xBFF63019;         /* PDU not on a byte boundary of its frame */
KELVORN_STATUS_CONST kelvornErrClusterPropertyMissing = (int32_t)0xBFF63085; /* cluster lacks a property the interface needs */
KELVORN_STATUS_CONST kelvornErrLinSchedulePriority = (int32_t)0xBFF630B3; /* LIN schedule priority not allowed */
KELVORN_STATUS_CONST kelvornErrLinUnconditionalFrames = (int32_t)0xBFF6322F; /* LIN event frame without unconditional frames */
KELVORN_STATUS_CONST kelvornErrLinCollisionSchedule = (int32_t)0xBFF63230; /* LIN collision-resolving schedule missing */
KELVORN_STATUS_CONST kelvornErrLinEventPayloadLength = (int32_t)0xBFF63232; /* LIN event frames of different payload lengths */
KELVORN_STATUS_CONST kelvornErrLinEventChecksum = (int32_t)0xBFF63233;    /* LIN event frames of different checksum kinds */
KELVORN_STATUS_CONST kelvornErrTriggerNotAllowed = (int32_t)0xBFF630AD;   /* trigger not offered in this mode or frame */
KELVORN_STATUS_CONST kelvornErrByteArraySignal = (int32_t)0xBFF63238;     /* byte-array signal where values are converted */
KELVORN_STATUS_CONST kelvornErrByteArrayWithOthers = (int32_t)0xBFF63239; /* byte-array signal listed with other signals */
KELVORN_STATUS_CONST kelvornErrByteArraySignalCount = (int32_t)0xBFF6323A; /* not exactly one byte-array signal */
KELVORN_STATUS_CONST kelvornErrModeSignalNotListed = (int32_t)0xBFF63091; /* mode signal of a dynamic signal not listed */
KELVORN_STATUS_CONST kelvornErrSignalIncomplete = (int32_t)0xBFF63087; /* the signal's database record is incomplete (a value it needs is not defined); complete the signal in the database */
KELVORN_STATUS_CONST kelvornErrTimestampsNotWritable = (int32_t)0xBFF630A1; /* time stamps cannot be written */
KELVORN_STATUS_CONST kelvornErrWaveformOutputNotMaster = (int32_t)0xBFF630AC; /* waveform output on an interface that does not drive the bus */

/* ---- Automotive-Ethernet plug-in: capture files ---------------------- */
KELVORN_STATUS_CONST kelvornErrCaptureFileExists = (int32_t)0xBFF63242;  /* the capture file exists already */
KELVORN_STATUS_CONST kelvornErrCaptureFileOpen = (int32_t)0xBFF63243;    /* the capture file cannot be opened */
KELVORN_STATUS_CONST kelvornErrCaptureFileWrite = (int32_t)0xBFF6325F;   /* writing the capture file to disk failed */
KELVORN_STATUS_CONST kelvornErrReadWhileLogging = (int32_t)0xBFF63244;   /* frames read from a session that logs them to a file */
KELVORN_STATUS_CONST kelvornErrPropertyWriteOnly = (int32_t)0xBFF6323C;  /* the property can be set but not read */


/* ---- Automotive-Ethernet plug-in: frame and stream filters ----------- */
KELVORN_STATUS_CONST kelvornErrEnetFilterCompile = (int32_t)0xBFF6325B;  /* a frame-filter expression does not compile */
KELVORN_STATUS_CONST kelvornErrEnetReadEmpty = (int32_t)0xBFF630B6;     /* a frame read found no frame within its wait */
KELVORN_STATUS_CONST kelvornErrEnetWritePartial = (int32_t)0xBFF63250;  /* a frame write sent fewer frames than given */

/* ---- Session plug-in: J1939 stack ------------------------------------ */
/* Transfer errors are kept per driver object (up to 64, oldest first) until
 * they are reported: each read of its communication state hands out the
 * oldest, and each later read or write call on the session answers the
 * oldest failure of its sends or of the port (a write so answered sends
 * nothing). 0xBFF63220-0xBFF63223 also name folder codes above. */
KELVORN_STATUS_CONST kelvornErrJ1939StreamPayloadLength = (int32_t)0xBFF63209; /* J1939 stream write: a record other than a J1939 message (type 0xC0) has more than 8 payload bytes */
KELVORN_STATUS_CONST kelvornErrJ1939NoSourceAddress = (int32_t)0xBFF6320A;    /* J1939: no valid source address (from the ECU, a fixed address or the record) */
KELVORN_STATUS_CONST kelvornErrJ1939CannotClaimAddress = (int32_t)0xBFF6320B; /* J1939: no address could be claimed on the bus */
KELVORN_STATUS_CONST kelvornErrJ1939CtsBeyondMessage = (int32_t)0xBFF6320C;   /* J1939 transfer: clear to send: next packet beyond the message */
KELVORN_STATUS_CONST kelvornErrJ1939CtsNextPacketZero = (int32_t)0xBFF6320E;  /* J1939 transfer: clear to send: next packet 0 */
KELVORN_STATUS_CONST kelvornErrJ1939CtsPgnMismatch = (int32_t)0xBFF6320F;     /* J1939 transfer: clear to send for another PGN */
KELVORN_STATUS_CONST kelvornErrJ1939PacketSequence = (int32_t)0xBFF63210;     /* J1939 transfer: data packet out of sequence */
KELVORN_STATUS_CONST kelvornErrJ1939CtsTooManyPackets = (int32_t)0xBFF63211;  /* J1939 transfer: clear to send allows more packets than the message or window has */
KELVORN_STATUS_CONST kelvornErrJ1939TimeoutT1 = (int32_t)0xBFF63212;          /* J1939 transfer: T1: data packets stopped */
KELVORN_STATUS_CONST kelvornErrJ1939TimeoutT2 = (int32_t)0xBFF63213;          /* J1939 transfer: T2: no data after a clear to send */
KELVORN_STATUS_CONST kelvornErrJ1939TimeoutT3 = (int32_t)0xBFF63214;          /* J1939 transfer: T3: no clear to send or acknowledgement */
KELVORN_STATUS_CONST kelvornErrJ1939TimeoutT4 = (int32_t)0xBFF63215;          /* J1939 transfer: T4: hold not followed by a clear to send */
KELVORN_STATUS_CONST kelvornErrJ1939RtsLength = (int32_t)0xBFF63216;          /* J1939 transfer: request to send not 8 bytes */
KELVORN_STATUS_CONST kelvornErrJ1939CtsLength = (int32_t)0xBFF63217;          /* J1939 transfer: clear to send not 8 bytes */
KELVORN_STATUS_CONST kelvornErrJ1939BamLength = (int32_t)0xBFF63218;          /* J1939 transfer: broadcast announce not 8 bytes */
KELVORN_STATUS_CONST kelvornErrJ1939DataLength = (int32_t)0xBFF63219;         /* J1939 transfer: data packet not 8 bytes */
KELVORN_STATUS_CONST kelvornErrJ1939AbortLength = (int32_t)0xBFF6321A;        /* J1939 transfer: connection abort not 8 bytes */
KELVORN_STATUS_CONST kelvornErrJ1939EomaLength = (int32_t)0xBFF6321B;         /* J1939 transfer: end-of-message acknowledgement not 8 bytes */
KELVORN_STATUS_CONST kelvornErrJ1939AbortPgnMismatch = (int32_t)0xBFF6321C;   /* J1939 transfer: connection abort for another PGN */
KELVORN_STATUS_CONST kelvornErrJ1939HoldQueueFull = (int32_t)0xBFF6321D;      /* J1939 transfer: a held connection could not be queued */
KELVORN_STATUS_CONST kelvornErrJ1939MessageSize = (int32_t)0xBFF6321F;        /* J1939 transfer: announced size or packet count not a message of 9-1785 bytes */
KELVORN_STATUS_CONST kelvornErrJ1939ReservedBytes = (int32_t)0xBFF63220;      /* J1939 transfer: reserved bytes not 0xFF */
KELVORN_STATUS_CONST kelvornErrJ1939NoConnectionRecord = (int32_t)0xBFF63221; /* J1939 transfer: no connection record available */
KELVORN_STATUS_CONST kelvornErrJ1939AbortedInSession = (int32_t)0xBFF63222;   /* J1939 transfer: peer aborted: already in a connection (reason 1) */
KELVORN_STATUS_CONST kelvornErrJ1939AbortedNoResources = (int32_t)0xBFF63223; /* J1939 transfer: peer aborted: resources needed elsewhere (reason 2) */
KELVORN_STATUS_CONST kelvornErrJ1939AbortedTimeout = (int32_t)0xBFF63224;     /* J1939 transfer: peer aborted: time-out (reason 3) */
KELVORN_STATUS_CONST kelvornErrJ1939AbortedCtsInTransfer = (int32_t)0xBFF63225; /* J1939 transfer: peer aborted: clear to send during a transfer (reason 4) */
KELVORN_STATUS_CONST kelvornErrJ1939AbortedRetransmits = (int32_t)0xBFF63226; /* J1939 transfer: peer aborted: retransmit limit reached (reason 5) */

/* ---- System-configuration expert ------------------------------------------ */
KELVORN_STATUS_CONST kelvornErrIpStackLibraryNotLoaded = (int32_t)0xBFF63117; /* the IP-stack client library is not loaded */
KELVORN_STATUS_CONST kelvornErrNameInUse = (int32_t)0xBFF63203;               /* the new name is already used by another item */

#endif /* KELVORN_STATUS_H */
