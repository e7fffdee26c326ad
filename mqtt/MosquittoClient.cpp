/*
 * Wraps one libmosquitto handle for a single owner. The constructor readies the library once per
 * process, creates the handle with this object as its user data and hooks three static callbacks
 * that pass connect results, incoming messages and publish confirmations on to the Handlers given.
 * configure() and setWill() have to come before connect(), since both are sent with the
 * connection. The callbacks then run only inside loop(), on the caller's thread. Each method
 * checks the handle first, so a failed creation turns every call into false or an error text.
 */
#include "mqtt/MosquittoClient.h"

#include <mosquitto.h>

#include <cerrno>
#include <cstring>

#include <mutex>

namespace kvel {
namespace {

// File paths go to the library in the local 8-bit encoding; topics, names and hosts go as UTF-8.
QByteArray local(const QString& text) { return text.toLocal8Bit(); }

// Null for an empty text: the library takes null as "not given".
const char* orNull(const QByteArray& bytes) { return bytes.isEmpty() ? nullptr : bytes.constData(); }

}  // namespace

MosquittoClient::MosquittoClient(const QString& clientId, Handlers handlers) : m_handlers(std::move(handlers)) {
  static std::once_flag initialised;
  // The library must be initialised before any handle is made; the once_flag does this once per
  // process, even when clients are created on several threads.
  std::call_once(initialised, [] { mosquitto_lib_init(); });
  // The second argument asks for a clean session, so the broker keeps no subscriptions or queued
  // messages for this client id; `this` comes back as `self` in each static callback.
  m_handle = mosquitto_new(clientId.toUtf8().constData(), true, this);
  // On failure the handle stays null and no callbacks are set; every later call sees the null
  // handle and fails without touching the library.
  if (!m_handle) return;
  mosquitto_connect_callback_set(m_handle, &MosquittoClient::onConnect);
  mosquitto_message_callback_set(m_handle, &MosquittoClient::onMessage);
  mosquitto_publish_callback_set(m_handle, &MosquittoClient::onPublish);
}

MosquittoClient::~MosquittoClient() {
  if (m_handle) mosquitto_destroy(m_handle);
}

QString MosquittoClient::configure(const MqttSettings& settings) {
  if (!m_handle) return QStringLiteral("клиент MQTT не создан");
  // Without a user neither a name nor a password is sent; an empty password goes as null, so only
  // the user name is sent.
  if (!settings.user.isEmpty()) {
    const int rc =
        mosquitto_username_pw_set(m_handle, settings.user.toUtf8().constData(),
                                  settings.password.isEmpty() ? nullptr : settings.password.toUtf8().constData());
    if (rc != MOSQ_ERR_SUCCESS) return errorText(rc);
  }
  // Without TLS configuration ends here, and the empty text means success.
  if (!settings.tls) return {};
  const QByteArray ca = local(settings.caFile), cert = local(settings.certFile), key = local(settings.keyFile);
  // The broker's certificate is checked against the CA, its host name included.
  // Without a CA file of its own, the system's trusted authorities.
  const char* caPath = ca.isEmpty() ? "/etc/ssl/certs" : nullptr;
  int rc = mosquitto_tls_set(m_handle, orNull(ca), caPath, orNull(cert), orNull(key), nullptr);
  // Each TLS step runs only if the one before it succeeded, so the first failing code is the one
  // reported, with a "TLS" prefix.
  if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_opts_set(m_handle, 1, nullptr, nullptr);
  if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_insecure_set(m_handle, false);
  return rc == MOSQ_ERR_SUCCESS ? QString() : QStringLiteral("TLS: %1").arg(errorText(rc));
}

bool MosquittoClient::setWill(const QString& topic, const std::string& payload, int qos, bool retain) {
  return m_handle && mosquitto_will_set(m_handle, topic.toUtf8().constData(), static_cast<int>(payload.size()),
                                        payload.data(), qos, retain) == MOSQ_ERR_SUCCESS;
}

QString MosquittoClient::connect(const MqttSettings& settings) {
  if (!m_handle) return QStringLiteral("клиент MQTT не создан");
  // Success only means the connection and its request are under way; the broker's answer reaches
  // onConnect later, during loop().
  const int rc = mosquitto_connect(m_handle, settings.host.toUtf8().constData(), settings.port, settings.keepAliveS);
  return rc == MOSQ_ERR_SUCCESS ? QString() : errorText(rc);
}

bool MosquittoClient::publish(const QString& topic, const std::string& payload, int qos, bool retain, int* messageId) {
  return m_handle &&
         mosquitto_publish(m_handle, messageId, topic.toUtf8().constData(), static_cast<int>(payload.size()),
                           payload.data(), qos, retain) == MOSQ_ERR_SUCCESS;
}

bool MosquittoClient::subscribe(const QString& topic, int qos) {
  return m_handle && mosquitto_subscribe(m_handle, nullptr, topic.toUtf8().constData(), qos) == MOSQ_ERR_SUCCESS;
}

QString MosquittoClient::loop(int timeoutMs) {
  if (!m_handle) return QStringLiteral("клиент MQTT не создан");
  // The third argument is the library's max_packets value; any code but success means the session
  // has ended for the caller.
  const int rc = mosquitto_loop(m_handle, timeoutMs, 1);
  return rc == MOSQ_ERR_SUCCESS ? QString() : errorText(rc);
}

void MosquittoClient::disconnect() {
  if (m_handle) mosquitto_disconnect(m_handle);
}

QString MosquittoClient::errorText(int code) {
  // MOSQ_ERR_ERRNO leaves the real cause in errno, which is read here before another call can
  // overwrite it.
  if (code == MOSQ_ERR_ERRNO) return QString::fromLocal8Bit(std::strerror(errno));
  return QString::fromUtf8(mosquitto_strerror(code));
}

QString MosquittoClient::refusalText(int connackCode) {
  return QString::fromUtf8(mosquitto_connack_string(connackCode));
}

void MosquittoClient::onConnect(mosquitto*, void* self, int code) {
  auto& client = *static_cast<MosquittoClient*>(self);
  if (client.m_handlers.connected) client.m_handlers.connected(code);
}

void MosquittoClient::onMessage(mosquitto*, void* self, const mosquitto_message* message) {
  auto& client = *static_cast<MosquittoClient*>(self);
  // A message without a topic is dropped; the payload pointer is only valid for the length of the
  // handler call.
  if (client.m_handlers.message && message->topic)
    client.m_handlers.message(message->topic, message->payload, message->payloadlen);
}

void MosquittoClient::onPublish(mosquitto*, void* self, int messageId) {
  auto& client = *static_cast<MosquittoClient*>(self);
  if (client.m_handlers.confirmed) client.m_handlers.confirmed(messageId);
}

}  // namespace kvel
