#pragma once
// A platform status kept on the stack that turns into a kelerr::Exception
// when it goes out of scope holding an error.
#include "foundation/kelapal/quarks/tStatus.h"

namespace kelerr {

class Status;

class LocatedStatus : public nKELAPAL000::tStatus {
public:
    LocatedStatus() = default;
    LocatedStatus(const LocatedStatus&) = delete;
    LocatedStatus& operator=(const LocatedStatus&) = delete;
    // Throws kelerr::Exception with the copied status when the code is an
    // error and no other exception is in flight.
    ~LocatedStatus() noexcept(false);

    // Offers the code to `target`; when taken and this is a full record,
    // adds "file" and "line" (when the file is known) and "component" (when
    // known) to its detail. False only when a member could not be written.
    bool CopyTo(Status& target) const;
};

}  // namespace kelerr
