/*
 * Builds the main window's commands as QActions parented to the given owner, so they are deleted
 * with it. Each action gets a picture from the image list, a caption, a hint and an optional
 * shortcut. One helper makes every action, so all of them share the same tool tip, status tip and
 * menu icon rules. The chart tool bar makes its own actions; setChartPictures only gives them
 * their pictures.
 */
#include "app/MainActions.h"

#include "app/ImageList.h"

#include <QAction>

namespace kvel {
namespace {

// The tool tip falls back to the caption when the hint is empty. ShowHide is made with an empty
// hint, so its tool tip is its caption and its status tip stays empty.
QAction* makeAction(QObject* owner, const ImageList& images, const QString& caption, const QString& hint,
                    const QKeySequence& shortcut, ImageIndex picture) {
  auto* action = new QAction(images.icon(picture), caption, owner);
  action->setToolTip(hint.isEmpty() ? caption : hint);
  action->setStatusTip(hint);
  action->setShortcut(shortcut);
  // This overrides any application-wide setting that hides menu icons, so each command shows its
  // picture in the menus as well as on the tool bar.
  action->setIconVisibleInMenu(true);
  return action;
}

}  // namespace

MainActions::MainActions(QObject* owner, const ImageList& images) {
  // A default-constructed key sequence is empty, so the commands given it have no shortcut.
  const QKeySequence none;
  FileCreate = makeAction(owner, images, QStringLiteral("Создать"), QStringLiteral("Создать новую конфигурацию"),
                          QKeySequence(Qt::CTRL | Qt::Key_N), ImageFileNew);
  FileOpen = makeAction(owner, images, QStringLiteral("Открыть"), QStringLiteral("Открыть существующую конфигурацию"),
                        QKeySequence(Qt::CTRL | Qt::Key_O), ImageFileOpen);
  FileSave = makeAction(owner, images, QStringLiteral("Сохранить"), QStringLiteral("Сохранить активную конфигурацию"),
                        QKeySequence(Qt::CTRL | Qt::Key_S), ImageFileSave);
  FileSaveAs =
      makeAction(owner, images, QStringLiteral("Сохранить как..."),
                 QStringLiteral("Сохранить активную конфигурацию в файле с другим именем"), none, ImageFileSaveAs);
  FileExit = makeAction(owner, images, QStringLiteral("Выход"), QStringLiteral("Выйти из программы"),
                        QKeySequence(Qt::ALT | Qt::Key_F4), ImageExit);
  DevAdd = makeAction(owner, images, QStringLiteral("Добавить"), QStringLiteral("Добавить новое устройство"),
                      QKeySequence(Qt::Key_Insert), ImageDevAdd);
  DevEdit =
      makeAction(owner, images, QStringLiteral("Изменить"), QStringLiteral("Изменить свойства выбранного устройства"),
                 QKeySequence(Qt::Key_Return), ImageDevEdit);
  DevDelete = makeAction(owner, images, QStringLiteral("Удалить"), QStringLiteral("Удалить выбранное устройство"),
                         QKeySequence(Qt::Key_Delete), ImageDevDelete);
  Restart = makeAction(owner, images, QStringLiteral("Перезапуск"), QStringLiteral("Перезапустить сервер"), none,
                       ImageRestart);
  DBOptios = makeAction(owner, images, QStringLiteral("Настройки БД"),
                        QStringLiteral("Изменить настройки доступа к файлу базы данных"), none, ImageDatabase);
  HelpHelp = makeAction(owner, images, QStringLiteral("Справка"), QStringLiteral("Показать файл справки"),
                        QKeySequence(Qt::Key_F1), ImageHelp);
  HelpAbout = makeAction(owner, images, QStringLiteral("О программе..."),
                         QStringLiteral("Отобразить информацию о программе, номере версии и авторских правах "), none,
                         ImageAbout);
  ShowHide = makeAction(owner, images, QStringLiteral("Скрыть/Показать"), QString(), none, ImageShowHide);
}

// Static, because the chart actions belong to the chart tool bar rather than to MainActions. All
// three pointers are dereferenced without a check, so none may be null.
void MainActions::setChartPictures(const ImageList& images, QAction* startGraph, QAction* stopGraph,
                                   QAction* showGraph) {
  startGraph->setIcon(images.icon(ImageStartGraph));
  stopGraph->setIcon(images.icon(ImageStopGraph));
  showGraph->setIcon(images.icon(ImageShowGraph));
}

}  // namespace kvel
