#include "ipstack/api/exports/LastStatus.h"

#include <new>

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

// What every export reads: plain data with no constructor, so a success
// after a success costs one flag test. The status is made in place at the
// thread's first failure. Initial-exec: a fixed offset from the thread
// pointer instead of a call into the loader; its 32 bytes fit the static
// TLS space the loader keeps for libraries opened at run time.
struct LastStatusSlot {
    alignas(kelerr::Status) unsigned char storage[sizeof(kelerr::Status)];
    bool made;
    bool dirty;  // the status is something other than code 0 with "{}"
};
[[gnu::tls_model("initial-exec")]] thread_local LastStatusSlot t_slot;

kelerr::Status& Made() noexcept { return *std::launder(reinterpret_cast<kelerr::Status*>(t_slot.storage)); }

// Ends the status at thread exit; made with it.
struct StatusOwner {
    ~StatusOwner() {
        if (!t_slot.made) return;
        Made().~Status();
        t_slot.made = false;
        t_slot.dirty = false;
    }
};

kelerr::Status& Current() noexcept {
    if (!t_slot.made) {
        thread_local StatusOwner owner;
        static_cast<void>(owner);
        new (t_slot.storage) kelerr::Status();
        t_slot.made = true;
    }
    return Made();
}

void Clear() noexcept {
    if (!t_slot.dirty) return;
    kelerr::Status& status = Made();
    status.code = 0;
    // Without memory for "{}" the old detail must go.
    if (status.SetJson("{}") == nullptr) status = kelerr::Status();
    t_slot.dirty = false;
}

[[gnu::noinline]] void Replace(const kelerr::Status& status) noexcept {
    Clear();
    if (status.code == 0) return;
    t_slot.dirty = true;
    Current().Merge(status);
}

}  // namespace

// Hot: every export ends here; a success after a success writes nothing.
[[gnu::hot]] void SetLastStatus(const kelerr::Status& status) noexcept {
    if (status.code != 0 || t_slot.dirty) Replace(status);
}

void ClearLastStatus() noexcept { Clear(); }

void GetLastStatus(kelerr::Status& status) noexcept { status.Merge(Current()); }

int32_t GetLastStatusCode() noexcept { return t_slot.made ? Made().code : 0; }

}  // namespace nKELVRNIPSTACK_LIB_23_8
