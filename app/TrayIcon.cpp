/*
 * Builds the tray icon's menu from the shared main actions, so the tray and the window trigger the
 * same actions.
 */
#include "app/TrayIcon.h"

#include "app/MainActions.h"

#include <QAction>
#include <QMenu>

namespace kvel {

TrayIcon::TrayIcon(const MainActions& actions, const QIcon& icon, QObject* parent)
    : QSystemTrayIcon(icon, parent), TrayPopup(new QMenu) {
  setToolTip(QStringLiteral("KVEL OPC Server"));
  TrayPopup->addAction(actions.ShowHide);
  TrayPopup->addSeparator();
  TrayPopup->addAction(actions.Restart);
  TrayPopup->addSeparator();
  TrayPopup->addAction(actions.FileExit);
  setContextMenu(TrayPopup);
  QAction* showHide = actions.ShowHide;
  // Only the action pointer is captured; any activation other than a double click, such as a
  // single click, does nothing.
  connect(this, &QSystemTrayIcon::activated, this, [showHide](ActivationReason reason) {
    if (reason == QSystemTrayIcon::DoubleClick) showHide->trigger();
  });
}

// A context menu has no owner in Qt.
TrayIcon::~TrayIcon() { delete TrayPopup; }

}  // namespace kvel
