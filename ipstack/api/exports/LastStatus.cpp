#include "ipstack/api/exports/LastStatus.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

// Made on first use in a thread; its destructor frees the detail at thread
// exit. `clean` while the status is code 0 with "{}", so that a success
// after a success writes nothing.
struct LastStatusBlock {
    bool initialised = false;
    bool clean = true;
    kelerr::Status status;
};

LastStatusBlock& Block() {
    thread_local LastStatusBlock block;
    block.initialised = true;
    return block;
}

void Clear(LastStatusBlock& block) noexcept {
    if (block.clean) return;
    block.status.code = 0;
    // Without memory for "{}" the old detail must go.
    if (block.status.SetJson("{}") == nullptr) block.status = kelerr::Status();
    block.clean = true;
}

}  // namespace

void SetLastStatus(const kelerr::Status& status) noexcept {
    LastStatusBlock& block = Block();
    Clear(block);
    if (status.code == 0) return;
    block.clean = false;
    block.status.Merge(status);
}

void ClearLastStatus() noexcept { Clear(Block()); }

void GetLastStatus(kelerr::Status& status) noexcept { status.Merge(Block().status); }

int32_t GetLastStatusCode() noexcept { return Block().status.code; }

}  // namespace nKELVRNIPSTACK_LIB_23_8
