#pragma once

#include "mqtt/MqttSettings.h"

#include <QString>

#include <functional>
#include <string>

struct mosquitto;
struct mosquitto_message;

namespace kvel {

// One MQTT session over libmosquitto, driven by its owner's thread: connect(), then loop() to
// read, write and keep alive; the handlers run inside loop() on that thread.
class MosquittoClient {
 public:
  struct Handlers {
    std::function<void(int connackCode)> connected;  // 0: accepted
    std::function<void(const std::string& topic, const void* payload, int size)> message;
    std::function<void(int messageId)> confirmed;  // the broker has a QoS 1 message
  };

  MosquittoClient(const QString& clientId, Handlers handlers);
  ~MosquittoClient();
  MosquittoClient(const MosquittoClient&) = delete;
  MosquittoClient& operator=(const MosquittoClient&) = delete;

  // TLS and the user; an empty text when the library took them, else why not.
  QString configure(const MqttSettings& settings);
  bool setWill(const QString& topic, const std::string& payload, int qos, bool retain);
  // Starts a session; an empty text once the connection is under way, else why not.
  QString connect(const MqttSettings& settings);
  // `messageId`, when given, receives the id confirmed() will name.
  bool publish(const QString& topic, const std::string& payload, int qos, bool retain, int* messageId = nullptr);
  bool subscribe(const QString& topic, int qos);
  // Works the connection for up to timeoutMs; empty while it holds, else why it ended.
  QString loop(int timeoutMs);
  void disconnect();

  static QString errorText(int code);
  static QString refusalText(int connackCode);

 private:
  static void onConnect(mosquitto*, void* self, int code);
  static void onMessage(mosquitto*, void* self, const mosquitto_message* message);
  static void onPublish(mosquitto*, void* self, int messageId);

  mosquitto* m_handle = nullptr;
  Handlers m_handlers;
};

}  // namespace kvel
