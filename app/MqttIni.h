#pragma once

#include "mqtt/MqttSettings.h"

#include <QLatin1StringView>
#include <QString>

namespace kvel {

class IniFile;
class LogSink;

namespace ini {
inline constexpr QLatin1StringView Mqtt("MQTT");
}  // namespace ini

// The password of the broker's user lies in this file beside the program, readable by its
// owner only; kvel.ini never holds it.
inline constexpr QLatin1StringView kMqttPasswordFileName("mqtt-password");

// Reads [MQTT]. A value that cannot be used gets a log line and its safe default; a password
// file that others may read is not used.
MqttSettings readMqttSettings(const IniFile& file, const QString& programDir, const QString& hostName, LogSink& log);

}  // namespace kvel
