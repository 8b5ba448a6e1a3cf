/*
 * Public API of libkelvorn.so.1: sessions on CAN, CAN FD, LIN, FlexRay and
 * automotive-Ethernet interfaces, frames, signals, conversion, state,
 * properties, system, device and interface objects, database and
 * configuration calls, and status texts.
 *
 * Every function returns a tApiStatus (0 success, negative error, positive
 * warning) unless it is declared void. Status codes are in kelvornStatus.h,
 * property identifiers in kelvornProperties.h.
 *
 * Usable from C and C++.
 */
#ifndef KELVORN_H
#define KELVORN_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "kelvornProperties.h"
#include "kelvornStatus.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KELVORN_API __attribute__((visibility("default")))

/* 0 success, negative error, positive warning. */
typedef int32_t tApiStatus;
/* A session reference: plug-in handle | (module id << 20). System, device
 * and interface references have bit 24 set.
 * A session belongs to the process that created it. A child of a fork that
 * calls with a session its parent had open at the fork (any call: a read, a
 * write, qvStop, qvClear, a property) gets kelvornErrInvalidReference and
 * nothing is done: the parent's session goes on unharmed. The child's exit,
 * exec or system() leaves the parent's sessions alone as well. Sessions the
 * child creates itself are its own. */
typedef uint32_t tSessionRef;

/* ---- Session modes -------------------------------------------------------- */
#define qvMode_SignalInSinglePoint 0u
#define qvMode_SignalInWaveform 1u
#define qvMode_SignalInXY 2u
#define qvMode_SignalOutSinglePoint 3u
#define qvMode_SignalOutWaveform 4u
#define qvMode_SignalOutXY 5u
#define qvMode_FrameInStream 6u
#define qvMode_FrameInQueued 7u
#define qvMode_FrameInSinglePoint 8u
#define qvMode_FrameOutStream 9u
#define qvMode_FrameOutQueued 10u
#define qvMode_FrameOutSinglePoint 11u
#define qvMode_SignalConversionSinglePoint 12u

/* ---- Sessions ---------------------------------------------------------------- */
/* DatabaseName is a database file (DBC, LDF, FIBEX, AUTOSAR XML, KCD), an
 * alias, or one of the in-memory names, compared exactly:
 *   ":memory:", ":can:"                     CAN (payloads up to 8 bytes)
 *   ":can_fd:", ":memory_fd:"               CAN FD
 *   ":can_fd_brs:", ":memory_fd_brs:"       CAN FD with bit-rate switching
 *   ":can_j1939:", ":memory_j1939:"         J1939
 *   ":subordinate:", ":subordinate_j1939:"  a frame input stream (mode 6) that
 *                                           neither configures nor starts the
 *                                           interface another session runs
 * ClusterName is looked up only when the database holds several clusters;
 * a database of one cluster uses that one whatever the name. List names
 * frames (or "pdu-" PDUs) for frame sessions and Frame.Signal entries for
 * signal sessions, separated by commas.
 * A FlexRay cluster no controller can run is refused with the status that
 * names its parameter (kelvornErrBitRateNotSupported, kelvornErrFlexRay...). */
KELVORN_API tApiStatus qvCreateSession(const char* DatabaseName, const char* ClusterName, const char* List,
                                       const char* Interface, uint32_t Mode, tSessionRef* SessionRef);
KELVORN_API tApiStatus qvhdnCreateSessionNoError(const char* DatabaseName, const char* ClusterName,
                                                 const char* List, const char* Interface, uint32_t Mode,
                                                 tSessionRef* SessionRef);
KELVORN_API tApiStatus qvCreateSessionByRef(uint32_t NumberOfRef, const uint32_t* ArrayOfDatabaseRef,
                                            const char* Interface, uint32_t Mode, tSessionRef* SessionRef);
KELVORN_API tApiStatus qvhdnCreateSessionByRefNoError(uint32_t NumberOfRef, const uint32_t* ArrayOfDatabaseRef,
                                                      const char* Interface, uint32_t Mode,
                                                      tSessionRef* SessionRef);
KELVORN_API tApiStatus qvhdnCreateErrorSession(int32_t Error, tSessionRef* SessionRef);
/* Closes a session. A write returns once its frames are in the output
 * queue, before they were on the bus: qvClear right after writes discards
 * the frames the queue still holds. To let them go out first, wait for the
 * transmission with qvWait(SessionRef, 0x8001, 0, Timeout, &ParamOut).
 * A frame read another thread waits in when the session closes ends and
 * returns what it read without an error; a qvWait it ends answers
 * kelvornErrWaitAborted. */
KELVORN_API tApiStatus qvClear(tSessionRef SessionRef);

/* ---- Frames ------------------------------------------------------------------ */
/* A frame buffer holds frame records back to back, every field in host byte
 * order:
 *   offset  0  u64  time stamp, 100 ns units since 1601-01-01 UTC: when the
 *                   frame's last bit was on the bus (ignored when writing)
 *   offset  8  u32  identifier: CAN bits 0-28, bit 29 set for an extended
 *                   (29-bit) identifier; LIN the frame identifier
 *   offset 12  u8   type: 0x00 CAN, 0x01 CAN remote, 0x10 CAN FD, 0x18 CAN FD
 *                   with bit-rate switching, 0x20 FlexRay, 0x40 LIN,
 *                   0xC0 J1939 (payload length of 11 bits, see info)
 *   offset 13  u8   flags (FlexRay; 0 otherwise)
 *   offset 14  u8   info: type 0xC0 bits 0-2 are bits 8-10 of the length
 *   offset 15  u8   payload length in bytes
 *   offset 16       payload, padded with zeros to a multiple of 8 bytes
 * A record takes 24 bytes for 0 to 8 payload bytes, otherwise 16 plus the
 * payload rounded up to 8 (a 64-byte CAN FD frame takes 80).
 *
 * Timeout in seconds: 0 does not wait, a negative value waits without end.
 * Every call with a Timeout (frames, signal waveforms and XY, qvWait,
 * qvReadStateTimeTrigger and their qvhdn forms) takes it alike: infinite
 * values and values above 4294967.295 s also wait without end; a Timeout
 * that is not a number (NaN) answers kelvornErrBadArgument (the waveform
 * reads kelvornErrNullPointer) and the call does nothing.
 * A stream or queued read whose finite Timeout ends before the buffer is
 * full answers kelvornErrTimeout and still returns the frames it read:
 * NumberOfBytesReturned counts them and the buffer holds them.
 * A read from an input queue that overflowed (it was full and frames
 * arriving then were lost) answers kelvornErrQueueOverflow (0xBFF6300B)
 * once for the loss, and likewise still returns the frames it read, counted
 * in NumberOfBytesReturned; the frames after the loss follow in later reads.
 * (Ethernet ports report their losses otherwise: see below.)
 * A write waits for room in the output queue while the session runs; when
 * no room comes it answers kelvornErrQueueNoRoom (Timeout 0) or
 * kelvornErrTimeout and writes nothing; a buffer larger than the whole
 * queue (qvPropSession_QueueSize) answers kelvornErrQueueNoRoom.
 * Every frame output (stream, queued, single point) refuses a write holding
 * a frame its port cannot carry, and writes none of its frames:
 * kelvornErrPayloadLength for a type of another bus (a CAN port takes 0x00,
 * 0x01 and 0xC0, and 0x10 and 0x18 when configured for CAN FD; a LIN port
 * 0x40; a FlexRay port 0x20) or a payload longer than the port carries (CAN
 * 8 bytes, CAN FD its lengths up to 64, LIN 8); kelvornErrBadArgument for an
 * identifier the bus cannot carry (CAN: above 0x7FF without bit 29, any of
 * bits 30-31 set; LIN above 63; FlexRay slot 0 or above 2047).
 * A queued output takes only frames with its frame's identifier
 * (kelvornErrBadArgument otherwise); queued and single-point outputs refuse
 * a payload longer than the database frame's with kelvornErrPayloadLength. */
KELVORN_API tApiStatus qvReadFrame(tSessionRef SessionRef, void* Buffer, uint32_t SizeOfFrameBuffer,
                                   double Timeout, uint32_t* NumberOfBytesReturned);
KELVORN_API tApiStatus qvhdnReadFrame(tSessionRef SessionRef, void* Buffer, uint32_t SizeOfFrameBuffer,
                                      uint32_t NumberOfFramesToRead, double Timeout,
                                      uint32_t* NumberOfBytesReturned);
KELVORN_API tApiStatus qvWriteFrame(tSessionRef SessionRef, const void* Buffer, uint32_t SizeOfFrameBuffer,
                                    double Timeout);
KELVORN_API tApiStatus qvhdnReadFrameEthernet(tSessionRef SessionRef, void* HeaderArray, uint32_t ArrayLength,
                                              double Timeout, uint32_t* NumberOfFramesReturned);
KELVORN_API tApiStatus qvhdnWriteFrameEthernet2(tSessionRef SessionRef, const void* Packets, uint32_t PacketCount,
                                                double Timeout);

/* ---- FlexRay frames ------------------------------------------------------------
 * Interfaces "FlexRay1", "FlexRay2", ... take their cluster from a database:
 * DatabaseName names a FIBEX file by its path (an alias, or ":memory:" with a
 * cluster made through the qvdb calls, serve as well), ClusterName the
 * cluster in it. FlexRay frames cross qvReadFrame and qvWriteFrame as raw
 * frames, back to back, all fields in host byte order:
 *   offset  0  u64 time stamp (100 ns): received, the start of the slot
 *   offset  8  u32 slot identifier, 1-2047
 *   offset 12  u8  type 0x20
 *   offset 13  u8  flags: bit 0 startup frame, bit 1 sync frame, bit 2 payload
 *                  preamble, bits 4-5 channels (1 A, 2 B, 3 A and B)
 *   offset 14  u8  cycle counter 0-63 (an output stream sends the frame in
 *                  that cycle)
 *   offset 15  u8  payload length in bytes, even, 0-254
 *   offset 16      payload, padded to a multiple of 8 bytes (a frame takes
 *                  16 + the padded payload bytes, 24 without payload)
 * A frame output stream refuses a write holding a frame that no cycle of the
 * cluster can carry, and sends none of its frames; later writes go out as
 * before. A queued or single-point frame output of such a frame refuses
 * every write of it alike. kelvornErrBadArgument: slot 0, above 2047 or above the cluster's
 * last slot (static slots + the minislots a dynamic frame may start in,
 * none when the cluster's longest dynamic frame fits no minislot), no
 * channel bit, cycle 64 or more.
 * kelvornErrPayloadLength: an odd payload length, or one longer than the
 * slot carries (the static payload length up to the last static slot, the
 * largest dynamic payload above it).
 *
 * ---- Ethernet frame records ----------------------------------------------------
 * Interfaces "ENET1", "ENET2", ... need no database (DatabaseName "").
 * qvReadFrame and qvWriteFrame carry Ethernet frames as records, back to
 * back without padding; fields in host byte order except the length:
 *   offset  0  u16 record length: frame length + 28 (header and trailer).
 *                  qvReadFrame writes it little-endian ("80 00": 128 bytes),
 *                  qvWriteFrame reads it big-endian ("00 80": 128 bytes), so
 *                  a record read is written back with these two bytes swapped
 *   offset  2  u16 record type: 0 an Ethernet frame; a record of another type
 *                  (at least 24 bytes) sends no frame
 *   offset  4  u64 first time stamp of a received frame; written: handed to
 *                  the port with the frame
 *   offset 12  u64 second time stamp; written: as offset 4
 *   offset 20  u32 flags of a received frame: bit 31 transmitted by this port,
 *                  bit 30 received, bit 23 driver flag, bit 16 CRC error;
 *                  ignored by qvWriteFrame
 *   offset 24      the Ethernet frame from its destination address, without
 *                  the FCS
 *   length - 4 u32 trailer word of a received frame; ignored by qvWriteFrame
 * qvWriteFrame sends nothing of a buffer holding a bad record:
 * kelvornErrFrameWriteTooShort when a record's length runs past the end of
 * the buffer (as that of a record read and written back unchanged mostly
 * does), kelvornErrEnetRecordTooShort for a length below 28 (type 0) or 24,
 * kelvornErrPayloadLength for a frame the port cannot send: shorter than
 * its 14-byte header, or longer than 1514 bytes (1518 with a VLAN tag; 9014
 * and 9018 with jumbo frames on).
 * A receive queue that overflows (frames arrive faster than the program
 * reads them) loses frames without a status from qvReadFrame or
 * qvhdnReadFrameEthernet: the loss shows only in the port's queue counters,
 * the session property kelvrnaeProp_QueueCounters (kelvrnaeDriver.h).
 * qvhdnWriteFrameEthernet2 takes 32-byte packets: u64 frame address, u32
 * frame length, u16 record type, u16 reserved, u64 and u64 as the record's
 * offsets 4 and 12; the same frames are refused. qvhdnReadFrameEthernet fills
 * 40-byte headers: u64 address where the frame is copied and u32 its capacity
 * (set by the caller; the length received on return), u32 flags (bit 0
 * driver flag, bit 1 received, bit 2 transmitted, bit 3 CRC error), u32
 * reserved, u32 trailer word, u64 first and u64 second time stamp.
 */

/* ---- Signals ----------------------------------------------------------------- */
KELVORN_API tApiStatus qvReadSignalSinglePoint(tSessionRef SessionRef, double* ValueBuffer,
                                               uint32_t SizeOfValueBuffer, uint64_t* TimestampBuffer,
                                               uint32_t SizeOfTimestampBuffer);
KELVORN_API tApiStatus qvWriteSignalSinglePoint(tSessionRef SessionRef, const double* ValueBuffer,
                                                uint32_t SizeOfValueBuffer);
KELVORN_API tApiStatus qvReadSignalWaveform(tSessionRef SessionRef, double Timeout, uint64_t* StartTime,
                                            double* DeltaTime, double* ValueBuffer, uint32_t SizeOfValueBuffer,
                                            uint32_t* NumberOfValuesReturned);
KELVORN_API tApiStatus qvWriteSignalWaveform(tSessionRef SessionRef, double Timeout, const double* ValueBuffer,
                                             uint32_t SizeOfValueBuffer);
KELVORN_API tApiStatus qvReadSignalXY(tSessionRef SessionRef, uint64_t* TimeLimit, double* ValueBuffer,
                                      uint32_t SizeOfValueBuffer, uint64_t* TimestampBuffer,
                                      uint32_t SizeOfTimestampBuffer, uint32_t* NumPairsBuffer,
                                      uint32_t SizeOfNumPairsBuffer);
KELVORN_API tApiStatus qvWriteSignalXY(tSessionRef SessionRef, double Timeout, const double* ValueBuffer,
                                       uint32_t SizeOfValueBuffer, const uint64_t* TimestampBuffer,
                                       uint32_t SizeOfTimestampBuffer, const uint32_t* NumPairsBuffer,
                                       uint32_t SizeOfNumPairsBuffer);
KELVORN_API tApiStatus qvhdnReadSignalWaveform(tSessionRef SessionRef, double Timeout, uint64_t* StartTime,
                                               double* DeltaTime, double** ValueBuffers,
                                               uint32_t SizeOfValueBuffer, uint32_t* NumberOfValuesReturned);
KELVORN_API tApiStatus qvhdnWriteSignalWaveform(tSessionRef SessionRef, double Timeout,
                                                const double* const* ValueBuffers, uint32_t SizeOfValueBuffer);
KELVORN_API tApiStatus qvhdnReadSignalXY(tSessionRef SessionRef, uint64_t* TimeLimit, double** ValueBuffers,
                                         uint32_t SizeOfValueBuffer, uint64_t** TimestampBuffers,
                                         uint32_t SizeOfTimestampBuffer, uint32_t* NumPairsBuffer,
                                         uint32_t SizeOfNumPairsBuffer);
KELVORN_API tApiStatus qvhdnWriteSignalXY(tSessionRef SessionRef, double Timeout, const uint32_t* NumPairsBuffer,
                                          uint32_t SizeOfNumPairsBuffer, const double* const* ValueBuffers,
                                          uint32_t SizeOfValueBuffer, const uint64_t* const* TimestampBuffers,
                                          uint32_t SizeOfTimestampBuffer);

/* ---- Conversion -------------------------------------------------------------- */
KELVORN_API tApiStatus qvConvertFramesToSignalsSinglePoint(tSessionRef SessionRef, const void* FrameBuffer,
                                                           uint32_t NumberOfBytesForFrames, double* ValueBuffer,
                                                           uint32_t SizeOfValueBuffer, uint64_t* TimestampBuffer,
                                                           uint32_t SizeOfTimestampBuffer);
KELVORN_API tApiStatus qvConvertSignalsToFramesSinglePoint(tSessionRef SessionRef, const double* ValueBuffer,
                                                           uint32_t SizeOfValueBuffer, void* FrameBuffer,
                                                           uint32_t SizeOfFrameBuffer,
                                                           uint32_t* NumberOfBytesReturned);
KELVORN_API tApiStatus qvConvertFramesToByteArraySinglePoint(tSessionRef SessionRef, const void* FrameBuffer,
                                                             uint32_t NumberOfBytesForFrames, void* ValueBuffer,
                                                             uint32_t SizeOfValueBuffer);
KELVORN_API tApiStatus qvConvertByteArrayToFramesSinglePoint(tSessionRef SessionRef, const void* ValueBuffer,
                                                             uint32_t SizeOfValueBuffer, void* FrameBuffer,
                                                             uint32_t SizeOfFrameBuffer,
                                                             uint32_t* NumberOfBytesReturned);

/* ---- State and control -------------------------------------------------------- */
/* Scope: 0 the session and its interface, 1 the session only, 2 the
 * interface only; qvStart and qvStop take any other value as 1. Ethernet
 * sessions take only 0 (kelvornErrNotSupported). */
KELVORN_API tApiStatus qvStart(tSessionRef SessionRef, uint32_t Scope);
KELVORN_API tApiStatus qvStop(tSessionRef SessionRef, uint32_t Scope);
KELVORN_API tApiStatus qvFlush(tSessionRef SessionRef);
/* Waits until Condition holds or Timeout (seconds; 0 does not wait, a
 * negative value waits without end, NaN answers kelvornErrBadArgument
 * without waiting) passed (kelvornErrTimeout):
 *   0x8001  transmit complete: the frames written to the session have left
 *           its output queue (an output stream session, or a queued output
 *           session whose list holds one item: kelvornErrSingleItemRequired
 *           for a list of more, kelvornErrWaitNotOutputQueue on an input or
 *           single-point session); threads may wait at once on one
 *           session, each until the frames written before its own call
 *           have left
 *   0x8002  the interface communicates
 *   0x8003  the interface was woken by the bus (remote wake-up)
 *   0x80FF  any of the interface's events
 * A Timeout of 0 never blocks and tells what holds now: 0x8001 and 0x8002
 * answer 0 when the frames have left (the interface communicates) and
 * kelvornErrTimeout when not; 0x8003 and 0x80FF, events still to come,
 * answer kelvornErrTimeout.
 * Any other condition answers kelvornErrUnknownWaitCondition. A conversion
 * session (no interface) takes no condition: kelvornErrWaitNotOutputQueue.
 * An Ethernet session (ENET1, ...) has no transmit-complete wait: 0x8001
 * holds while its state flag is on (qvWriteState 0x00130085) and 0x8004
 * while it is off (0x00130084, as a new session starts); frames, qvStart
 * and qvStop leave the flag alone. Other conditions answer
 * kelvornErrNotSupported.
 * System, device and interface references take none either:
 * kelvornErrInvalidReference. */
KELVORN_API tApiStatus qvWait(tSessionRef SessionRef, uint32_t Condition, uint32_t ParamIn, double Timeout,
                              uint32_t* ParamOut);
KELVORN_API tApiStatus qvReadState(tSessionRef SessionRef, uint32_t StateID, uint32_t StateSize, void* StateValue,
                                   int32_t* Fault);
/* FlexRay: the warnings of the cluster, kelvornWarnFlexRaySlotCollision and
 * kelvornWarnFlexRayFrameLate, come as the Fault of the POC state read
 * (StateID 0x00130020), each once; the cycle detail read (0x08130021)
 * answers Fault 0 and leaves them to the POC state read. */
/* LIN: StateID 0x00130081 selects the master schedule whose index (its
 * position in qvPropSession_IntfLINSchedNames, from 0) is the u32 value;
 * 0x00130083 selects it as well. */
KELVORN_API tApiStatus qvWriteState(tSessionRef SessionRef, uint32_t StateID, uint32_t StateSize,
                                    const void* StateValue);
KELVORN_API tApiStatus qvReadStateTimeTrigger(tSessionRef SessionRef, double Timeout, uint32_t StateSize,
                                              void* StateValue);
KELVORN_API tApiStatus qvFutureTimeTrigger(tSessionRef SessionRef, uint64_t When, uint32_t Timescale);
KELVORN_API tApiStatus qvConnectTerminals(tSessionRef SessionRef, const char* Source, const char* Destination);
KELVORN_API tApiStatus qvDisconnectTerminals(tSessionRef SessionRef, const char* Source, const char* Destination);
KELVORN_API tApiStatus qvhdnCreateVzTiming_FlexRayMacrotick(tSessionRef SessionRef, const char* TimingSourceName,
                                                            int32_t MacrotickOffset);

/* ---- Properties (sessions; system, device and interface objects) --------------- */
/* Every kind of reference answers alike: an id the object does not offer
 * kelvornErrPropertyNotServed, read or written; a write of an id that is
 * only read kelvornErrDbPropertyReadOnly; a buffer or value smaller than the
 * property's type kelvornErrBufferTooSmall; a null value
 * kelvornErrNullPointer. A refused write changes nothing. A session's
 * interface settings change only while no session runs the port: a run of
 * another session answers kelvornErrInterfaceConfigConflict, the session's
 * own kelvornErrQueueResizeCommitted (qvStop it first); setting what the
 * interface runs on already is taken. qvPropSys_UBOXPktTime reads the
 * packet time last set in this process (0.0 before). */
KELVORN_API tApiStatus qvGetPropertySize(tSessionRef SessionRef, uint32_t PropertyID, uint32_t* PropertySize);
KELVORN_API tApiStatus qvGetProperty(tSessionRef SessionRef, uint32_t PropertyID, uint32_t PropertySize,
                                     void* PropertyValue);
KELVORN_API tApiStatus qvSetProperty(tSessionRef SessionRef, uint32_t PropertyID, uint32_t PropertySize,
                                     const void* PropertyValue);
KELVORN_API tApiStatus qvGetSubPropertySize(tSessionRef SessionRef, uint32_t ActiveIndex, uint32_t PropertyID,
                                            uint32_t* PropertySize);
KELVORN_API tApiStatus qvGetSubProperty(tSessionRef SessionRef, uint32_t ActiveIndex, uint32_t PropertyID,
                                        uint32_t PropertySize, void* PropertyValue);
KELVORN_API tApiStatus qvSetSubProperty(tSessionRef SessionRef, uint32_t ActiveIndex, uint32_t PropertyID,
                                        uint32_t PropertySize, const void* PropertyValue);

/* ---- Status text ----------------------------------------------------------------- */
/* Writes the text of a status code, cut to the buffer; the empty text when
 * none is known. Nothing happens for a null buffer or a size of 0. */
KELVORN_API void qvStatusToString(int32_t Status, uint32_t SizeofString, char* StatusDescription);

/* ---- Databases ------------------------------------------------------------------- */
KELVORN_API tApiStatus qvdbOpenDatabase(const char* DatabaseName, uint32_t* DatabaseRef);
KELVORN_API tApiStatus qvdbCloseDatabase(uint32_t DatabaseRef, uint32_t Force);
KELVORN_API tApiStatus qvdbSaveDatabase(uint32_t DatabaseRef, const char* DbFilepath);
KELVORN_API tApiStatus qvdbCreateObject(uint32_t ParentObjRef, uint32_t Class, const char* Name,
                                        uint32_t* DbObjectRef);
KELVORN_API tApiStatus qvdbFindObject(uint32_t ParentObjectRef, uint32_t Class, const char* ObjectName,
                                      uint32_t* DbObjectRef);
KELVORN_API tApiStatus qvdbDeleteObject(uint32_t DbObjectRef);
KELVORN_API tApiStatus qvdbGetPropertySize(uint32_t DbObjectRef, uint32_t PropertyID, uint32_t* PropertySize);
KELVORN_API tApiStatus qvdbGetProperty(uint32_t DbObjectRef, uint32_t PropertyID, uint32_t PropertySize,
                                       void* PropertyValue);
KELVORN_API tApiStatus qvdbSetProperty(uint32_t DbObjectRef, uint32_t PropertyID, uint32_t PropertySize,
                                       const void* PropertyValue);
KELVORN_API tApiStatus qvdbGetDBCAttributeSize(uint32_t DbObjectRef, uint32_t Mode, const char* AttributeName,
                                               uint32_t* AttributeTextSize);
KELVORN_API tApiStatus qvdbGetDBCAttribute(uint32_t DbObjectRef, uint32_t Mode, const char* AttributeName,
                                           uint32_t AttributeTextSize, char* AttributeText, uint32_t* IsDefault);
KELVORN_API tApiStatus qvdbMerge(uint32_t TargetClusterRef, uint32_t SourceObjRef, uint32_t CopyMode,
                                 const char* Prefix, uint32_t WaitForComplete, uint32_t* PercentComplete);
KELVORN_API tApiStatus qvdbAddAlias(const char* DatabaseAlias, const char* DatabaseFilepath, uint32_t BaudRate);
KELVORN_API tApiStatus qvdbAddAlias64(const char* DatabaseAlias, const char* DatabaseFilepath, uint64_t BaudRate);
KELVORN_API tApiStatus qvdbRemoveAlias(const char* DatabaseAlias);
KELVORN_API tApiStatus qvdbGetDatabaseList(const char* IPAddress, uint32_t SizeofAliasBuffer, char* AliasBuffer,
                                           uint32_t SizeofFilepathBuffer, char* FilepathBuffer,
                                           uint32_t* NumberOfDatabases);
KELVORN_API tApiStatus qvdbGetDatabaseListSizes(const char* IPAddress, uint32_t* SizeofAliasBuffer,
                                                uint32_t* SizeofFilepathBuffer);
KELVORN_API tApiStatus qvdbAliasGet64(const char* DatabaseFilepath, uint64_t BaudRate, uint32_t SizeofAlias,
                                      char* Alias);
KELVORN_API tApiStatus qvdbDatabaseGet64(const char* DatabaseAlias, uint32_t SizeofFilepath, char* Filepath,
                                         uint64_t* BaudRate);
KELVORN_API tApiStatus qvdbDeploy(const char* IPAddress, const char* DatabaseAlias, uint32_t WaitForComplete);
KELVORN_API tApiStatus qvdbUndeploy(const char* IPAddress, const char* DatabaseAlias);
KELVORN_API tApiStatus qvhdndbOpenDatabaseByRef(uint32_t DatabaseRef);
KELVORN_API tApiStatus qvhdndbGetReferenceClass(uint32_t DbObjectRef, uint32_t* Class);
KELVORN_API tApiStatus qvhdndbCreateErrorObject(int32_t errStatus, uint32_t* Handle);
KELVORN_API tApiStatus qvhdndbSearchDatabase(uint32_t databaseRef, const void* search, void* results,
                                             uint32_t* numResults, uint32_t* numTotalResults);
KELVORN_API tApiStatus qvhdndbGetDatabaseRefFromObjRef(uint32_t anyDbObjectRef, uint32_t* databaseRef);
KELVORN_API tApiStatus qvhdndbIsDatabaseOpen(const char* aliasName, bool* isOpen);
KELVORN_API tApiStatus qvhdnGetFileSignature64(bool isDatabaseFile, uint64_t BaudRate,
                                               const char* filePathName, char* signatureBuf, uint32_t bufLen);
KELVORN_API tApiStatus qvhdndbAliasSetProperty(const char* DatabaseAlias, uint32_t PropertyID,
                                               uint32_t PropertySize, const void* PropertyValue);
KELVORN_API tApiStatus qvhdndbAliasGetPropertySize(const char* DatabaseAlias, uint32_t PropertyID,
                                                   uint32_t* PropertySize);
KELVORN_API tApiStatus qvhdndbAliasGetProperty(const char* DatabaseAlias, uint32_t PropertyID,
                                               uint32_t PropertySize, void* PropertyValue);
KELVORN_API tApiStatus qvhdndbAliasIsDatabaseOpen(const char* IPAddress, const char* aliasName);
KELVORN_API tApiStatus qvhdndbEnableRenameCaseInsensitive(bool enable);
KELVORN_API tApiStatus qvhdnConvertTxt2Sql(const char* txtDbFilePathName, const char* sqlDbFilePathName,
                                           uint32_t BaudRate);
KELVORN_API tApiStatus qvhdnConvertTxt2Sql64(const char* txtDbFilePathName, const char* sqlDbFilePathName,
                                             uint64_t BaudRate);
/* Not available on this platform: fixed statuses. */
KELVORN_API tApiStatus qvFileDeploy(const char* IPAddress, const char* DatabaseFilepath, uint32_t WaitForComplete);
KELVORN_API tApiStatus qvIsVornInstalled(const char* IPAddress, uint32_t* IsInstalled);
KELVORN_API tApiStatus qvSystemRTDeploy(const char* IPAddress);

/* ---- Hardware configuration -------------------------------------------------------- */
KELVORN_API tApiStatus qvCreateConfigurationSession(void** Session);
KELVORN_API void qvDestroyConfigurationSession(void* Session);
KELVORN_API tApiStatus qvReassignMapping(void* Session, uint32_t SerialNumber, uint32_t PortIndex,
                                         uint32_t NewLogicalNumber);
KELVORN_API tApiStatus qvDeviceGetAlias(void* Session, uint32_t SerialNumber, uint32_t PortCount,
                                        uint32_t AliasBufferSize, char* AliasBuffer, uint32_t* AliasSize);
KELVORN_API tApiStatus qvDeviceSetAlias(void* Session, uint32_t SerialNumber, uint32_t PortCount,
                                        uint32_t AliasBufferSize, const char* AliasUtf8);

/* ---- System, devices and interfaces -------------------------------------------------- */
KELVORN_API tApiStatus qvSystemOpen(uint32_t* SystemRef);
KELVORN_API tApiStatus qvSystemClose(uint32_t SystemRef);
/* Modifier 1 starts, 0 stops the LED blinking of an interface. */
KELVORN_API tApiStatus qvBlink(uint32_t InterfaceRef, uint32_t Modifier);
KELVORN_API tApiStatus qvStartSelfTest(uint32_t DeviceRef);
KELVORN_API tApiStatus qvProgressSelfTest(uint32_t DeviceRef, uint32_t* PercentProgressed);
KELVORN_API tApiStatus qvStopSelfTest(uint32_t DeviceRef, bool* Passed);
KELVORN_API tApiStatus qvResetDevice(uint32_t DeviceRef);
KELVORN_API tApiStatus qvLoadFPGA(uint32_t DeviceRef, const char* FilePath);
KELVORN_API tApiStatus qvLoadFPGAfromImage(uint32_t DeviceRef, const void* Image, uint32_t Size);
KELVORN_API tApiStatus qvAvalonRegRead(uint32_t DeviceRef, uint32_t Port, uint32_t Address, uint32_t* Data);
KELVORN_API tApiStatus qvAvalonRegWrite(uint32_t DeviceRef, uint32_t Port, uint32_t Address, uint32_t Data);
KELVORN_API tApiStatus qvPacketWrite(uint32_t DeviceRef, uint32_t Port, uint32_t Address, uint32_t Word,
                                     uint8_t Byte, const void* Data, uint32_t DataSize);

/* ---- Time stamps ------------------------------------------------------------------------ */
/* 100 ns since 1601-01-01 UTC <-> 1 ns since 1970-01-01 UTC. */
KELVORN_API tApiStatus qvConvertTimestamp100nsTo1ns(uint64_t From, uint64_t* To);
KELVORN_API tApiStatus qvConvertTimestamp1nsTo100ns(uint64_t From, uint64_t* To);

#ifdef __cplusplus
}
#endif

#endif /* KELVORN_H */
