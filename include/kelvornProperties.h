/*
 * Database property identifiers, object class codes and value-type bytes.
 *
 * A property id is 32 bits: bits 24-31 value type, bits 16-23 object class,
 * bits 0-15 the property number within its class.
 *
 * Usable from C and C++.
 */
#ifndef KELVORN_PROPERTIES_H
#define KELVORN_PROPERTIES_H

#include <stdint.h>

#ifdef __cplusplus
/* As inline variables, the constants share one definition across all C++ source files, so
   including the header repeatedly causes no duplicate symbols. constexpr lets them serve as case
   labels and template arguments. */
#define KELVORN_PROP_CONST inline constexpr uint32_t
#else
/* In C, static gives each source file its own private copy, which keeps the linker free of
   duplicates. A const object is not an integer constant expression in standard C, so portable C
   code compares these with if rather than using them as case labels. */
#define KELVORN_PROP_CONST static const uint32_t
#endif

/* Value type (bits 24-31 of a property id). */
KELVORN_PROP_CONST qvPropTypeU32 = 0x00u;
/* The type byte is placed by shifting it left 24 bits. For qvPropSig_Default: 0x01 << 24, plus
   class 0x03 << 16, plus number 0x0004, gives 0x01030004. */
KELVORN_PROP_CONST qvPropTypeDouble = 0x01u;
KELVORN_PROP_CONST qvPropTypeBool = 0x02u;
KELVORN_PROP_CONST qvPropTypeString = 0x03u;
KELVORN_PROP_CONST qvPropTypeRef = 0x05u;
/* A list of references has another type byte than a single one: qvPropClst_FrmRefs begins with
   0x06, qvPropClst_DatabaseRef with 0x05. Code that picks a buffer layout from the type byte must
   keep the two apart. */
KELVORN_PROP_CONST qvPropTypeRefArray = 0x06u;
KELVORN_PROP_CONST qvPropTypeU32Array = 0x08u;
/* Several properties have a 32-bit and a 64-bit id that differ in this byte alone, as 0x00010001
   and 0x09010001 do. Masking the type away merges them, so compare all 32 bits. */
KELVORN_PROP_CONST qvPropTypeU64 = 0x09u;
KELVORN_PROP_CONST qvPropTypeByteArray = 0x0Au;
KELVORN_PROP_CONST qvPropTypeEnum = 0x0Eu;
/* The value 0x0F is also qvClassNumError, but the two sit in different fields. In 0x0F02FFFF the
   top byte says structure and the next byte, 0x02, says frame. */
KELVORN_PROP_CONST qvPropTypeStruct = 0x0Fu;

/* Object class numbers (bits 16-23 of a property id, bits 24-27 of a reference). */
KELVORN_PROP_CONST qvClassNumDatabase = 0x00u;
/* The same number sits at different positions in a property id and in a reference. For a frame,
   0x02 appears as 0x00020000 in a property id and as 0x02000000 in a reference, so one mask cannot
   serve both. */
KELVORN_PROP_CONST qvClassNumCluster = 0x01u;
KELVORN_PROP_CONST qvClassNumFrame = 0x02u;
KELVORN_PROP_CONST qvClassNumSignal = 0x03u;
KELVORN_PROP_CONST qvClassNumSubframe = 0x04u;
KELVORN_PROP_CONST qvClassNumECU = 0x05u;
KELVORN_PROP_CONST qvClassNumLINSched = 0x06u;
KELVORN_PROP_CONST qvClassNumLINSchedEntry = 0x07u;
KELVORN_PROP_CONST qvClassNumPDU = 0x08u;
KELVORN_PROP_CONST qvClassNumError = 0x0Fu;
/* From here on the numbers need five bits and do not fit the four class bits of a reference. Cut
   to four bits, 0x10 becomes 0x00, the database class, so these classes are told apart by the
   class byte of a property id. */
KELVORN_PROP_CONST qvClassNumSession = 0x10u;
KELVORN_PROP_CONST qvClassNumSystem = 0x11u;
KELVORN_PROP_CONST qvClassNumDevice = 0x12u;
KELVORN_PROP_CONST qvClassNumInterface = 0x13u;
KELVORN_PROP_CONST qvClassNumAlias = 0x14u;

/* Class codes of the database API: the class number shifted left by 16. */
KELVORN_PROP_CONST qvClassDatabase = 0x00000u;
KELVORN_PROP_CONST qvClassCluster = 0x10000u;
/* Masking a property id with 0x00FF0000 gives a value directly comparable with these codes:
   qvPropFrm_ID, 0x00020003, yields 0x20000. Compare shifted codes with shifted codes, since
   qvClassNumFrame is plain 2. */
KELVORN_PROP_CONST qvClassFrame = 0x20000u;
KELVORN_PROP_CONST qvClassSignal = 0x30000u;
KELVORN_PROP_CONST qvClassSubframe = 0x40000u;
KELVORN_PROP_CONST qvClassECU = 0x50000u;
KELVORN_PROP_CONST qvClassLINSched = 0x60000u;
KELVORN_PROP_CONST qvClassLINSchedEntry = 0x70000u;
KELVORN_PROP_CONST qvClassPDU = 0x80000u;
KELVORN_PROP_CONST qvClassError = 0xF0000u;

/* Property ids the library serves without a public name. */
KELVORN_PROP_CONST qvPropInternalDatabase_AllRefs = 0x0600FFFFu;   /* every reference of a database */
/* The numbers from 0xB002 to 0xB005 lie far above the public cluster numbers, which end at 0x0074,
   so either range can grow without meeting the other. */
KELVORN_PROP_CONST qvPropInternalClst_BitOrderDecr = 0x0201B002u;
KELVORN_PROP_CONST qvPropInternalClst_BitCountingSAW = 0x0201B003u;
/* A reader must tell an undefined value from a number here. A cluster that does state its cycle
   count must state 64, or it falls under kelvornErrFlexRayNumCycles. */
KELVORN_PROP_CONST qvPropInternalClst_NumCycles = 0x0001B004u;       /* NUMBER-OF-CYCLES of a FIBEX cluster; undefined when not given */
/* This keeps the value the file gave apart from qvPropClst_FlexRayMacrotick, so the two can be
   compared. With a 5000 microsecond cycle of 5000 macroticks, the given value must be 1.0, or
   kelvornErrFlexRayMacrotick applies. */
KELVORN_PROP_CONST qvPropInternalClst_FlexRayMacrotickGiven = 0x0101B005u; /* MACROTICK of a FIBEX cluster (microseconds); undefined when not given */
/* The id tells a caller that the value is a structure but not how large it is. The buffer and the
   field layout on both sides therefore have to agree with the fixed record size. */
KELVORN_PROP_CONST qvPropInternalFrm_LayoutRecord = 0x0F02FFFFu;   /* 104-byte frame record */
KELVORN_PROP_CONST qvPropInternalSig_LayoutRecord = 0x0F03FFFFu;   /* 80-byte signal record */

/* Database */
KELVORN_PROP_CONST qvPropDatabase_Name = 0x03000001u;
KELVORN_PROP_CONST qvPropDatabase_ClstRefs = 0x06000002u;
KELVORN_PROP_CONST qvPropDatabase_ShowInvalidFromOpen = 0x02000003u;

/* Cluster */
KELVORN_PROP_CONST qvPropClst_BaudRate = 0x00010001u;
/* Has the same class and number as qvPropClst_BaudRate and differs in the type byte. A rate above
   4294967295 fits this form but not the 32-bit one. */
KELVORN_PROP_CONST qvPropClst_BaudRate64 = 0x09010001u;
KELVORN_PROP_CONST qvPropClst_DatabaseRef = 0x05010002u;
KELVORN_PROP_CONST qvPropClst_ECURefs = 0x06010003u;
KELVORN_PROP_CONST qvPropClst_FrmRefs = 0x06010004u;
KELVORN_PROP_CONST qvPropClst_Name = 0x03010005u;
KELVORN_PROP_CONST qvPropClst_Protocol = 0x00010006u;
KELVORN_PROP_CONST qvPropClst_SigRefs = 0x06010007u;
KELVORN_PROP_CONST qvPropClst_Comment = 0x03010008u;
/* Number 0x0008 is also used by qvPropClst_Comment; the type byte, 0x06 against 0x03, is what
   separates them. A lookup keyed on class and number would confuse the two. */
KELVORN_PROP_CONST qvPropClst_PDURefs = 0x06010008u;
/* Number 9 holds the configuration status for clusters, frames, signals, subframes and ECUs, but
   LIN schedules and PDUs use number 7. Do not build the id from the class alone. */
KELVORN_PROP_CONST qvPropClst_ConfigStatus = 0x00010009u;
KELVORN_PROP_CONST qvPropClst_PDUsReqd = 0x0201000Au;
KELVORN_PROP_CONST qvPropClst_CanIoMode = 0x00010010u;
KELVORN_PROP_CONST qvPropClst_CanFdBaudRate = 0x00010011u;
KELVORN_PROP_CONST qvPropClst_CanFdBaudRate64 = 0x09010011u;
KELVORN_PROP_CONST qvPropClst_FlexRayActPtOff = 0x00010020u;
KELVORN_PROP_CONST qvPropClst_FlexRayCASRxLMax = 0x00010021u;
KELVORN_PROP_CONST qvPropClst_FlexRayChannels = 0x00010022u;
KELVORN_PROP_CONST qvPropClst_FlexRayClstDriftDmp = 0x00010023u;
KELVORN_PROP_CONST qvPropClst_FlexRayColdStAts = 0x00010024u;
KELVORN_PROP_CONST qvPropClst_FlexRayCycle = 0x00010025u;
KELVORN_PROP_CONST qvPropClst_FlexRayDynSegStart = 0x00010026u;
KELVORN_PROP_CONST qvPropClst_FlexRayDynSlotIdlPh = 0x00010027u;
KELVORN_PROP_CONST qvPropClst_FlexRayLisNoise = 0x00010028u;
/* The segments of a cycle must fill this length exactly. For example, 60 static slots of 50
   macroticks (3000), 200 minislots of 8 (1600), a symbol window of 100 and an idle time of 300 add
   up to 5000. */
KELVORN_PROP_CONST qvPropClst_FlexRayMacroPerCycle = 0x00010029u;
KELVORN_PROP_CONST qvPropClst_FlexRayLatestUsableDyn = 0x0001002Au;
KELVORN_PROP_CONST qvPropClst_FlexRayLatestGuarDyn = 0x0001002Bu;
KELVORN_PROP_CONST qvPropClst_FlexRayMacrotick = 0x01010030u;
KELVORN_PROP_CONST qvPropClst_FlexRayMaxWoClkCorFat = 0x00010031u;
KELVORN_PROP_CONST qvPropClst_FlexRayMaxWoClkCorPas = 0x00010032u;
KELVORN_PROP_CONST qvPropClst_FlexRayMinislotActPt = 0x00010033u;
KELVORN_PROP_CONST qvPropClst_FlexRayMinislot = 0x00010034u;
KELVORN_PROP_CONST qvPropClst_FlexRayNMVecLen = 0x00010035u;
/* This value is tied to the other segments: lengthening a slot, a minislot or the symbol window
   means shortening it by the same amount. It may not fall below 2 macroticks, or
   kelvornErrFlexRayNIT applies. */
KELVORN_PROP_CONST qvPropClst_FlexRayNIT = 0x00010036u;
KELVORN_PROP_CONST qvPropClst_FlexRayNITStart = 0x00010037u;
/* Minislots share one limit with the static slots: their sum may not exceed 2047. With 1023 static
   slots, at most 1024 minislots remain. Zero minislots means no dynamic segment, and the minimum
   minislot length then does not apply. */
KELVORN_PROP_CONST qvPropClst_FlexRayNumMinislt = 0x00010038u;
KELVORN_PROP_CONST qvPropClst_FlexRayNumStatSlt = 0x00010039u;
/* The numbers are hexadecimal and have gaps: 0x0039 is followed by 0x0040, leaving out 0x003A to
   0x003F. A loop over consecutive numbers would ask for properties that are not defined here. */
KELVORN_PROP_CONST qvPropClst_FlexRayOffCorSt = 0x00010040u;
KELVORN_PROP_CONST qvPropClst_FlexRayPayldLenDynMax = 0x00010041u;
KELVORN_PROP_CONST qvPropClst_FlexRayPayldLenMax = 0x00010042u;
KELVORN_PROP_CONST qvPropClst_FlexRayPayldLenSt = 0x00010043u;
/* Payload, bit rate and slot length depend on each other. At 10 Mbit/s, 32 payload bytes with a
   start sequence of 10 bits take 10 + 83 + 320 + 11 = 424 bits, or 42.4 microseconds. With 1
   microsecond macroticks and an action point of 3, this ends at 45.4, so a slot of 45 is too short
   and 46 suffices. */
KELVORN_PROP_CONST qvPropClst_FlexRayStatSlot = 0x00010045u;
KELVORN_PROP_CONST qvPropClst_FlexRaySymWin = 0x00010046u;
KELVORN_PROP_CONST qvPropClst_FlexRaySymWinStart = 0x00010047u;
KELVORN_PROP_CONST qvPropClst_FlexRaySyncNodeMax = 0x00010048u;
KELVORN_PROP_CONST qvPropClst_FlexRayTSSTx = 0x00010049u;
KELVORN_PROP_CONST qvPropClst_FlexRayWakeSymRxIdl = 0x00010050u;
KELVORN_PROP_CONST qvPropClst_FlexRayWakeSymRxLow = 0x00010051u;
KELVORN_PROP_CONST qvPropClst_FlexRayWakeSymRxWin = 0x00010052u;
KELVORN_PROP_CONST qvPropClst_FlexRayWakeSymTxIdl = 0x00010053u;
KELVORN_PROP_CONST qvPropClst_FlexRayWakeSymTxLow = 0x00010054u;
KELVORN_PROP_CONST qvPropClst_FlexRayUseWakeup = 0x02010055u;
KELVORN_PROP_CONST qvPropClst_LINSchedules = 0x06010070u;
KELVORN_PROP_CONST qvPropClst_LINTick = 0x01010071u;
/* This FlexRay property lies at 0x0072, behind the LIN numbers and outside the FlexRay run from
   0x0020 to 0x0055. A range test on the number therefore does not find every FlexRay property. */
KELVORN_PROP_CONST qvPropClst_FlexRayAlwPassAct = 0x00010072u;
KELVORN_PROP_CONST qvPropClst_ApplicationProtocol = 0x00010073u;
KELVORN_PROP_CONST qvPropClst_CanFdIsoMode = 0x00010074u;

/* Frame */
KELVORN_PROP_CONST qvPropFrm_ClusterRef = 0x05020001u;
KELVORN_PROP_CONST qvPropFrm_Comment = 0x03020002u;
KELVORN_PROP_CONST qvPropFrm_ID = 0x00020003u;
KELVORN_PROP_CONST qvPropFrm_Name = 0x03020004u;
KELVORN_PROP_CONST qvPropFrm_DefaultPayload = 0x0A020005u;
KELVORN_PROP_CONST qvPropFrm_PayloadLen = 0x00020007u;
KELVORN_PROP_CONST qvPropFrm_SigRefs = 0x06020008u;
KELVORN_PROP_CONST qvPropFrm_ConfigStatus = 0x00020009u;
/* This flag decides which range qvPropFrm_ID may use. Identifier 0x800 exceeds the standard limit
   of 0x7FF, so it is valid only when the flag is set. */
KELVORN_PROP_CONST qvPropFrm_CANExtID = 0x02020010u;
KELVORN_PROP_CONST qvPropFrm_CANTimingType = 0x00020011u;
KELVORN_PROP_CONST qvPropFrm_CANTxTime = 0x01020012u;
KELVORN_PROP_CONST qvPropFrm_FlexRayBaseCycle = 0x00020020u;
KELVORN_PROP_CONST qvPropFrm_FlexRayChAssign = 0x00020021u;
KELVORN_PROP_CONST qvPropFrm_FlexRayCycleRep = 0x00020022u;
KELVORN_PROP_CONST qvPropFrm_FlexRayPreamble = 0x02020023u;
KELVORN_PROP_CONST qvPropFrm_FlexRayStartup = 0x02020024u;
KELVORN_PROP_CONST qvPropFrm_FlexRaySync = 0x02020025u;
KELVORN_PROP_CONST qvPropFrm_FlexRayTimingType = 0x00020026u;
KELVORN_PROP_CONST qvPropFrm_FlexRayInCycRepEnabled = 0x02020030u;
KELVORN_PROP_CONST qvPropFrm_FlexRayInCycRepIDs = 0x08020031u;
/* Runs parallel to qvPropFrm_FlexRayInCycRepIDs. Both lists add to the frame's own slot and
   channel, which must be defined first; otherwise kelvornErrDbSlotIdsUndefined or
   kelvornErrDbChannelsUndefined applies. */
KELVORN_PROP_CONST qvPropFrm_FlexRayInCycRepChAssigns = 0x08020032u;
KELVORN_PROP_CONST qvPropFrm_MuxIsMuxed = 0x02020040u;
KELVORN_PROP_CONST qvPropFrm_MuxDataMuxSigRef = 0x05020041u;
KELVORN_PROP_CONST qvPropFrm_MuxStaticSigRefs = 0x06020042u;
KELVORN_PROP_CONST qvPropFrm_MuxSubframeRefs = 0x06020043u;
KELVORN_PROP_CONST qvPropFrm_LINChecksum = 0x00020050u;
KELVORN_PROP_CONST qvPropFrm_PDURefs = 0x06020060u;
/* Holds one entry per PDU placement, as qvPropFrm_PDUUpdateBits does. A frame with three PDUs
   needs three start bits, and a differing count falls under kelvornErrDbPduBitCount. */
KELVORN_PROP_CONST qvPropFrm_PDUStartBits = 0x08020061u;
KELVORN_PROP_CONST qvPropFrm_PDUUpdateBits = 0x08020063u;
KELVORN_PROP_CONST qvPropFrm_ApplicationProtocol = 0x00020064u;
KELVORN_PROP_CONST qvPropFrm_VariablePayload = 0x02020065u;
/* Spelled with a small i, unlike qvPropClst_CanIoMode, so a case-sensitive search for one misses
   the other. The frame's mode may equal its cluster's or be lower, but not go beyond it. */
KELVORN_PROP_CONST qvPropFrm_CANioMode = 0x00020066u;
KELVORN_PROP_CONST qvPropFrm_StartTimeOfsUs = 0x0002FFFEu;  /* no call-log name */

/* Signal */
KELVORN_PROP_CONST qvPropSig_ByteOrdr = 0x00030001u;
KELVORN_PROP_CONST qvPropSig_Comment = 0x03030002u;
KELVORN_PROP_CONST qvPropSig_DataType = 0x00030003u;
KELVORN_PROP_CONST qvPropSig_Default = 0x01030004u;
KELVORN_PROP_CONST qvPropSig_FrameRef = 0x05030005u;
KELVORN_PROP_CONST qvPropSig_Max = 0x01030006u;
KELVORN_PROP_CONST qvPropSig_Min = 0x01030007u;
KELVORN_PROP_CONST qvPropSig_Name = 0x03030008u;
KELVORN_PROP_CONST qvPropSig_ConfigStatus = 0x00030009u;
KELVORN_PROP_CONST qvPropSig_NameUniqueToCluster = 0x03030010u;
KELVORN_PROP_CONST qvPropSig_PDURef = 0x05030011u;
KELVORN_PROP_CONST qvPropSig_NumBits = 0x00030012u;
KELVORN_PROP_CONST qvPropSig_ScaleFac = 0x01030013u;
KELVORN_PROP_CONST qvPropSig_ScaleOff = 0x01030014u;
/* Start bit, bit count and byte order together fix the payload bits a signal occupies. In
   little-endian order, start 12 with 8 bits covers bits 12 to 19, so the payload needs at least 3
   bytes. */
KELVORN_PROP_CONST qvPropSig_StartBit = 0x00030015u;
KELVORN_PROP_CONST qvPropSig_Unit = 0x03030016u;
KELVORN_PROP_CONST qvPropSig_MuxIsDataMux = 0x02030030u;
KELVORN_PROP_CONST qvPropSig_MuxIsDynamic = 0x02030031u;
/* Signals may occupy the same bits as long as their multiplexer values differ; for equal values
   the overlap is an error. The multiplexer signal itself should stay within 16 bits, beyond which
   kelvornWarnDbMuxTooWide is given. */
KELVORN_PROP_CONST qvPropSig_MuxValue = 0x00030032u;
KELVORN_PROP_CONST qvPropSig_MuxSubfrmRef = 0x05030033u;
KELVORN_PROP_CONST qvPropSig_ClusterRef = 0x05030034u;  /* no call-log name */

/* Subframe */
KELVORN_PROP_CONST qvPropSubfrm_DynSigRefs = 0x06040001u;
KELVORN_PROP_CONST qvPropSubfrm_FrmRef = 0x05040002u;
KELVORN_PROP_CONST qvPropSubfrm_MuxValue = 0x00040003u;
KELVORN_PROP_CONST qvPropSubfrm_Name = 0x03040004u;
KELVORN_PROP_CONST qvPropSubfrm_PDURef = 0x05040005u;
KELVORN_PROP_CONST qvPropSubfrm_ClusterRef = 0x05040006u;  /* no call-log name */
KELVORN_PROP_CONST qvPropSubfrm_NameUniqueToCluster = 0x03040007u;
KELVORN_PROP_CONST qvPropSubfrm_ConfigStatus = 0x00040009u;

/* ECU */
KELVORN_PROP_CONST qvPropECU_ClstRef = 0x05050001u;
KELVORN_PROP_CONST qvPropECU_Name = 0x03050002u;
KELVORN_PROP_CONST qvPropECU_RxFrmRefs = 0x06050003u;
/* The listed frames must belong to the ECU's own cluster. A frame of another cluster is answered
   by kelvornErrDbFrameOfOtherCluster. */
KELVORN_PROP_CONST qvPropECU_TxFrmRefs = 0x06050004u;
KELVORN_PROP_CONST qvPropECU_Comment = 0x03050005u;
KELVORN_PROP_CONST qvPropECU_ConfigStatus = 0x00050009u;
KELVORN_PROP_CONST qvPropECU_FlexRayIsColdstart = 0x02050010u;
KELVORN_PROP_CONST qvPropECU_FlexRayStartupFrameRef = 0x05050011u;
KELVORN_PROP_CONST qvPropECU_FlexRayWakeupPtrn = 0x00050012u;
KELVORN_PROP_CONST qvPropECU_FlexRayWakeupChs = 0x00050013u;
KELVORN_PROP_CONST qvPropECU_FlexRayConnectedChs = 0x00050014u;
KELVORN_PROP_CONST qvPropECU_LINMaster = 0x02050020u;
KELVORN_PROP_CONST qvPropECU_LINProtocolVer = 0x00050021u;
KELVORN_PROP_CONST qvPropECU_LINInitialNAD = 0x00050022u;
KELVORN_PROP_CONST qvPropECU_LINConfigNAD = 0x00050023u;
KELVORN_PROP_CONST qvPropECU_LINSupplierID = 0x00050024u;
KELVORN_PROP_CONST qvPropECU_LINFunctionID = 0x00050025u;
KELVORN_PROP_CONST qvPropECU_LINP2min = 0x01050026u;
KELVORN_PROP_CONST qvPropECU_LINSTmin = 0x01050027u;
KELVORN_PROP_CONST qvPropECU_J1939PreferredAddress = 0x00050028u;
/* A J1939 NAME is 64 bits wide, hence the type byte 0x09. The session's qvPropSession_J1939Name
   uses the same type, so the value passes between them without narrowing. */
KELVORN_PROP_CONST qvPropECU_J1939NodeName = 0x09050029u;

/* LIN schedules */
KELVORN_PROP_CONST qvPropLINSched_Entries = 0x06060001u;
KELVORN_PROP_CONST qvPropLINSched_Name = 0x03060002u;
KELVORN_PROP_CONST qvPropLINSched_Priority = 0x00060003u;
KELVORN_PROP_CONST qvPropLINSched_RunMode = 0x00060004u;
KELVORN_PROP_CONST qvPropLINSched_ClstRef = 0x05060005u;
KELVORN_PROP_CONST qvPropLINSched_Comment = 0x03060006u;
KELVORN_PROP_CONST qvPropLINSched_ConfigStatus = 0x00060007u;

/* LIN schedule entries */
KELVORN_PROP_CONST qvPropLINSchedEntry_CollisionResSched = 0x05070001u;
KELVORN_PROP_CONST qvPropLINSchedEntry_Delay = 0x01070002u;
KELVORN_PROP_CONST qvPropLINSchedEntry_EventID = 0x00070003u;
KELVORN_PROP_CONST qvPropLINSchedEntry_Frames = 0x06070004u;
KELVORN_PROP_CONST qvPropLINSchedEntry_Type = 0x00070005u;
KELVORN_PROP_CONST qvPropLINSchedEntry_Name = 0x03070006u;
KELVORN_PROP_CONST qvPropLINSchedEntry_Sched = 0x05070007u;
KELVORN_PROP_CONST qvPropLINSchedEntry_NameUniqueToCluster = 0x03070008u;
KELVORN_PROP_CONST qvPropLINSchedEntry_ClusterRef = 0x05070009u;  /* no call-log name */
/* Shares class 0x07 and number 0x0009 with qvPropLINSchedEntry_ClusterRef. The byte-array type
   0x0A against the reference type 0x05 is the sole difference, so dispatch on the whole id. */
KELVORN_PROP_CONST qvPropLINSchedEntry_NC_FF_DataBytes = 0x0A070009u;

/* PDUs */
KELVORN_PROP_CONST qvPropPDU_Name = 0x03080001u;
KELVORN_PROP_CONST qvPropPDU_Comment = 0x03080002u;
KELVORN_PROP_CONST qvPropPDU_PayloadLen = 0x00080003u;
KELVORN_PROP_CONST qvPropPDU_ClusterRef = 0x05080004u;
KELVORN_PROP_CONST qvPropPDU_SigRefs = 0x06080005u;
/* Number 0x0005 is shared with qvPropPDU_SigRefs, again separated by the type byte alone. */
KELVORN_PROP_CONST qvPropPDU_DefaultPayload = 0x0A080005u;
KELVORN_PROP_CONST qvPropPDU_FrmRefs = 0x06080006u;
KELVORN_PROP_CONST qvPropPDU_ConfigStatus = 0x00080007u;
/* The four multiplexing properties of a PDU mirror those of a frame but are numbered 0x0008 to
   0x000B instead of 0x0040 to 0x0043. Changing the class byte of a frame id does not give the PDU
   id. */
KELVORN_PROP_CONST qvPropPDU_MuxIsMuxed = 0x02080008u;
KELVORN_PROP_CONST qvPropPDU_MuxDataMuxSigRef = 0x05080009u;
KELVORN_PROP_CONST qvPropPDU_MuxStaticSigRefs = 0x0608000Au;
KELVORN_PROP_CONST qvPropPDU_MuxSubframeRefs = 0x0608000Bu;

/* Aliases */
KELVORN_PROP_CONST qvPropAlias_CanIoMode = 0x00140001u;  /* no call-log name */
KELVORN_PROP_CONST qvPropAlias_CanFdBaudRate64 = 0x09140002u;  /* no call-log name */
KELVORN_PROP_CONST qvPropAlias_IgnoreAppProtocol = 0x02140003u;  /* no call-log name */
KELVORN_PROP_CONST qvPropAlias_CanFdIsoMode = 0x00140004u;  /* no call-log name */
KELVORN_PROP_CONST qvPropAlias_BaudRate64 = 0x09140005u;  /* no call-log name */

/* ---- Session, system, device and interface properties ---------------- */

/* Sessions */
KELVORN_PROP_CONST qvPropSession_AutoStart = 0x02100001u;
KELVORN_PROP_CONST qvPropSession_DatabaseName = 0x03100002u;
/* Type byte 0x04 has no constant in the value-type list above, so a switch over those names needs
   its own case for it. */
KELVORN_PROP_CONST qvPropSession_List = 0x04100003u;
KELVORN_PROP_CONST qvPropSession_Mode = 0x00100004u;
KELVORN_PROP_CONST qvPropSession_NumInList = 0x00100005u;
KELVORN_PROP_CONST qvPropSession_NumPend = 0x00100006u;
KELVORN_PROP_CONST qvPropSession_ResampRate = 0x01100007u;
KELVORN_PROP_CONST qvPropSession_Protocol = 0x00100008u;
KELVORN_PROP_CONST qvPropSession_PayldLenMax = 0x00100009u;
KELVORN_PROP_CONST qvPropSession_ClusterName = 0x0310000Au;
KELVORN_PROP_CONST qvPropSession_NumUnused = 0x0010000Bu;
/* In bytes: frame records (see kelvorn.h) the session's queue holds. */
KELVORN_PROP_CONST qvPropSession_QueueSize = 0x0010000Cu;
KELVORN_PROP_CONST qvPropSession_NumFrames = 0x0010000Du;
KELVORN_PROP_CONST qvPropSession_IntfEchoTx = 0x02100010u;
KELVORN_PROP_CONST qvPropSession_IntfOutStrmList = 0x06100011u;
KELVORN_PROP_CONST qvPropSession_IntfOutStrmTimng = 0x00100012u;
KELVORN_PROP_CONST qvPropSession_IntfName = 0x03100013u;
KELVORN_PROP_CONST qvPropSession_IntfBaudRate = 0x00100016u;
KELVORN_PROP_CONST qvPropSession_IntfBaudRate64 = 0x09100016u;
/* Carries plain 32-bit identifiers, while qvPropSession_IntfOutStrmList carries database
   references. Both are arrays of numbers, and the type byte, 0x08 or 0x06, tells how to read the
   elements. */
KELVORN_PROP_CONST qvPropSession_IntfOutStrmListById = 0x08100021u;
KELVORN_PROP_CONST qvPropSession_IntfCanIoMode = 0x00100026u;
KELVORN_PROP_CONST qvPropSession_IntfCanFdBaudRate = 0x00100027u;
KELVORN_PROP_CONST qvPropSession_IntfCanFdBaudRate64 = 0x09100027u;
KELVORN_PROP_CONST qvPropSession_IntfCanFdIsoMode = 0x0010003Eu;
KELVORN_PROP_CONST qvPropSession_IntfLINMaster = 0x02100072u;
KELVORN_PROP_CONST qvPropSession_IntfLINSchedNames = 0x04100075u;
KELVORN_PROP_CONST qvPropSession_IntfLINOStrSlvRspLstByNAD = 0x08100079u;
KELVORN_PROP_CONST qvPropSession_ApplicationProtocol = 0x00100091u;
KELVORN_PROP_CONST qvPropSession_J1939Address = 0x00100092u;
KELVORN_PROP_CONST qvPropSession_J1939ECU = 0x05100093u;
KELVORN_PROP_CONST qvPropSession_J1939Name = 0x09100094u;
KELVORN_PROP_CONST qvPropSession_J1939TimeoutT1 = 0x01100095u;
KELVORN_PROP_CONST qvPropSession_J1939TimeoutT2 = 0x01100096u;
KELVORN_PROP_CONST qvPropSession_J1939TimeoutT3 = 0x01100097u;
KELVORN_PROP_CONST qvPropSession_J1939TimeoutT4 = 0x01100098u;
KELVORN_PROP_CONST qvPropSession_J1939ResponseTimeTrSD = 0x01100099u;
KELVORN_PROP_CONST qvPropSession_J1939ResponseTimeTrGD = 0x0110009Au;
KELVORN_PROP_CONST qvPropSession_J1939HoldTimeTh = 0x0110009Bu;
KELVORN_PROP_CONST qvPropSession_J1939NumPacketsRecv = 0x0010009Cu;
KELVORN_PROP_CONST qvPropSession_J1939NumPacketsResp = 0x0010009Du;
KELVORN_PROP_CONST qvPropSession_J1939MaxRepeatCTS = 0x0010009Eu;
KELVORN_PROP_CONST qvPropSession_J1939FillByte = 0x0010009Fu;
KELVORN_PROP_CONST qvPropSession_J1939WriteQueueSize = 0x001000A0u;
KELVORN_PROP_CONST qvPropSession_J1939ECUBusy = 0x021000A1u;
KELVORN_PROP_CONST qvPropSession_J1939IncludeDestAddrInPGN = 0x021000A5u;
KELVORN_PROP_CONST qvPropSession_EnetSourceMacAddressAuto = 0x021000A9u;
KELVORN_PROP_CONST qvPropSession_IntfEnetOperationalStatus = 0x001000AAu;
/* Type byte 0x0C appears in this id alone and is not named in the value-type list, so generic code
   that decodes by type has to treat it separately. */
KELVORN_PROP_CONST qvPropSession_IntfEnetEptReceiveFilter = 0x0C1000BCu;
KELVORN_PROP_CONST qvPropSession_IntfCustCodeFile = 0x031000F0u;
KELVORN_PROP_CONST qvPropSession_EnetFrameFilter = 0x031000F4u;
KELVORN_PROP_CONST qvPropSession_EnetFrameFilterListing = 0x0310FECEu;  /* no call-log name */
KELVORN_PROP_CONST qvPropSession_EnetFrameFilterProgram = 0x0A10FED0u;  /* no call-log name */
KELVORN_PROP_CONST qvPropSession_EnetLogMode = 0x001000B9u;
KELVORN_PROP_CONST qvPropSession_EnetLogOperation = 0x001000BBu;
KELVORN_PROP_CONST qvPropSession_EnetLogEnableMultipleFiles = 0x021000F9u;
KELVORN_PROP_CONST qvPropSession_IntfSrcTermStartTrigger = 0x03100090u;
KELVORN_PROP_CONST qvPropSession_EnetLogFile = 0x031000BAu;
KELVORN_PROP_CONST qvPropSession_IntfEnetIpV4Address = 0x031000EBu;
KELVORN_PROP_CONST qvPropSession_IntfEnetOsNetworkAdapterName = 0x031000ECu;
KELVORN_PROP_CONST qvPropSession_IntfEnetOsNetworkAdapterDescription = 0x031000EDu;
KELVORN_PROP_CONST qvPropSession_IntfEnetStatsCounterNames = 0x041000ACu;
/* The values have the same type byte, 0x04, as the counter names, not a numeric array type. A
   reader must not expect an array of integers here. */
KELVORN_PROP_CONST qvPropSession_IntfEnetStatsCounterValues = 0x041000ADu;
KELVORN_PROP_CONST qvPropSession_IntfEnetTimePortStatsCounterNames = 0x041000E3u;
KELVORN_PROP_CONST qvPropSession_IntfEnetTimePortStatsCounterValues = 0x041000E4u;
KELVORN_PROP_CONST qvPropSession_IntfEnetStatsPhyCounterNames = 0x041000FDu;
KELVORN_PROP_CONST qvPropSession_IntfEnetStatsPhyCounterValues = 0x041000FEu;
KELVORN_PROP_CONST qvPropSession_IntfFlexRaySyncChAEven = 0x0810005Bu;
KELVORN_PROP_CONST qvPropSession_IntfFlexRaySyncChAOdd = 0x0810005Cu;
KELVORN_PROP_CONST qvPropSession_IntfFlexRaySyncChBEven = 0x0810005Du;
KELVORN_PROP_CONST qvPropSession_IntfFlexRaySyncChBOdd = 0x0810005Eu;
/* The 64-bit type allows thresholds past 4294967295 bytes, where a 32-bit value would wrap. */
KELVORN_PROP_CONST qvPropSession_EnetLogFileSizeThreshold = 0x091000FAu;
/* Automotive-Ethernet sessions: the port's MAC address as text, its mode
 * (1 TAP, else direct) and its speed in bit/s (8 bytes), answered by the
 * board for the session's port; the capture-logging option, flag, error
 * state and the reopen request of a receive session; the queue unit the
 * session's data object reports. */
KELVORN_PROP_CONST qvPropSession_IntfEnetMacAddress = 0x0313FE01u;
/* The class byte is 0xE3, which is not among the class numbers above, although the property is
   used on a session. The MAC address and speed ids beside it carry 0x13, the interface class.
   Routing by class byte 0x10 would therefore miss all three. */
KELVORN_PROP_CONST qvPropSession_IntfEnetPortMode = 0x00E30012u;
/* The type byte is 0x08, that of 32-bit arrays, not the 0x09 of 64-bit numbers. The 8 bytes
   correspond to two array elements, so code choosing by type must not expect a single number. */
KELVORN_PROP_CONST qvPropSession_IntfEnetInterfaceSpeed = 0x0813FE02u;  /* no call-log name */
KELVORN_PROP_CONST qvPropSession_EnetLogOption = 0x001000BDu;  /* no call-log name */
KELVORN_PROP_CONST qvPropSession_EnetLogFlag = 0x021000BEu;  /* no call-log name */
KELVORN_PROP_CONST qvPropSession_EnetLogError = 0x021000BFu;
KELVORN_PROP_CONST qvPropSession_EnetLogReopen = 0x0210FECDu;  /* no call-log name */
KELVORN_PROP_CONST qvPropSession_QueueUnit = 0x0010000Eu;  /* no call-log name */
/* Time-synchronisation port: propagation delay measured, configured and its
 * threshold, in seconds (the board keeps nanoseconds). */
KELVORN_PROP_CONST qvPropSession_IntfEnetTimePortPropDelay = 0x011000E5u;
/* Values cross the interface as doubles and are scaled by 1e9 for the board: 0.0000005 seconds
   corresponds to 500 nanoseconds. */
KELVORN_PROP_CONST qvPropSession_IntfEnetTimePortPropDelayConfigured = 0x011000E6u;
KELVORN_PROP_CONST qvPropSession_IntfEnetTimePortPropDelayThreshold = 0x011000E7u;

/* Sub-properties of a session (one frame or PDU by index) */
KELVORN_PROP_CONST qvPropSessionSub_CANStartTimeOff = 0x01100081u;
/* Sub-properties use the session class 0x10 and share its number range, so the id does not show
   that an index is needed. The index has to travel beside the id, and one out of range is answered
   by kelvornErrSubPropertyIndex. */
KELVORN_PROP_CONST qvPropSessionSub_CANTxTime = 0x01100082u;
KELVORN_PROP_CONST qvPropSessionSub_SkipNCyclicFrames = 0x00100083u;
KELVORN_PROP_CONST qvPropSessionSub_J1939_AddrFilter = 0x03100086u;

/* Systems */
KELVORN_PROP_CONST qvPropSys_IntfRefsEthernet = 0x06110001u;
KELVORN_PROP_CONST qvPropSys_DevRefs = 0x06110002u;
KELVORN_PROP_CONST qvPropSys_IntfRefs = 0x06110003u;
KELVORN_PROP_CONST qvPropSys_IntfRefsCAN = 0x06110004u;
KELVORN_PROP_CONST qvPropSys_IntfRefsFlexRay = 0x06110005u;
KELVORN_PROP_CONST qvPropSys_VerBuild = 0x00110006u;
KELVORN_PROP_CONST qvPropSys_IntfRefsLIN = 0x06110007u;
/* The version parts are not numbered in order of significance: build is 0x0006, major 0x0008 and
   minor 0x0009. Read each by its own name rather than by counting up. */
KELVORN_PROP_CONST qvPropSys_VerMajor = 0x00110008u;
KELVORN_PROP_CONST qvPropSys_VerMinor = 0x00110009u;
KELVORN_PROP_CONST qvPropSys_VerPhase = 0x0011000Au;
KELVORN_PROP_CONST qvPropSys_VerUpdate = 0x0011000Bu;
KELVORN_PROP_CONST qvPropSys_UBOXPktTime = 0x0111000Cu;
KELVORN_PROP_CONST qvPropSys_IntfRefsAll = 0x0611000Du;

/* Devices */
KELVORN_PROP_CONST qvPropDev_FormFac = 0x00120001u;
KELVORN_PROP_CONST qvPropDev_IntfRefs = 0x06120002u;
KELVORN_PROP_CONST qvPropDev_Name = 0x03120003u;
KELVORN_PROP_CONST qvPropDev_NumPorts = 0x00120004u;
KELVORN_PROP_CONST qvPropDev_SerNum = 0x00120005u;
/* Integrated devices have no slot (see the model numbers in kelvornDeviceModels.h), so callers
   cannot rely on a slot number for every device. */
KELVORN_PROP_CONST qvPropDev_SlotNum = 0x00120006u;
KELVORN_PROP_CONST qvPropDev_NumPortsAll = 0x00120007u;
KELVORN_PROP_CONST qvPropDev_ProductNum = 0x00120008u;
/* Number 0x0008 also belongs to qvPropDev_ProductNum, a plain 32-bit value. Here the type byte
   0x06 announces a list of references, so the buffers for the two differ. */
KELVORN_PROP_CONST qvPropDev_IntfRefsAll = 0x06120008u;

/* Interfaces */
KELVORN_PROP_CONST qvPropIntf_DevRef = 0x05130001u;
KELVORN_PROP_CONST qvPropIntf_Name = 0x03130002u;
KELVORN_PROP_CONST qvPropIntf_Num = 0x00130003u;
KELVORN_PROP_CONST qvPropIntf_PortNum = 0x00130004u;
KELVORN_PROP_CONST qvPropIntf_Protocol = 0x00130005u;
KELVORN_PROP_CONST qvPropIntf_CANTcvrCap = 0x00130007u;
KELVORN_PROP_CONST qvPropIntf_CANTermCap = 0x00130008u;
KELVORN_PROP_CONST qvPropIntf_DongleState = 0x00130009u;
KELVORN_PROP_CONST qvPropIntf_DongleID = 0x0013000Au;
/* Number 0x000B is left out between the dongle's id and its revision, so the dongle ids are not
   one unbroken run. */
KELVORN_PROP_CONST qvPropIntf_DongleRevision = 0x0013000Cu;
KELVORN_PROP_CONST qvPropIntf_DongleFirmwareVersion = 0x0013000Du;
KELVORN_PROP_CONST qvPropIntf_DongleCompatibleRevision = 0x0013000Eu;
KELVORN_PROP_CONST qvPropIntf_DongleCompatibleFirmwareVersion = 0x0013000Fu;

#endif /* KELVORN_PROPERTIES_H */
