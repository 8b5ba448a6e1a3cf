#pragma once
// A translator session: resolves translator names to translators (the
// local registrations first, then the optional translator-manager library),
// creates each at most once and destroys them all at its end.
#include <cstddef>
#include <cstdint>

#include "foundation/kelhtl/kelhtlBasicString.h"
#include "foundation/status/kelerrStatus.h"
#include "ipstack/xlator/Xlator.h"

namespace kelxlator {

class Session;

// How a cached translator is released.
class DestroyXlator {
public:
    virtual ~DestroyXlator() = default;
    virtual void destroy(kelxlator_Xlator* xlator) = 0;
};

// Calls the record's own destroy.
class DestroyLocalXlator final : public DestroyXlator {
public:
    void destroy(kelxlator_Xlator* xlator) override;
};

// Hands the translator back to the translator-manager library.
class DestroyExportedXlator final : public DestroyXlator {
public:
    explicit DestroyExportedXlator(Session* session) : m_session(session) {}
    void destroy(kelxlator_Xlator* xlator) override;

private:
    Session* m_session;
};

// Entry points of "libkelxlator.so.1".
using ManagerCreateSession = void* (*)(kelerr::Status* status);
using ManagerDestroySession = void (*)(void* session);
using ManagerCreateXlator = kelxlator_Xlator* (*)(void* session, const char* name, kelerr::Status* status, int flags);
using ManagerDestroyXlator = void (*)(void* session, kelxlator_Xlator* xlator);

inline constexpr char kManagerLibraryName[] = "libkelxlator.so.1";

class Session {
public:
    // A new session, or null (status already an error, or no memory).
    static Session* create(kelerr::Status& status);
    // Accepts null.
    static void destroy(Session* session);

    // The translator of that name, created when needed; null with the
    // status set on failure.
    kelxlator_Xlator* findXlator(const char* name, kelerr::Status& status);

    char* getStaticDesc(int32_t code, const char* xlatorName, uint32_t locale, ReallocCallback alloc, void* context,
                        kelerr::Status& status);
    // The translator is the one the detail's "translator" key names.
    char* getDynamicDesc(const char* json, uint32_t locale, const char* format, ReallocCallback alloc, void* context,
                         kelerr::Status& status);

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

private:
    friend class DestroyExportedXlator;

    struct CacheEntry {
        kelhtl::BasicString name;
        kelxlator_Xlator* xlator = nullptr;
        DestroyXlator* destroyer = nullptr;
    };

    Session() : m_destroyExported(this) {}
    ~Session();

    kelxlator_Xlator* findCached(const char* name) const;
    kelxlator_Xlator* createLocal(const char* name, bool& registered, kelerr::Status& status);
    kelxlator_Xlator* createExported(const char* name, kelerr::Status& status);
    bool loadManager(kelerr::Status& status);
    void unloadManager();
    // Appends an entry; false when the cache cannot take it.
    bool addToCache(const char* name, kelxlator_Xlator* xlator, DestroyXlator* destroyer, kelerr::Status& status);

    void* m_managerLibrary = nullptr;
    kelerr::Status m_managerLoadStatus;
    ManagerCreateSession m_createSession = nullptr;
    ManagerDestroySession m_destroySession = nullptr;
    ManagerCreateXlator m_createXlator = nullptr;
    ManagerDestroyXlator m_destroyXlator = nullptr;
    void* m_managerSession = nullptr;
    DestroyLocalXlator m_destroyLocal;
    DestroyExportedXlator m_destroyExported;
    size_t m_capacity = 0;
    size_t m_count = 0;
    CacheEntry* m_entries = nullptr;
};

}  // namespace kelxlator

// The library's entry points to a translator session: Session::create and
// Session::destroy.
kelxlator::Session* kelxlator_createSession(kelerr::Status& status);
void kelxlator_destroySession(kelxlator::Session* session);
