// A translator manager that knows one translator, "sim_manager_xlator":
// its static description is "manager text <code>" and its "json1" report
// holds one usage item with the translator's creation count. The session
// counts the translators it handed out and still owns.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "foundation/status/kelerrStatus.h"
#include "ipstack/xlator/Xlator.h"

namespace {

constexpr char kKnownName[] = "sim_manager_xlator";

// `created` only grows and supplies the serials; `alive` rises and falls as translators are
// created and destroyed.
struct ManagerSession {
    int created;
    int alive;
};

// `record` must stay the first member: callers see only its address, which DynamicDesc casts back
// to the whole object and DestroyDoubleXlator passes to free.
struct DoubleXlator {
    kelxlator_Xlator record;
    int serial;
};

// Calls the caller's reallocator with a null old block to get a new one. The extra byte holds the
// NUL, and a failed allocation returns null.
char* Copy(const char* text, kelxlator::ReallocCallback alloc, void* context, kelerr::Status* status) {
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(alloc(nullptr, length + 1, context, status));
    if (copy) std::memcpy(copy, text, length + 1);
    return copy;
}

char* StaticDesc(kelxlator_Xlator*, int32_t code, uint32_t, kelxlator::ReallocCallback alloc, void* context,
                 kelerr::Status* status) {
    char text[64];
    // The longest code, -2147483648, makes 24 characters and a NUL, well within the buffer.
    std::snprintf(text, sizeof text, "manager text %d", code);
    return Copy(text, alloc, context, status);
}

char* DynamicDesc(kelxlator_Xlator* self, const char*, uint32_t, const char*, kelxlator::ReallocCallback alloc,
                  void* context, kelerr::Status* status) {
    char text[128];
    // The value is the serial as a quoted string, so the session's first translator reports "1".
    std::snprintf(text, sizeof text, "{\"dynamic\":[{\"type\":\"usage\",\"key\":\"Serial\",\"value\":\"%d\"}]}",
                  reinterpret_cast<DoubleXlator*>(self)->serial);
    return Copy(text, alloc, context, status);
}

void DestroyDoubleXlator(kelxlator_Xlator* self) { std::free(self); }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* kelxlatormgr_createSession(kelerr::Status*) {
    // Zeroed memory starts both counters at 0.
    return std::calloc(1, sizeof(ManagerSession));
}

__attribute__((visibility("default"))) void kelxlatormgr_destroySession(void* session) {
    // A translator still alive here was never handed back.
    if (static_cast<ManagerSession*>(session)->alive != 0) std::abort();
    std::free(session);
}

__attribute__((visibility("default"))) kelxlator_Xlator* kelxlatormgr_createXlator(void* session, const char* name,
                                                                                    kelerr::Status* status, int) {
    // The name is checked before the session is touched, so a refused request changes neither
    // counter.
    if (std::strcmp(name, kKnownName) != 0) {
        status->SetCodeWithLocation(kelapalerr_resourceNotFound,
                                    KELERR_LOCATION("kelxlator", kelapalerr_resourceNotFound));
        return nullptr;
    }
    auto* manager = static_cast<ManagerSession*>(session);
    auto* xlator = static_cast<DoubleXlator*>(std::malloc(sizeof(DoubleXlator)));
    if (!xlator) return nullptr;
    xlator->record = kelxlator_Xlator{sizeof(kelxlator_Xlator), &DestroyDoubleXlator, &StaticDesc, &DynamicDesc};
    // Counting starts only once the allocation has succeeded. The increment comes first, so
    // serials run 1, 2, 3, and a destroyed translator's number is not used again.
    xlator->serial = ++manager->created;
    ++manager->alive;
    return &xlator->record;
}

// The session must be the one that created the translator, or both `alive` counts go wrong and
// kelxlatormgr_destroySession aborts.
__attribute__((visibility("default"))) void kelxlatormgr_destroyXlator(void* session, kelxlator_Xlator* xlator) {
    --static_cast<ManagerSession*>(session)->alive;
    xlator->destroy(xlator);
}

}  // extern "C"
