#pragma once
// Making a remote session: the binding for a host and the version check.
#include "remote/client/SessionTable.h"

namespace nVORNRAPIC100 {

// Null, "", "localhost" and "127.0.0.1" name the local session.
bool IsLocalHost(const char* host);
// A binding to the remote interface on `host` and a checked server
// version; throws kelvornErrRemoteCall or kelvornErrRemoteVersion.
tSessionOwner ConnectSession(const char* host);

}  // namespace nVORNRAPIC100
