#pragma once
// Lock objects of the Quillbox code library.
#include <cstdint>

namespace kel::vbx {
class RecursiveMutex;
}

namespace Quillbox {

// Abstract lock object.
class CkelSyncObject {
public:
    CkelSyncObject() = default;
    virtual ~CkelSyncObject() = default;
    CkelSyncObject(const CkelSyncObject&) = delete;
    CkelSyncObject& operator=(const CkelSyncObject&) = delete;

    virtual void Set(int value) = 0;
    virtual int Lock(uint32_t timeout) = 0;
    virtual void Unlock() = 0;

protected:
    int value_ = 0;
};

// A recursive critical section: its owner may lock it again; each lock needs
// one unlock.
class CkelCS : public CkelSyncObject {
public:
    CkelCS();
    ~CkelCS() override;

    // Stores value (nothing reads it).
    void Set(int value) override;
    // Waits without a time limit (the timeout is ignored); returns 1.
    int Lock(uint32_t timeout = 0xFFFFFFFFu) override;
    void Unlock() override;

    // Creates / destroys the mutex of a critical section.
    static void CreateMutex(CkelCS& cs);
    static void DestroyMutex(CkelCS& cs);

private:
    kel::vbx::RecursiveMutex* mutex_ = nullptr;
};

}  // namespace Quillbox
