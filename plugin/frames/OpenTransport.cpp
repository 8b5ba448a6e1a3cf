/*
 * Opens the transport that carries a frame object's data, as one of three classes picked by the
 * flags in the request. The multi-packet J1939 transport and the plain one take the address of the
 * request's data object type. The single-frame J1939 path instead chooses and creates the data
 * object itself, then hands it over with a deleter. Failures leave as exceptions, so a caller gets
 * either a transport or a throw.
 */
#include "plugin/frames/OpenTransport.h"

#include "plugin/frames/FramesIds.h"
#include "plugin/session/MessageAddress.h"
#include "plugin/j1939/J1939ProtocolMessageTransport.h"
#include "plugin/session/cSession.h"
#include "plugin/transport/DataObjectChoice.h"
#include "plugin/transport/J1939ZovuraMessageTransport.h"
#include "plugin/transport/ZovuraMessageTransport.h"

namespace kelvrnpi {
namespace {

constexpr uint32_t kPortTransaction = 10240;

std::shared_ptr<iMessageTransport> OpenJ1939Transport(const tDataObjectContext& context, tTransportRequest& request) {
    tDataObjectRequest choiceRequest;
    choiceRequest.protocol = kStreamCan;
    choiceRequest.role = request.role;
    choiceRequest.sessionMode = context.mode;
    choiceRequest.timingValue = request.timingValue;
    choiceRequest.payloadLength = request.payloadLength;
    choiceRequest.callerStreamType = request.dataObjectType;
    const tDataObjectChoice choice = ChooseDataObject(choiceRequest);
    const auto& port = context.devicePort;
    const auto& portStatus = context.sharedStatus;
    cEnsStatus status;
    iDobEnsIF* object = nullptr;
    port->CreateDob(&request.address, choice.kind, choice.streamType, context.subordinate ? 1 : 0, 0,
                    static_cast<int32_t>(choice.extra), &object, &status);
    // A failed creation may still have returned an object. It is deleted first, because
    // ThrowIfEnsError leaves the function and nothing owns the object yet.
    if (status.IsFatal()) {
        if (object) port->DeleteDob(object, portStatus.get());
        ThrowIfEnsError(status);
    }
    if (!object) throw nZOVURA000::cExceptionBase(kPluginSessionComponent, kFileIdMessageMaker, __LINE__);
    // The deleter keeps its own copies of the port and status pointers, since it runs when the
    // last user lets go, long after this function has returned. The deletion happens between
    // LockPort and UnlockPort.
    std::shared_ptr<iDobEnsIF> dob(object, [port, portStatus](iDobEnsIF* doomed) {
        cEnsStatus lockStatus;
        port->LockPort(kPortTransaction, &lockStatus);
        port->DeleteDob(doomed, portStatus.get());
        port->UnlockPort(&lockStatus);
    });
    // Reports the chosen type back, as the queue set-up of the frame object depends on it.
    request.dataObjectType = choice.streamType;
    return std::make_shared<J1939ZovuraMessageTransport>(port, portStatus, std::move(dob), choice.streamType,
                                                         choice.isOutput, request.payloadLength, context.mode,
                                                         request.role, request.address);
}

}  // namespace

tMessageAddress MakeAddress(const uint32_t* words, uint32_t count) {
    tMessageAddress address;
    // The count is in words but the address takes bytes, so 3 words are passed as 12.
    SetMessageAddress(address, words, count * 4);
    return address;
}

std::shared_ptr<iMessageTransport> OpenTransport(const tDataObjectContext& context, tTransportRequest& request) {
    if (!context.devicePort || !context.sharedStatus)
        throw nZOVURA000::cExceptionBase(kPluginSessionComponent, kFileIdMessageMaker, __LINE__);
    // Tested first, so j1939Protocol wins when both J1939 flags are set.
    if (request.j1939Protocol) {
        return std::make_shared<J1939ProtocolMessageTransport>(context.devicePort, context.sharedStatus, request.address,
                                                               request.role, &request.dataObjectType,
                                                               request.timingValue, request.payloadLength,
                                                               context.j1939Task, context.mode);
    }
    if (request.j1939) return OpenJ1939Transport(context, request);
    return std::make_shared<ZovuraMessageTransport>(context.devicePort, context.sharedStatus, request.streamKind,
                                                    request.address, request.role, request.extraA,
                                                    context.subordinate ? 1 : 0, &request.dataObjectType,
                                                    request.timingValue, request.payloadLength, context.mode, 0, 0);
}

}  // namespace kelvrnpi
