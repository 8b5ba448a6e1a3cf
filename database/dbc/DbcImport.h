#pragma once
// Conversion of a DBC or KCD model into database rows through the import
// interface (used by the entry point in DbcEntryPoints.cpp).
#include <cstdint>
#include <string>
#include <string_view>

#include "database/core/DbTypes.h"
#include "database/dbc/DbcModel.h"

namespace kelvorndc {

// Writes `model` as one cluster into the open database `database`; the
// first failing import call ends the conversion and is the result.
int32_t convertModel(const CKcDbAccess& model, kelvorndb::DbIndex* database);

// The value-table text of a signal instance: entries in ascending value
// order (stable), "value,text" joined with ',', at most 8191 characters.
std::string valueTableText(const CKcVtables& table);

// The J1939 NAME an ECU's attributes give.
uint64_t getJ1939Name(const CKcAttributes& ecu);

// An attribute value that is one whole decimal number of 32 bits; false
// (value 0) for anything else.
bool attributeAsUnsigned(const CKcAttributes& object, const char* name, uint32_t& value);

// The bits of a node attribute the import reads as a whole number (the
// station address, the J1939 NAME fields); 0 for any other attribute. A
// value that needs more bits is not taken.
unsigned nodeNumberWidth(std::string_view attribute);

}  // namespace kelvorndc
