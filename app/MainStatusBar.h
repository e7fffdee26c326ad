#pragma once

#include <QStatusBar>

#include <cstdint>
#include <functional>

class QLabel;

namespace kvel {

// Panel 0 shows the current hint; panel 1 draws whether archive writing is on and how many
// rows wait to be written.
class MainStatusBar final : public QStatusBar {
  Q_OBJECT

 public:
  // archiveConnected and waitingRows are asked at every paint of panel 1.
  MainStatusBar(std::function<bool()> archiveConnected, std::function<std::int64_t()> waitingRows, QWidget* parent);

  void setHint(const QString& text);
  QString hint() const;
  // A message of the archive writer: shown as the hint until the archive is back.
  void setArchiveMessage(const QString& text);
  // Repaints panel 1; once the archive is back, its last message leaves panel 0.
  void archiveStateChanged();
  // The text panel 1 draws now.
  QString archiveStateText() const;
  // Panel 2: whether the MQTT publication is connected and why not; hidden when empty.
  void setMqttState(const QString& text);
  QString mqttState() const;

 private:
  class ArchivePanel;
  QLabel* m_hintPanel = nullptr;
  ArchivePanel* m_archivePanel = nullptr;
  QLabel* m_mqttPanel = nullptr;
  std::function<bool()> m_archiveConnected;
  std::function<std::int64_t()> m_waitingRows;
  QString m_archiveMessage;
};

}  // namespace kvel
