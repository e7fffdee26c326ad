#pragma once

#include <QSystemTrayIcon>

class QMenu;

namespace kvel {

class MainActions;

// The notification-area icon, visible for the life of the main window: its menu holds
// Show/Hide, Restart and Exit; a double click runs Show/Hide.
class TrayIcon final : public QSystemTrayIcon {
  Q_OBJECT

 public:
  TrayIcon(const MainActions& actions, const QIcon& icon, QObject* parent);
  ~TrayIcon() override;

  QMenu* TrayPopup = nullptr;
};

}  // namespace kvel
