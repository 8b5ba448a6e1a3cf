/*
 * Puts an abstract class between the plug-in and the database library, so that code such as
 * cDatabaseHelper depends on an object it is given and not on the library's functions. A caller
 * can ask whether a slot is available before using it, and the implementation for the linked
 * library answers yes throughout. References are plain numbers, and results come back through
 * pointers with errors in the status.
 */
#pragma once
// The plug-in's gateway to the database library: eight pairs of
// availability query and call, bound by ImplicitVornDb to the linked library.
#include <cstdint>

class cEnsStatus;

namespace keldynlibgen {

class VornDbInterface {
public:
    // Implementations are held through shared pointers to this base class.
    virtual ~VornDbInterface() = default;
    // cDatabaseHelper makes its calls without asking first, so an implementation handed to it must
    // support the property, find, lock and unlock slots.
    virtual int IsOpenDatabaseAvailable() const = 0;
    virtual void OpenDatabase(uint8_t implicitOpen, const char* name, uint32_t* databaseRef, cEnsStatus* status) = 0;
    virtual int IsCloseDatabaseAvailable() const = 0;
    virtual void CloseDatabase(uint8_t implicitClose, uint32_t databaseRef, uint8_t force, cEnsStatus* status) = 0;
    virtual int IsFindObjectAvailable() const = 0;
    virtual void FindObject(uint32_t parentRef, uint32_t classCode, const char* name, uint32_t* ref,
                            cEnsStatus* status) = 0;
    virtual int IsGetPropertySizeAvailable() const = 0;
    virtual void GetPropertySize(uint32_t ref, uint32_t propertyId, uint32_t* size, cEnsStatus* status) = 0;
    virtual int IsGetPropertyAvailable() const = 0;
    // The size is that of the value buffer in bytes. For values of variable length, ask
    // GetPropertySize first.
    virtual void GetProperty(uint32_t ref, uint32_t propertyId, uint32_t size, void* value, cEnsStatus* status) = 0;
    virtual int IsGetReferenceClassAvailable() const = 0;
    virtual void GetReferenceClass(uint32_t ref, uint32_t* classOut, cEnsStatus* status) = 0;
    virtual int IsLockDatabaseObjectAvailable() const = 0;
    // The handle belongs to the caller and goes back through UnlockDatabaseObject, which has no
    // status and so cannot report a failure.
    virtual void* LockDatabaseObject(uint32_t ref, cEnsStatus* status) = 0;
    virtual int IsUnlockDatabaseObjectAvailable() const = 0;
    virtual void UnlockDatabaseObject(void* lockHandle) = 0;
};

// Binds every slot to the database library the plug-in links.
class ImplicitVornDb final : public VornDbInterface {
public:
    ImplicitVornDb() = default;
    ImplicitVornDb(const ImplicitVornDb&) = delete;
    ImplicitVornDb& operator=(const ImplicitVornDb&) = delete;

    // A constant is enough, because the functions are linked directly and not looked up at run
    // time.
    int IsOpenDatabaseAvailable() const override { return 1; }
    void OpenDatabase(uint8_t implicitOpen, const char* name, uint32_t* databaseRef, cEnsStatus* status) override;
    int IsCloseDatabaseAvailable() const override { return 1; }
    void CloseDatabase(uint8_t implicitClose, uint32_t databaseRef, uint8_t force, cEnsStatus* status) override;
    int IsFindObjectAvailable() const override { return 1; }
    void FindObject(uint32_t parentRef, uint32_t classCode, const char* name, uint32_t* ref,
                    cEnsStatus* status) override;
    int IsGetPropertySizeAvailable() const override { return 1; }
    void GetPropertySize(uint32_t ref, uint32_t propertyId, uint32_t* size, cEnsStatus* status) override;
    int IsGetPropertyAvailable() const override { return 1; }
    void GetProperty(uint32_t ref, uint32_t propertyId, uint32_t size, void* value, cEnsStatus* status) override;
    int IsGetReferenceClassAvailable() const override { return 1; }
    void GetReferenceClass(uint32_t ref, uint32_t* classOut, cEnsStatus* status) override;
    int IsLockDatabaseObjectAvailable() const override { return 1; }
    void* LockDatabaseObject(uint32_t ref, cEnsStatus* status) override;
    int IsUnlockDatabaseObjectAvailable() const override { return 1; }
    void UnlockDatabaseObject(void* lockHandle) override;
};

}  // namespace keldynlibgen
