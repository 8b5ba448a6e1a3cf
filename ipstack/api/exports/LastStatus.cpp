#include "ipstack/api/exports/LastStatus.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

// Made on first use in a thread; its destructor frees the detail at thread exit.
struct LastStatusBlock {
    bool initialised = false;
    kelerr::Status status;
};

LastStatusBlock& Block() {
    thread_local LastStatusBlock block;
    block.initialised = true;
    return block;
}

}  // namespace

void SetLastStatus(const kelerr::Status& status) noexcept {
    kelerr::Status& last = Block().status;
    last.code = 0;
    last.SetJson("{}");
    if (status.code != 0) last.Merge(status);
}

void ClearLastStatus() noexcept {
    kelerr::Status& last = Block().status;
    last.code = 0;
    last.SetJson("{}");
}

void GetLastStatus(kelerr::Status& status) noexcept { status.Merge(Block().status); }

int32_t GetLastStatusCode() noexcept { return Block().status.code; }

}  // namespace nKELVRNIPSTACK_LIB_23_8
