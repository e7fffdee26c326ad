/*
 * Discovery and session services: each reads its request fields from the call in wire order, then
 * writes the response through call.respond, and throws ServiceError for a fault of the whole
 * request. CreateSession proves the server over a secure channel, creates the session and hands it
 * a nonce. ActivateSession checks the client's signature over that nonce, throttles password
 * guessing, checks the identity token, and issues a fresh nonce. Its answers, faults included, may
 * be held back through answerAt.
 */
#include "opc/ua/encoding/UaIds.h"
#include "opc/ua/encoding/UaStatus.h"
#include "opc/ua/security/UaIdentityToken.h"
#include "opc/ua/security/UaPki.h"
#include "opc/ua/security/UaSecurityStatus.h"
#include "opc/ua/security/UaUserStore.h"
#include "opc/ua/services/UaEndpointDescription.h"
#include "opc/ua/services/UaServices.h"

#include <QRandomGenerator>

namespace kvel::ua {

namespace {
// The URL the client asked for when it names this endpoint, so that it finds itself in the answer.
QString endpointUrlFor(const UaServiceCall& call, const QString& requested) {
  return requested.startsWith(QLatin1String("opc.tcp://")) ? requested : call.server.endpointUrl();
}

QByteArray nonce() {
  QByteArray bytes(32, Qt::Uninitialized);
  // 32 bytes from the system generator; every byte is overwritten, so the uninitialised buffer
  // never leaks.
  QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
  return bytes;
}

void skipStrings(UaBinaryReader& r) {
  // The values are discarded; the 4 matches the length field every encoded string starts with.
  r.readArray([](UaBinaryReader& in) { return in.readString(); }, 4);
}

// Where SecurityPolicy None is not offered, its channels serve discovery only.
void refuseInsecureSession(const UaServiceCall& call) {
  const UaEndpointSecurity* security = call.server.security();
  // A null endpoint security means None only, so sessions are allowed; refusal needs an unsecured
  // channel and a security setup that withholds None.
  if (!call.channel.security() && security && !security->offerNone)
    throw ServiceError{status::BadSecurityPolicyRejected};
}

// What a server shows of itself in CreateSession over a secure channel.
struct SessionProof {
  QByteArray serverCertificate;
  QString algorithm;
  QByteArray signature;
};

// Over a secure channel the session's client is the channel's, with the application URI of its
// certificate; the server proves its own key by signing the client's certificate and nonce.
SessionProof proveServer(UaServiceCall& call, const QString& clientUri, const QByteArray& clientNonce,
                         const QByteArray& clientCertificate) {
  const UaChannelSecurity* channel = call.channel.security();
  const UaEndpointSecurity* security = call.server.security();
  refuseInsecureSession(call);
  // Without a PKI there is no certificate to show and no key to sign with, so the proof stays
  // empty.
  if (!security || !security->pki) return {};
  // Over None the certificate still lets clients encrypt a password with the server's key.
  if (!channel) return {security->pki->ownCertificate().der(), {}, {}};
  const UaCertificate& peer = channel->peerCertificate();
  // The certificate in the request must equal, byte for byte, the one the channel was opened with.
  if (clientCertificate != peer.der()) throw ServiceError{status::BadCertificateInvalid};
  if (clientUri != peer.applicationUri()) {
    security->logLine(QStringLiteral("OPC UA: сертификат клиента %1 отклонён: ApplicationUri %2, в сертификате %3")
                          .arg(peer.subjectName(), clientUri, peer.applicationUri()));
    throw ServiceError{status::BadCertificateUriInvalid};
  }
  // Shorter nonces are refused; longer ones are accepted and signed whole.
  if (clientNonce.size() < UaSecurityPolicy::kNonceLength) throw ServiceError{status::BadNonceInvalid};
  const UaPki& pki = *security->pki;
  // Signs the client certificate followed by its nonce with the channel policy's asymmetric
  // algorithm; an empty result becomes BadSecurityChecksFailed.
  const auto signature =
      crypto::rsaSign(pki.privateKey(), channel->policy().asymmetricSignature, clientCertificate + clientNonce);
  if (!signature) throw ServiceError{status::BadSecurityChecksFailed};
  return {pki.ownCertificate().der(), QString::fromLatin1(channel->policy().asymmetricSignatureUri), *signature};
}

// Every refused identity is logged with the peer and its channel.
void refuseLogin(const UaServiceCall& call, const ExtensionObject& token, const UaIdentity& user, const QString& peer,
                 const QString& note) {
  const UaEndpointSecurity* security = call.server.security();
  // Any token other than UserName is logged as anonymous; a UserName token with an empty name gets
  // a generic label.
  const bool byName = isUserNameToken(token);
  const QString who = !byName                   ? QStringLiteral("анонимный пользователь")
                      : user.userName.isEmpty() ? QStringLiteral("вход по имени")
                                                : QStringLiteral("пользователь «%1»").arg(user.userName);
  QString why = note;
  // When the users file is readable by others, the note is prefixed to say that every login by
  // name is refused.
  if (byName && security && security->users && security->users->isExposed())
    why = QStringLiteral("файл %1 доступен другим, входы по имени отклоняются; ").arg(security->users->path()) + why;
  // The status is printed as eight zero-padded hex digits (255 gives 000000ff); the note is added
  // in parentheses only when it is not empty.
  call.server.log(QStringLiteral("OPC UA: %1 отклонён: %2, канал %3, 0x%4%5")
                      .arg(who, peer)
                      .arg(call.channel.id())
                      .arg(user.status, 8, 16, QLatin1Char('0'))
                      .arg(why.isEmpty() ? QString() : QStringLiteral(" (") + why + QLatin1Char(')')));
}

// The client proves its key by signing this server's certificate and the session's last nonce.
void checkClientSignature(UaServiceCall& call, const QByteArray& signature) {
  const UaChannelSecurity* channel = call.channel.security();
  // Over a None channel there is no key to check, and the signature is ignored.
  if (!channel) return;
  // Uses the nonce sent with CreateSession or with the last activation, which is why activation
  // replaces it afterwards.
  const QByteArray proof = call.server.security()->pki->ownCertificate().der() + call.session->serverNonce;
  if (!crypto::rsaVerify(channel->peerCertificate().publicKey(), channel->policy().asymmetricSignature, proof,
                         signature))
    throw ServiceError{status::BadApplicationSignatureInvalid};
}
}  // namespace

QByteArray serviceGetEndpoints(UaServiceCall& call) {
  // Locales and profile URIs are read to move past them; they do not filter the answer.
  const QString url = endpointUrlFor(call, call.reader.readString());
  skipStrings(call.reader);  // locales
  skipStrings(call.reader);  // profiles
  UaBinaryWriter w = call.respond(id::GetEndpointsResponse);
  writeEndpointDescriptions(w, call.server.state(), url, call.server.security());
  return w.take();
}

QByteArray serviceFindServers(UaServiceCall& call) {
  const QString url = endpointUrlFor(call, call.reader.readString());
  UaBinaryWriter w = call.respond(id::FindServersResponse);
  // One server, this one.
  w.writeInt32(1);
  writeApplicationDescription(w, call.server.state(), url);
  return w.take();
}

QByteArray serviceCreateSession(UaServiceCall& call) {
  UaBinaryReader& r = call.reader;
  const QString clientUri = r.readString();
  // These reads skip the rest of the client's application description.
  r.readString();  // product uri
  r.readLocalizedText();
  r.readUInt32();  // application type
  r.readString();
  r.readString();
  skipStrings(r);
  r.readString();  // server uri
  const QString url = endpointUrlFor(call, r.readString());
  r.readString();  // session name
  const QByteArray clientNonce = r.readByteString();
  const QByteArray clientCertificate = r.readByteString();
  const double requestedTimeout = r.readDouble();
  r.readUInt32();  // max response size: the channel's limit holds
  // Checked before createSession, so a refused certificate or URI leaves no session behind.
  const SessionProof proof = proveServer(call, clientUri, clientNonce, clientCertificate);
  std::uint32_t status = status::Good;
  UaSession* session = call.server.createSession(call.channel.id(), requestedTimeout, status);
  // createSession sets the status whenever it returns null.
  if (!session) throw ServiceError{status};
  session->serverNonce = nonce();
  UaBinaryWriter w = call.respond(id::CreateSessionResponse);
  w.writeNodeId(session->sessionId);
  w.writeNodeId(session->authenticationToken);
  // The timeout as createSession set it, which may differ from the one requested.
  w.writeDouble(session->timeoutMs);
  w.writeByteString(session->serverNonce);
  w.writeByteString(proof.serverCertificate);
  writeEndpointDescriptions(w, call.server.state(), url, call.server.security());
  w.writeEmptyArray();  // software certificates
  w.writeString(proof.algorithm);
  w.writeByteString(proof.signature);
  // Tells the client the largest request message, the transport's maxMessageSize.
  w.writeUInt32(call.server.limits().transport.maxMessageSize);
  return w.take();
}

QByteArray serviceActivateSession(UaServiceCall& call) {
  UaBinaryReader& r = call.reader;
  r.readString();  // client signature algorithm: the channel's policy decides it
  const QByteArray clientSignature = r.readByteString();
  // Skips the software certificates, two byte strings each, hence 8 bytes at least.
  r.readArray(
      [](UaBinaryReader& in) {
        in.readByteString();
        return in.readByteString();
      },
      8);
  skipStrings(r);  // locales
  const ExtensionObject identity = r.readExtensionObject();
  // Checked again here, so a session cannot be activated over a None channel either.
  refuseInsecureSession(call);
  checkClientSignature(call, clientSignature);
  const QString peer = call.server.peerOf(call.channel.id());
  // Only UserName tokens are throttled; when saturated the password is not checked, and the fault
  // is thrown, so it goes out at once.
  if (isUserNameToken(identity) && call.server.loginThrottle().isSaturated(peer, call.at.monotonicMs)) {
    refuseLogin(call, identity, {status::BadUserAccessDenied, {}, true, {}}, peer,
                QStringLiteral("слишком много попыток с этого адреса, пароль не проверялся"));
    throw ServiceError{status::BadUserAccessDenied};
  }
  const UaIdentity user =
      checkIdentityToken(identity, call.channel.security(), call.server.security(), call.session->serverNonce);
  // Guessing passwords is slowed by holding the answers back; what is answered is decided now.
  const std::int64_t answerAtMs = user.byPassword ? call.server.loginThrottle().answerAt(
                                                        peer, user.userName, !isBad(user.status), call.at.monotonicMs)
                                                  : call.at.monotonicMs;
  if (isBad(user.status)) {
    refuseLogin(call, identity, user, peer,
                answerAtMs > call.at.monotonicMs
                    ? QStringLiteral("ответ через %1 мс").arg(answerAtMs - call.at.monotonicMs)
                    : QString());
    // The session stays unactivated and keeps its nonce; the fault may be held back like a
    // success.
    return call.server.answerAt(answerAtMs, call, serviceFault(call.header.requestHandle, user.status, call.now()));
  }
  call.session->activated = true;
  // Activation moves the session to this channel and peer.
  call.session->channelId = call.channel.id();
  call.session->peer = peer;
  call.session->userName = user.userName;
  // The users-file line is kept so that a later change to that user can end the session.
  call.session->userHash = user.userHash;
  call.server.sessionActivated(*call.session, user.userName);
  // A fresh nonce makes the next activation sign new data, so an old signature fails.
  call.session->serverNonce = nonce();
  UaBinaryWriter w = call.respond(id::ActivateSessionResponse);
  w.writeByteString(call.session->serverNonce);
  w.writeEmptyArray();
  w.writeEmptyArray();
  // Even a success waits until answerAtMs; an empty result means the answer is sent then.
  return call.server.answerAt(answerAtMs, call, w.take());
}

QByteArray serviceCloseSession(UaServiceCall& call) {
  call.reader.readBoolean();  // subscriptions always go with their session
  // The writer is made first; the session pointer is cleared so nothing after the close uses it.
  UaBinaryWriter w = call.respond(id::CloseSessionResponse);
  call.server.closeSession(call.session->authenticationToken);
  call.session = nullptr;
  return w.take();
}

std::int32_t readOperationCount(UaServiceCall& call, int minElementBytes) {
  const std::int32_t count = call.reader.readArrayLength(minElementBytes);
  if (count == 0) throw ServiceError{status::BadNothingToDo};
  // A negative length cast to size_t is huge, so it also ends here as BadTooManyOperations.
  if (static_cast<std::size_t>(count) > call.server.limits().maxOperationsPerRequest)
    throw ServiceError{status::BadTooManyOperations};
  return count;
}

}  // namespace kvel::ua
