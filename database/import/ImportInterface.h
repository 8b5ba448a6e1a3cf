#pragma once
// The import interface: the only way the format readers write a database.
// Each operation turns one call into rows and columns of the cache schema.
//
// `database` points to the index of the open database being filled. Every
// operation returns 0, a negative error or a positive warning; none throws.
// Callers hold the API lock (the import runs inside an export).
#include <cstdint>
#include <string_view>

#include "database/core/DbTypes.h"
#include "database/import/ImportTypes.h"

namespace kelvorndb {

// Creates an object of `type` under the parent and writes its id to *newId.
int32_t CreateChildObject(DbIndex* database, uint32_t type, const char* name, uint32_t parentType,
                          ImportObjectId parentId, ImportObjectId* newId);

// Connects two existing objects (a PDU to a placement, an instance to a
// subframe, a signal to an instance, a coding to a signal, an ECU to a
// connector).
int32_t Link(DbIndex* database, uint32_t type, ImportObjectId id, uint32_t parentType, ImportObjectId parentId);

// Stores one property. The value stands in its natural in-memory form
// (little-endian integer, IEEE double or NUL-terminated text) of `size` bytes.
int32_t importSetProperty(DbIndex* database, ImportObjectId id, uint32_t propertyId, const void* value,
                          uint64_t size);

// A signal placed in a PDU, with its coding, as one call writes it: the
// values the SIG_INST, SIGNAL and CODING properties of the same names take.
struct ImportSignalRow {
    const char* name = "";
    uint16_t startBit = 0;
    int16_t byteOrder = 0;
    uint32_t layoutFlags = 0;
    double defaultValue = 0;
    std::string_view comment;
    uint32_t numBits = 0;
    int16_t dataType = 0;
    double factor = 0;
    double offset = 0;
    double minimum = 0;
    double maximum = 0;
    std::string_view unit;
    // Values left NULL when false, as when their property is never set.
    bool hasStartBit = true;
    bool hasByteOrder = true;
    bool hasLayoutFlags = true;
    bool hasDefaultValue = true;
    // A CODING written earlier that the signal shares (0: a new one from the
    // values above).
    ImportObjectId coding = 0;
};

// The rows importSignalRows wrote or linked.
struct ImportSignalRowIds {
    ImportObjectId sigInst = 0;
    ImportObjectId signal = 0;
    ImportObjectId coding = 0;
};

// Creates the SIG_INST (in `subFrame` unless 0), SIGNAL and CODING of
// `signal` under `pdu`, each row written whole at once: the rows and row ids
// CreateChildObject, importSetLayoutFlags, importSetProperty and Link would
// give them. The ids in *ids (all 0 on a failure).
int32_t importSignalRows(DbIndex* database, ImportObjectId pdu, ImportObjectId subFrame,
                         const ImportSignalRow& signal, ImportSignalRowIds* ids);
// True when importSignalRows takes the values: no NaN written, texts within
// the size a text property takes.
bool importSignalRowWritable(const ImportSignalRow& signal);
// The same, with the placement's id in *sigInst.
int32_t importSignalRow(DbIndex* database, ImportObjectId pdu, ImportObjectId subFrame,
                        const ImportSignalRow& signal, ImportObjectId* sigInst);

// A frame with its one PDU placed at bit 0, as one call writes them: the
// values the TRIGGERING and PDU properties of the same names take, and the
// PDU's timing: cyclic every `cycleTime` seconds (and on event too when
// `alsoOnEvent`), else on event with a debounce of `debounceTime` seconds
// when above 0.
struct ImportFrameRow {
    const char* name = "";
    const char* pduName = "";
    int32_t identifier = 0;
    int16_t extended = 0;
    uint32_t numBytes = 0;
    std::string_view comment;
    uint32_t appProtocol = 0;
    uint32_t canFdMode = 0;
    uint32_t frameLayoutFlags = 0;
    uint32_t pduLayoutFlags = 0;
    bool cyclic = false;
    double cycleTime = 0;
    bool alsoOnEvent = false;
    double debounceTime = 0;
};

// Creates the TRIGGERING, PDU and PDU_INST of `frame` in `cluster`, each row
// written whole: the rows and row ids CreateChildObject, importSetProperty,
// importSetLayoutFlags and Link would give them. The ids in *frameId and
// *pduId.
int32_t importFrameRows(DbIndex* database, ImportObjectId cluster, const ImportFrameRow& frame,
                        ImportObjectId* frameId, ImportObjectId* pduId);

// Stores layout flags the reader found itself from the values it writes, by
// the layout rules, on a TRIGGERING, PDU, SIG_INST or MULTIPLEXER. Frames and
// PDUs that have flags are not validated again when the import ends.
int32_t importSetLayoutFlags(DbIndex* database, uint32_t type, ImportObjectId id, uint32_t flags);
// Free-form attributes, attribute enumerations and value tables.
int32_t importAddAttribute(DbIndex* database, uint32_t objectType, ImportObjectId id, const char* name,
                           const char* value, uint8_t isDefault);
int32_t importAddAttributeEnum(DbIndex* database, uint32_t objectType, const char* name, const char* value);
int32_t importAddValueTable(DbIndex* database, ImportObjectId sigInstId, const char* valueTable);

}  // namespace kelvorndb
