/*
 * Abstract operation set through which one port object is driven without its concrete class being
 * known. Outcomes travel through the cEnsStatus reference rather than return values or exceptions
 * declared here, so a caller tests the status after a call before using an output argument. Wait
 * references and command streams come in pairs: what the create call hands out goes back through
 * the matching delete call.
 */
#pragma once
// A hardware data object as the session plug-in drives it: one frame,
// queue, table or command channel on a device port. Operations take the
// status word as shown; most do nothing when it already holds an error.
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"
#include "hwmanager/core/stream/iCommandStreamEnsIF.h"
#include "kelEnsIF.h"

// The declaration order of these virtual functions fixes the vtable layout. Code built separately
// against this interface has to be rebuilt when a function is inserted, moved or removed.
class iDobEnsIF : public iEnsIF {
 public:
  virtual void Commit(cEnsStatus& status) = 0;
  virtual void DeCommit(cEnsStatus& status) = 0;
  // The empty body lets implementers skip it. Without a status argument it has no way to report a
  // failure.
  virtual void NoOperation() {}
  virtual void Read(uint32_t askSize, uint32_t* returnedSize, void* data, cEnsStatus& status, uint32_t frameCount,
                    uint32_t* returnedFrames) = 0;
  virtual bool HasNewData(cEnsStatus& status) = 0;
  virtual void Write(uint32_t size, const void* data, cEnsStatus& status) = 0;
  virtual void GetProperty(uint32_t propertyId, uint32_t size, void* buffer, uint32_t* returnedSize,
                           cEnsStatus& status) = 0;
  virtual void SetProperty(uint32_t propertyId, uint32_t size, const void* value, cEnsStatus& status,
                           uint32_t flag) = 0;
  virtual void Start(cEnsStatus& status, uint32_t flag) = 0;
  virtual void ControlInterface(cEnsStatus& status, uint32_t value) = 0;
  virtual void Stop(cEnsStatus& status, uint32_t flag) = 0;
  virtual void Flush(cEnsStatus& status) = 0;
  // The numeric and the by-name Connect are overloads. A derived class that redeclares only one of
  // them hides the other for calls made through the derived type; the same holds for Disconnect.
  virtual void Connect(uint32_t sourceTerminal, uint32_t destinationTerminal, cEnsStatus& status) = 0;
  virtual void Disconnect(uint32_t sourceTerminal, uint32_t destinationTerminal, cEnsStatus& status) = 0;
  virtual void Connect(const char* sourceTerminal, const char* destinationTerminal, cEnsStatus& status) = 0;
  // The names are ignored: closes the routing session.
  virtual void Disconnect(const char* ignored1, const char* ignored2, cEnsStatus& status) = 0;
  // The reference is written as a signed value, while Wait, AbortWaitRef and DeleteWaitRef take it
  // unsigned. Check the status before passing it on, since a negative number would turn into a
  // very large one.
  virtual void CreateEventRef(uint32_t eventType, uint32_t eventFlags, const void* data, uint32_t dataSize,
                              int32_t* waitRef, cEnsStatus& status) = 0;
  virtual void Wait(uint32_t waitRef, uint32_t timeout, void* data, uint32_t* value, cEnsStatus& status) = 0;
  virtual void StopVzTimedLoop(uint32_t ignored, cEnsStatus& status) = 0;
  virtual void AbortWaitRef(uint32_t waitRef, cEnsStatus& status) = 0;
  virtual void DeleteWaitRef(uint32_t waitRef, cEnsStatus& status) = 0;
  virtual void GetState(uint32_t offset, uint32_t size, void* data, cEnsStatus& status) = 0;
  virtual void CreateCommandStream(iCommandStreamEnsIF** stream, uint32_t maxRequestSize, uint32_t maxResponseSize,
                                   cEnsStatus& status, bool synchronous) = 0;
  virtual void DeleteCommandStream(iCommandStreamEnsIF* stream, cEnsStatus& status) = 0;
  virtual int32_t GetObjectHandle() const = 0;
  virtual void SetInterfaceValue(uint32_t value, cEnsStatus& status, uint32_t ignored1, uint32_t ignored2) = 0;
  virtual uint32_t Constant30() const { return 0; }
  virtual void Close(cEnsStatus& status) = 0;
  virtual uint32_t GetPropertyU32(uint32_t propertyId, cEnsStatus& status) = 0;
  // In cIcoU this reads a chosen row of the object state table, whereas GetState reads row 0 of
  // the status block.
  virtual void ReadStateRow(uint32_t row, uint32_t offset, uint32_t size, void* data, cEnsStatus& status) = 0;
};
