// The first two steps of the walk: refuse unsupported FIBEX versions, then
// create the PROJECT object every cluster hangs under.
#include <cstring>

#include "database/fibex/ToTransferContextX12.h"

namespace kelvornfx {

namespace {
constexpr FibexVersion kLowestSupported{1, 0, 0, 0};
}

// The two tests are independent: a file that declares version 0.9.0 and also FIBEX PLUS
// conformance gets two messages. Either one sets the error status that CreateProject tests on
// entry, so this check has to run first.
void ToTransferContextX12::CheckFibexVersion() {
    if (status_.HoldsError()) return;
    if (version_.IsLower(kLowestSupported)) {
        status_.Set(X12EUnsupportedVersion);
        report_.Log(kCatErr, 0, "Unsupported FIBEX Version: %lu.%lu.%lu.", static_cast<unsigned long>(version_.major),
                    static_cast<unsigned long>(version_.minor), static_cast<unsigned long>(version_.revision));
    }
    if (project_->GetChild("fx:MANUFACTURER-EXTENSION")->GetChild("fx:FIBEX-PLUS-VERSION")->IsValid()) {
        status_.Set(X12EUnsupportedVersion);
        report_.Log(kCatErr, 0,
                    "Unsupported FIBEX version (the file declares FIBEX PLUS conformance, which is not supported).");
    }
}

// Both the ID attribute and the short name must be non-empty before anything is created.
// projectId_ receives the id of the new object.
void ToTransferContextX12::CreateProject() {
    if (status_.HoldsError()) return;
    if (!*project_->GetAttribute("ID")) {
        status_.Set(X12ESemantic);
        report_.Log(kCatErr, 0, "%s: Missing \"ID\" attribute.", DescribeElement(0, project_));
        return;
    }
    const char* name = GetShortName(project_);
    if (!*name) {
        status_.Set(X12ESemantic);
        return;
    }
    CreateChildObject(kelvorndb::PROJECT, name, kelvorndb::DATABASE, 0, &projectId_);
    // The description needs an object to attach to, so a failed creation or an id of 0 skips it.
    if (!status_.HoldsError() && projectId_ != 0)
        TransferDescription(project_, kelvorndb::IDIP_PROJECT_COMMENT_STR, projectId_);
}

}  // namespace kelvornfx
