#pragma once
// Making a process-wide table while the library loads, so that no fork
// catches its setup (which registers the fork handlers) half done.

namespace nKELVRNIPSTACK_LIB_23_8 {

// Calls `make` (the table's getInstance); false when it threw, in which case
// the first call makes the table.
template <typename tMake>
bool MadeAtLoad(tMake make) noexcept {
    try {
        make();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
