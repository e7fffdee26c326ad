/*
 * Handles the discovery and session services. Each handler reads its request from call.reader
 * field by field in wire order and returns the bytes of the writer that call.respond opens. Fields
 * the handler does not use are still read, so the reader stays aligned with the fields after them.
 * GetEndpoints and FindServers each answer with one description built from the server state.
 * CreateSession asks the server for a session, ActivateSession binds it to the current channel,
 * and CloseSession removes it.
 */
#include "opc/ua/UaEndpointDescription.h"
#include "opc/ua/UaIds.h"
#include "opc/ua/UaServices.h"
#include "opc/ua/UaStatus.h"

#include <QRandomGenerator>

namespace kvel::ua {

namespace {
// The URL the client asked for when it names this endpoint, so that it finds itself in the answer.
QString endpointUrlFor(const UaServiceCall& call, const QString& requested) {
  // A requested URL with the opc.tcp scheme is echoed back. Anything else, including an empty
  // string, falls back to the server's own endpoint URL.
  return requested.startsWith(QLatin1String("opc.tcp://")) ? requested : call.server.endpointUrl();
}

// Fresh random bytes for each response. The handlers here do not store them on the session.
QByteArray nonce() {
  QByteArray bytes(32, Qt::Uninitialized);
  QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
  return bytes;
}

// Used for locale and profile lists the server ignores; the elements are read only to move past
// them.
void skipStrings(UaBinaryReader& r) { r.readArray([](UaBinaryReader& in) { return in.readString(); }, 4); }
}  // namespace

QByteArray serviceGetEndpoints(UaServiceCall& call) {
  const QString url = endpointUrlFor(call, call.reader.readString());
  skipStrings(call.reader);  // locales
  skipStrings(call.reader);  // profiles
  UaBinaryWriter w = call.respond(id::GetEndpointsResponse);
  // Length of the Endpoints array: exactly one description follows.
  w.writeInt32(1);
  writeEndpointDescription(w, call.server.state(), url);
  return w.take();
}

QByteArray serviceFindServers(UaServiceCall& call) {
  // Only the leading endpoint URL is read from the request; the response carries one application
  // description built for it.
  const QString url = endpointUrlFor(call, call.reader.readString());
  UaBinaryWriter w = call.respond(id::FindServersResponse);
  w.writeInt32(1);
  writeApplicationDescription(w, call.server.state(), url);
  return w.take();
}

QByteArray serviceCreateSession(UaServiceCall& call) {
  UaBinaryReader& r = call.reader;
  r.readString();  // client application uri
  r.readString();  // product uri
  r.readLocalizedText();
  r.readUInt32();  // application type
  // Gateway server URI, discovery profile URI and the discovery URL array close the client's
  // ApplicationDescription.
  r.readString();
  r.readString();
  skipStrings(r);
  r.readString();  // server uri
  const QString url = endpointUrlFor(call, r.readString());
  r.readString();  // session name
  r.readByteString();  // client nonce
  r.readByteString();  // client certificate
  const double requestedTimeout = r.readDouble();
  r.readUInt32();  // max response size: the channel's limit holds
  std::uint32_t status = status::Good;
  // When the server refuses, it returns null and writes a status, which is thrown so that the
  // caller answers with a fault.
  UaSession* session = call.server.createSession(call.channel.id(), requestedTimeout, status);
  if (!session) throw ServiceError{status};
  UaBinaryWriter w = call.respond(id::CreateSessionResponse);
  w.writeNodeId(session->sessionId);
  w.writeNodeId(session->authenticationToken);
  // The server's stored timeout for the session, not the requested value echoed back.
  w.writeDouble(session->timeoutMs);
  w.writeByteString(nonce());
  w.writeNullByteString();  // server certificate
  w.writeInt32(1);
  writeEndpointDescription(w, call.server.state(), url);
  w.writeEmptyArray();  // software certificates
  w.writeNullString();  // signature algorithm
  w.writeNullByteString();
  // Reported as the largest message the server takes, from the transport limits.
  w.writeUInt32(call.server.limits().transport.maxMessageSize);
  return w.take();
}

QByteArray serviceActivateSession(UaServiceCall& call) {
  UaBinaryReader& r = call.reader;
  r.readString();      // client signature algorithm
  r.readByteString();  // client signature
  // Client software certificates: each element is two ByteStrings, certificate data and signature,
  // both read and dropped.
  r.readArray([](UaBinaryReader& in) {
    in.readByteString();
    return in.readByteString();
  }, 8);
  skipStrings(r);  // locales
  const ExtensionObject identity = r.readExtensionObject();
  // A null type id counts as anonymous, as does an AnonymousIdentityToken. Any other token fails
  // before the session is changed.
  const bool anonymous = identity.typeId.isNull() || identity.typeId == NodeId::numericId(id::AnonymousIdentityToken);
  if (!anonymous) throw ServiceError{status::BadIdentityTokenInvalid};
  // Binds the session to the channel of this request, replacing any earlier channel id.
  call.session->activated = true;
  call.session->channelId = call.channel.id();
  call.server.sessionActivated(*call.session, {});
  UaBinaryWriter w = call.respond(id::ActivateSessionResponse);
  w.writeByteString(nonce());
  // Results and diagnostic infos, both empty.
  w.writeEmptyArray();
  w.writeEmptyArray();
  return w.take();
}

QByteArray serviceCloseSession(UaServiceCall& call) {
  call.reader.readBoolean();  // subscriptions always go with their session
  // The response is opened while the session still exists. call.session is nulled afterwards
  // because the server no longer holds that session.
  UaBinaryWriter w = call.respond(id::CloseSessionResponse);
  call.server.closeSession(call.session->authenticationToken);
  call.session = nullptr;
  return w.take();
}

// Reads the count that opens a many-operation request. Zero throws Bad_NothingToDo, and a count
// above maxOperationsPerRequest throws Bad_TooManyOperations; with a limit of 1000, a count of
// 1001 throws. minElementBytes goes to readArrayLength.
std::int32_t readOperationCount(UaServiceCall& call, int minElementBytes) {
  const std::int32_t count = call.reader.readArrayLength(minElementBytes);
  if (count == 0) throw ServiceError{status::BadNothingToDo};
  if (static_cast<std::size_t>(count) > call.server.limits().maxOperationsPerRequest)
    throw ServiceError{status::BadTooManyOperations};
  return count;
}

}  // namespace kvel::ua
