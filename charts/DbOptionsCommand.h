#pragma once

#include "archive/ArchiveSettings.h"

#include <QAnyStringView>
#include <QString>

#include <functional>
#include <optional>

namespace kvel {

class ArchiveWriter;
class Timer;

// Where the command writes the keys it changes: the settings file.
class SettingsKeyWriter {
 public:
  virtual ~SettingsKeyWriter() = default;
  virtual bool writeText(QAnyStringView section, QAnyStringView key, const QString& value) = 0;
  virtual bool writeInteger(QAnyStringView section, QAnyStringView key, qint32 value) = 0;
};

// A SettingsKeyWriter over any settings file object with the same two calls.
template <class File>
class SettingsFileKeyWriter final : public SettingsKeyWriter {
 public:
  explicit SettingsFileKeyWriter(File& file) : m_file(file) {}
  bool writeText(QAnyStringView section, QAnyStringView key, const QString& value) override {
    return m_file.writeText(section, key, value);
  }
  bool writeInteger(QAnyStringView section, QAnyStringView key, qint32 value) override {
    return m_file.writeInteger(section, key, value);
  }

 private:
  File& m_file;
};

// Everything the database settings command takes down and brings back.
struct DbOptionsTargets {
  ArchiveWriter& archive;
  SettingsKeyWriter& settingsFile;
  Timer& dbWrite;
  Timer& dbErase;
  Timer& chartTimer;
  std::function<bool()> chartsLive;  // ChartTimer runs again only in the live chart view
  std::function<void()> stopPolling;
  std::function<void()> startPolling;
};

// Shows the settings and returns them changed on OK; none when cancelled.
using DbOptionsAsk = std::function<std::optional<ArchiveSettings>(const ArchiveSettings& current)>;

// The database settings command. On OK it takes the timers, the polling and the connection
// down, stores and writes the five keys, connects with the new values and brings everything
// back. The archive writer connects on its own thread: nothing here waits for the database. Every step runs even when
// an earlier one throws, so polling, the timers and the connection always come back; the first failure is thrown again
// at the end.
void DBOptiosExecute(DbOptionsTargets& targets, const DbOptionsAsk& ask);

}  // namespace kvel
