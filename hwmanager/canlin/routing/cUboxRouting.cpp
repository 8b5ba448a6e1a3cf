/*
 * Connects two terminals by opening a routing session, adding one or two routes and committing
 * them. Connect is the boundary that turns exceptions from Route into status errors. The session
 * id and open flag are stored only after the commit succeeds, and Disconnect, Close and the
 * destructor rely on that flag to know whether a session must be destroyed.
 */
#include "hwmanager/canlin/routing/cUboxRouting.h"

#include <new>

#include "hwmanager/canlin/hwmCanLinIds.h"
#include "hwmanager/canlin/routing/RoutingService.h"

namespace kelvrnhm_14_0 {

using kelvrnhm::kComponent;
using kelvrnhm::canlin::kFileIdRoutingConnection;
using kelvrnhm::canlin::kFileIdRoutingMember;

cUboxRoutingBase::~cUboxRoutingBase() {
  cEnsStatus ignored;
  // The qualified name makes it plain that the base version runs: the derived part is already gone
  // in this destructor.
  cUboxRoutingBase::Disconnect(ignored);
}

void cUboxRoutingBase::Connect(const char*, const char*, cEnsStatus& status) {
  status.SetInternalError(kComponent, kFileIdRoutingMember, __LINE__);
}

void cUboxRoutingBase::Disconnect(cEnsStatus& status) {
  if (m_open == 0) return;
  // Cleared before the session is destroyed, so a failed attempt is not repeated by a later Close
  // or by the destructor.
  m_open = 0;
  nKELAPAL000::tStatus platform;
  destroyRoutingSession(m_sessionId, platform);
  if (platform.IsFatal()) status.SetInternalError(kComponent, kFileIdRoutingMember, __LINE__);
}

// True also when nothing was open, since Disconnect then leaves the status untouched.
bool cUboxRoutingBase::Close() {
  cEnsStatus status;
  Disconnect(status);
  return status.IsNonFatal();
}

cUboxRouting::~cUboxRouting() = default;

void cUboxRouting::Connect(const char* source, const char* destination, cEnsStatus& status) {
  if (status.IsFatal()) return;
  try {
    Route(source != nullptr ? source : "", destination != nullptr ? destination : "");
  } catch (const nZOVURA000::cExceptionBase& e) {
    status.Merge(e.GetStatus());
  } catch (const std::bad_alloc&) {
    status.SetError(kComponent, kFileIdRoutingConnection, __LINE__, kelvornErrOutOfMemory);
  } catch (...) {
    status.SetInternalError(kComponent, kFileIdRoutingConnection, __LINE__);
  }
}

void cUboxRouting::Route(const char* source, const char* destination) {
  if (m_open != 0)
    throw nZOVURA000::cExceptionBase(kComponent, kFileIdRoutingConnection, __LINE__, kelvornErrHwRoutingSessionOpen);
  nKELAPAL000::tStatus platform;
  const uint32_t session = createRoutingSession(platform);
  if (platform.IsFatal())
    throw nZOVURA000::cExceptionBase(kComponent, kFileIdRoutingConnection, __LINE__,
                                     kelvornErrHwRoutingSessionFailed);
  try {
    using kel::vbx::NarrowString;
    using kel::vbx::WideString;
    const WideString from = WideString::FromNarrow(NarrowString(source));
    const WideString to = WideString::FromNarrow(NarrowString(destination));
    // Source "/A/X" and destination "/A/Y" give the routes "/A/X" to "/A/YPulse" and "/A/YPulse"
    // to "/A/Y".
    const WideString pulse = WideString::Concat(to, WideString(L"Pulse"));
    auto routeFailed = [](uint32_t line) {
      return nZOVURA000::cExceptionBase(kComponent, kFileIdRoutingConnection, line, kelvornErrHwPropertyRefused);
    };
    addRoute(session, from.c_str(), pulse.c_str(), kRouteMode, platform);
    if (platform.IsFatal()) throw routeFailed(__LINE__);
    // With equal names only the route to the pulse terminal is added; the second would lead back
    // to the terminal the signal came from. Lengths are compared first, so the character
    // comparison stays within both texts.
    const bool same = from.Length() == to.Length() && std::char_traits<wchar_t>::compare(
                                                          from.c_str(), to.c_str(), from.Length()) == 0;
    if (!same) {
      addRoute(session, pulse.c_str(), to.c_str(), kRouteMode, platform);
      if (platform.IsFatal()) throw routeFailed(__LINE__);
    }
    commit(session, platform);
    if (platform.IsFatal()) throw routeFailed(__LINE__);
  } catch (...) {
    // The failed call may have left an error in `platform`, and the binding does nothing on such a
    // status. A fresh one is needed for the session to be destroyed.
    nKELAPAL000::tStatus fresh;
    destroyRoutingSession(session, fresh);
    throw;
  }
  m_sessionId = session;
  m_open = 1;
}

}  // namespace kelvrnhm_14_0
