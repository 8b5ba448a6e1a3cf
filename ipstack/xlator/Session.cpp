/*
 * Finds the translator for a name, keeps it for later calls and passes it requests for static and
 * dynamic descriptions. A lookup tries the session's cache, then the translators built into the
 * library, then an external manager library that is loaded on first need. Each cache entry carries
 * the destroyer that fits the translator's source, so the session can end both sorts alike. The
 * session owns what it caches; pointers returned by findXlator are valid until it is destroyed.
 */
#include "ipstack/xlator/Session.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "foundation/keldynlib/keldynlib.h"
#include "ipstack/xlator/LocalRegistration.h"
#include "ipstack/xlator/XlatorDetail.h"
#include "ipstack/xlator/XlatorLocation.h"

namespace kelxlator {

namespace {

constexpr size_t kInitialCacheCapacity = 4;
constexpr size_t kMinGrownCacheCapacity = 8;
constexpr int kBindNow = 2;

void SetSessionMemoryFull(kelerr::Status& status) {
    status.SetCodeWithLocation(kelapalerr_memoryFull, KELXLATOR_LOCATION(kelapalerr_memoryFull));
}

void SetUnsupported(kelerr::Status& status, const char* debug, const char* xlatorName) {
    if (status.SetCodeWithLocation(kelapalerr_resourceNotFound, KELXLATOR_LOCATION(kelapalerr_resourceNotFound)))
        AppendDetailGroup(status, "kelxlator_debug", {{"debug", debug}, {"xlatorName", xlatorName}});
}

}  // namespace

// A built-in translator carries its own destroy function; one from the manager must go back
// through the manager session that made it.
void DestroyLocalXlator::destroy(kelxlator_Xlator* xlator) { xlator->destroy(xlator); }

void DestroyExportedXlator::destroy(kelxlator_Xlator* xlator) {
    // The pointer is null once the manager is unloaded.
    if (m_session->m_destroyXlator) m_session->m_destroyXlator(m_session->m_managerSession, xlator);
}

Session* Session::create(kelerr::Status& status) {
    if (status.IsFatal()) return nullptr;
    Session* session = new (std::nothrow) Session();
    if (!session) {
        if (status.SetCodeWithLocation(kelapalerr_memoryFull, KELXLATOR_LOCATION(kelapalerr_memoryFull)))
            AppendDetailGroup(status, "kelxlator_debug", {{"debug", "failed to allocate Session memory"}});
        return nullptr;
    }
    session->m_entries = new (std::nothrow) CacheEntry[kInitialCacheCapacity];
    if (!session->m_entries) {
        SetSessionMemoryFull(status);
        delete session;
        return nullptr;
    }
    session->m_capacity = kInitialCacheCapacity;
    return session;
}

void Session::destroy(Session* session) { delete session; }

Session::~Session() {
    // Translators go before the manager: the exported destroyer calls into the manager library,
    // and unloadManager clears the function pointers it needs.
    for (size_t i = 0; i < m_count; ++i) {
        if (m_entries[i].xlator) m_entries[i].destroyer->destroy(m_entries[i].xlator);
        m_entries[i].name.clear();
    }
    delete[] m_entries;
    if (m_managerLibrary) unloadManager();
}

kelxlator_Xlator* Session::findCached(const char* name) const {
    const size_t length = std::strlen(name);
    for (size_t i = 0; i < m_count; ++i) {
        const CacheEntry& entry = m_entries[i];
        if (entry.name.size() == length && std::memcmp(entry.name.c_str(), name, length) == 0)
            return entry.xlator;  // the first entry of the name decides
    }
    return nullptr;
}

// Takes over the translator only when it returns true; on false the caller still has to destroy
// it.
bool Session::addToCache(const char* name, kelxlator_Xlator* xlator, DestroyXlator* destroyer,
                         kelerr::Status& status) {
    if (status.IsFatal()) return false;
    if (m_count == m_capacity) {
        // Grows by half, but at least to 8: full arrays of 4, 8 and 12 entries grow to 8, 12 and
        // 18. The count plus 1 ensures room for the new entry.
        const size_t grown = std::max({kMinGrownCacheCapacity, m_capacity + m_capacity / 2, m_count + 1});
        CacheEntry* entries = new (std::nothrow) CacheEntry[grown];
        if (!entries) {
            SetSessionMemoryFull(status);
            return false;
        }
        for (size_t i = 0; i < m_count; ++i) entries[i] = std::move(m_entries[i]);
        delete[] m_entries;
        m_entries = entries;
        m_capacity = grown;
    }
    CacheEntry& entry = m_entries[m_count];
    // The name is the one step that can fail here, so it comes first; the entry counts only after
    // ++m_count, and a failed one is written over by the next call.
    entry.name.assign(name, status);
    if (status.IsFatal()) return false;
    entry.xlator = xlator;
    entry.destroyer = destroyer;
    ++m_count;
    return true;
}

// `registered` tells an unknown name from a built-in translator that could not be made. Only the
// first leads on to the manager.
kelxlator_Xlator* Session::createLocal(const char* name, bool& registered, kelerr::Status& status) {
    registered = false;
    for (const LocalXlatorRegistration* registration = LocalXlatorRegistration::First(); registration;
         registration = registration->Next()) {
        if (std::strcmp(registration->name, name) != 0) continue;
        registered = true;
        kelxlator_Xlator* xlator = registration->create(name, registration->settings, status);
        if (!xlator) return nullptr;
        if (!addToCache(name, xlator, &m_destroyLocal, status)) {
            // Not cached, so nobody else would release it.
            xlator->destroy(xlator);
            return nullptr;
        }
        return xlator;
    }
    return nullptr;
}

bool Session::loadManager(kelerr::Status& status) {
    // A failed load is remembered: later calls get the stored error again without another try at
    // loading the library.
    if (m_managerLoadStatus.IsFatal()) {
        status.Merge(m_managerLoadStatus);
        return false;
    }
    m_managerLibrary = keldynlib_load(kManagerLibraryName, kBindNow, status);
    if (m_managerLibrary) {
        m_createSession = reinterpret_cast<ManagerCreateSession>(
            keldynlib_symbol(m_managerLibrary, "kelxlatormgr_createSession", status));
        m_destroySession = reinterpret_cast<ManagerDestroySession>(
            keldynlib_symbol(m_managerLibrary, "kelxlatormgr_destroySession", status));
        m_createXlator = reinterpret_cast<ManagerCreateXlator>(
            keldynlib_symbol(m_managerLibrary, "kelxlatormgr_createXlator", status));
        m_destroyXlator = reinterpret_cast<ManagerDestroyXlator>(
            keldynlib_symbol(m_managerLibrary, "kelxlatormgr_destroyXlator", status));
        // Called only if none of the four lookups left a fatal status.
        if (!status.IsFatal()) m_managerSession = m_createSession(&status);
    }
    if (!status.IsFatal() && m_managerSession) return true;
    // A manager that returns no session and no error gets an error here, so that the failure is
    // stored like the others.
    if (!status.IsFatal() &&
        status.SetCodeWithLocation(kelapalerr_invalidParameter, KELXLATOR_LOCATION(kelapalerr_invalidParameter)))
        AppendDetailGroup(status, "kelxlator_debug", {{"debug", "translator manager made no session"}});
    unloadManager();
    m_managerLoadStatus.Merge(status);
    return false;
}

void Session::unloadManager() {
    // The session ends first, while its function is still loaded; clearing the pointers afterwards
    // leaves nothing that points into the unloaded library. Both tests are needed because a load
    // can stop halfway.
    if (m_destroySession && m_managerSession) m_destroySession(m_managerSession);
    m_createSession = nullptr;
    m_destroySession = nullptr;
    m_createXlator = nullptr;
    m_destroyXlator = nullptr;
    m_managerSession = nullptr;
    keldynlib_unload(m_managerLibrary);
    m_managerLibrary = nullptr;
}

kelxlator_Xlator* Session::createExported(const char* name, kelerr::Status& status) {
    if (!m_managerLibrary && !loadManager(status)) return nullptr;
    kelxlator_Xlator* xlator = m_createXlator(m_managerSession, name, &status, 0);
    if (!xlator) return nullptr;
    // A translator that arrives with a fatal status or cannot be cached goes straight back to the
    // manager, since no cache entry would release it.
    if (status.IsFatal() || !addToCache(name, xlator, &m_destroyExported, status)) {
        m_destroyXlator(m_managerSession, xlator);
        return nullptr;
    }
    return xlator;
}

kelxlator_Xlator* Session::findXlator(const char* name, kelerr::Status& status) {
    if (status.IsFatal()) return nullptr;
    if (kelxlator_Xlator* cached = findCached(name)) return cached;
    bool registered = false;
    kelxlator_Xlator* xlator = createLocal(name, registered, status);
    if (registered) return xlator;
    return createExported(name, status);
}

char* Session::getStaticDesc(int32_t code, const char* xlatorName, uint32_t locale, ReallocCallback alloc,
                             void* context, kelerr::Status& status) {
    kelxlator_Xlator* xlator = findXlator(xlatorName, status);
    if (!xlator) return nullptr;
    // A translator may leave out either description function; that is an error of its own, apart
    // from a translator that was not found.
    if (!xlator->getStaticDesc) {
        SetUnsupported(status, "xlator doesn't support getStaticDesc", xlatorName);
        return nullptr;
    }
    return xlator->getStaticDesc(xlator, code, locale, alloc, context, &status);
}

char* Session::getDynamicDesc(const char* json, uint32_t locale, const char* format, ReallocCallback alloc,
                              void* context, kelerr::Status& status) {
    if (status.IsFatal()) return nullptr;
    size_t rawLength = 0;
    // The translator's name is read from the JSON itself, whereas getStaticDesc is given it; a
    // missing name is an error here, not a reason to use the default translator.
    const char* raw = kelerrJson_GetString(kelerrJson_FindMember(json, "translator"), nullptr, &rawLength, nullptr);
    kelhtl::BasicString name;
    if (raw && rawLength > 0) {
        name.reserve(rawLength, status);
        if (status.IsFatal()) return nullptr;
        char* out = new (std::nothrow) char[rawLength + 1];
        if (!out) {
            SetSessionMemoryFull(status);
            return nullptr;
        }
        // A name that cannot be decoded stays empty and is reported below like a missing one.
        if (kelerrJson_Unescape(raw, rawLength, out)) name.assign(out, status);
        delete[] out;
    }
    if (status.IsFatal()) return nullptr;
    if (name.empty()) {
        if (status.SetCodeWithLocation(kelapalerr_resourceNotFound, KELXLATOR_LOCATION(kelapalerr_resourceNotFound)))
            AppendDetailGroup(status, "kelxlator_debug",
                              {{"debug", "could not find translator key in json"}, {"json", json}});
        return nullptr;
    }
    kelxlator_Xlator* xlator = findXlator(name.c_str(), status);
    if (!xlator) return nullptr;
    if (!xlator->getDynamicDesc) {
        SetUnsupported(status, "xlator doesn't support getDynamicDesc", name.c_str());
        return nullptr;
    }
    return xlator->getDynamicDesc(xlator, json, locale, format, alloc, context, &status);
}

}  // namespace kelxlator

kelxlator::Session* kelxlator_createSession(kelerr::Status& status) { return kelxlator::Session::create(status); }

void kelxlator_destroySession(kelxlator::Session* session) { kelxlator::Session::destroy(session); }
