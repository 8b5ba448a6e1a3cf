/*
 * Maps an operation number to a library call, taking arguments from the decoded values and writing
 * outputs back into the same vector for the reply. Input and output arrays go through Usable and
 * Buffer, which tie the size passed on to the bytes really held.
 */
#include "simulation/rpcserver/RpcdOperations.h"

#include <algorithm>
#include <string>

#include "kelvorn.h"
#include "kelvornc.h"
#include "remote/client/RemoteClientStatus.h"
#include "remote/client/cPathGetter.h"
#include "remote/stubs/RemoteInterface.h"

namespace kelrpcd {

namespace {

using namespace kelvornRemote;

// The size a function may use of an array: the size parameter, never more
// than the bytes that arrived.
uint32_t Usable(const tValue& size, const tValue& array) {
    // A size of 100 with 16 bytes received gives 16; a size of 4 with the same bytes gives 4.
    return std::min<uint32_t>(size.number, static_cast<uint32_t>(array.bytes.size()));
}

// A byte array as the buffer of a function: never null, also when empty.
void* Buffer(tValue& array) {
    // One byte per thread, so connections served at the same time do not share it; Usable gives
    // size 0 with it.
    static thread_local uint8_t none = 0;
    return array.bytes.empty() ? &none : array.bytes.data();
}

// Bridges a parameter held as a number and a function wanting a bool. The flag starts from the
// request's value, which is what goes back, as 0 or 1, if the call leaves it alone.
int32_t ByteOutput(tValue& value, tApiStatus (*call)(uint32_t, bool*), uint32_t argument) {
    bool flag = value.number != 0;
    const int32_t status = call(argument, &flag);
    value.number = flag ? 1 : 0;
    return status;
}

}  // namespace

// The indexes are positions in the operation's parameter description, so `v` must come from
// DecodeRequest with the matching stub; a shorter vector would be read past its end.
int32_t RunOperation(uint32_t operation, std::vector<tValue>& v, const tVersion& version) {
    switch (operation) {
        case kSystemClose:
            return qvSystemClose(v[0].number);
        case kSystemOpen:
            return qvSystemOpen(&v[0].number);
        case kGetProperty:
            return qvGetProperty(v[0].number, v[1].number, Usable(v[2], v[3]), Buffer(v[3]));
        case kGetPropertySize:
            return qvGetPropertySize(v[0].number, v[1].number, &v[2].number);
        case kSetProperty:
            return qvSetProperty(v[0].number, v[1].number, Usable(v[2], v[3]), Buffer(v[3]));
        case kBlink:
            return qvBlink(v[0].number, v[1].number);
        case kGetVornPath:
            // This getter reports failure by throwing; the exception is turned into a status here
            // so that it does not leave the connection's thread and end the process.
            try {
                const nVORNRAPIC100::cPathGetter getter;
                getter.GetPath(v[0].number, Usable(v[1], v[2]), static_cast<char*>(Buffer(v[2])));
                return 0;
            } catch (...) {
                return nVORNRAPIC100::StatusFromCurrentException();
            }
        case kGetFileSignature64: {
            // The high half comes first: v[1] = 1 and v[2] = 5 give 4294967301. The cast must
            // precede the shift, as shifting a 32-bit value by 32 is undefined.
            const uint64_t rate = static_cast<uint64_t>(v[1].number) << 32 | v[2].number;
            const std::string path = Text(v[3]);
            return qvhdnGetFileSignature64(v[0].number != 0, rate, path.c_str(), static_cast<char*>(Buffer(v[5])),
                                           Usable(v[6], v[5]));
        }
        case kGetVersion:
            // Major and minor come from the command line, while the update number is the library
            // header's constant.
            v[0].number = version.major;
            v[1].number = version.minor;
            v[2].number = qvcVersionUpdate;
            return 0;
        case kDbOpenDatabase:
            // The temporary string lives until the call has returned, so the pointer stays valid
            // throughout it.
            return qvdbOpenDatabase(Text(v[0]).c_str(), &v[2].number);
        case kDbCloseDatabase:
            return qvdbCloseDatabase(v[0].number, v[1].number);
        case kDbGetProperty:
            return qvdbGetProperty(v[0].number, v[1].number, Usable(v[2], v[3]), Buffer(v[3]));
        case kDbGetPropertySize:
            return qvdbGetPropertySize(v[0].number, v[1].number, &v[2].number);
        case kDbFindObject:
            return qvdbFindObject(v[0].number, v[1].number, Text(v[2]).c_str(), &v[4].number);
        case kStartSelfTest:
            return qvStartSelfTest(v[0].number);
        case kProgressSelfTest:
            return qvProgressSelfTest(v[0].number, &v[1].number);
        case kStopSelfTest:
            return ByteOutput(v[1], &qvStopSelfTest, v[0].number);
        case kDbGetDatabaseList:
            return qvdbGetDatabaseList(nullptr, Usable(v[0], v[1]), static_cast<char*>(Buffer(v[1])),
                                       Usable(v[2], v[3]), static_cast<char*>(Buffer(v[3])), &v[4].number);
        case kDbGetDatabaseListSizes:
            return qvdbGetDatabaseListSizes(nullptr, &v[0].number, &v[1].number);
        case kDbIsDatabaseOpen: {
            // The alias travels without a NUL.
            bool open = v[2].number != 0;
            // Built from the whole array; c_str() then supplies the NUL the function needs.
            const std::string alias(v[1].bytes.begin(), v[1].bytes.end());
            const int32_t status = qvhdndbIsDatabaseOpen(alias.c_str(), &open);
            v[2].number = open ? 1 : 0;
            return status;
        }
        default:
            // Reached by numbers without a case, which leave the values untouched.
            return kelvornErrInternal;
    }
}

}  // namespace kelrpcd
