#pragma once

#include <QStatusBar>

#include <functional>

class QLabel;

namespace kvel {

// Panel 0 shows the current hint; panel 1 draws whether archive writing is on.
class MainStatusBar final : public QStatusBar {
  Q_OBJECT

 public:
  // archiveConnected is asked at every paint of panel 1.
  MainStatusBar(std::function<bool()> archiveConnected, QWidget* parent);

  void setHint(const QString& text);
  QString hint() const;
  // The text panel 1 draws now.
  QString archiveStateText() const;

 private:
  class ArchivePanel;
  QLabel* m_hintPanel = nullptr;
  ArchivePanel* m_archivePanel = nullptr;
  std::function<bool()> m_archiveConnected;
};

}  // namespace kvel
