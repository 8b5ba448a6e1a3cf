#pragma once
// The kind of a database name by its extension.
#include "database/core/DbTypes.h"

namespace kelvorndb {

// ':' followed by at least two ASCII letters, digits or '_', where the last
// may instead be ':' (":memory:", ":can_fd:").
bool isInMemoryName(const char* name);

// NULL, empty or in-memory: InMemory. Otherwise by the text after the last
// '.' met from the end before any '/' or '\' (ASCII case ignored): xml,
// dbc, kcd, ldf, db, arxml; another extension: Other. No extension: a name
// with '/' or '\' is NoExtension, else Alias.
DbFileType getFileTypeByExtension(const char* name);

}  // namespace kelvorndb
