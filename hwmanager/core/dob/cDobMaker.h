#pragma once
// The per-port factory of hardware data objects.
#include <memory>

#include "hwmanager/core/dob/cIcoU.h"
#include "hwmanager/core/dob/iDobEnsIF.h"

class iDobMaker {
 public:
  virtual ~iDobMaker() = default;
  virtual iDobEnsIF* CreateDob(const kelvrnpi::tMessageAddress* objectId, uint32_t objectType,
                               uint32_t dataStreamType, uint8_t protocolType, uint8_t protocolType2,
                               int32_t parentHandle, cEnsStatus& status) = 0;
  virtual void DeleteDob(iDobEnsIF* object, cEnsStatus& status) = 0;
  virtual cIcoU* GetIco(cEnsStatus& status) = 0;
  virtual void ReleaseIco(cEnsStatus& status) = 0;
  virtual bool HasIco() const = 0;
};

class cDobMaker : public iDobMaker {
 public:
  static constexpr int32_t kMaxPortIndex = 5;
  static constexpr uint32_t kDeleteComponent = 3;

  cDobMaker(iDobDevice* device, int32_t port, cEnsStatus& status);
  // Destroys a remaining interface object without closing it.
  ~cDobMaker() override = default;

  // The class follows the object and data-stream types: table read for
  // object type 2 or 5 with stream type 2, queue read for 2 or 5 with
  // stream type 1, 9, 17 or 25, the generic object otherwise. Needs GetIco
  // first. Null on failure.
  iDobEnsIF* CreateDob(const kelvrnpi::tMessageAddress* objectId, uint32_t objectType, uint32_t dataStreamType,
                       uint8_t protocolType, uint8_t protocolType2, int32_t parentHandle,
                       cEnsStatus& status) override;
  // Closes and destroys an object made by CreateDob.
  void DeleteDob(iDobEnsIF* object, cEnsStatus& status) override;
  cIcoU* GetIco(cEnsStatus& status) override;
  void ReleaseIco(cEnsStatus& status) override;
  bool HasIco() const override { return m_ico != nullptr; }

 private:
  iDobDevice* m_device;
  int32_t m_port;
  std::unique_ptr<cIcoU> m_ico;
};
