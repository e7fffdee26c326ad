#pragma once

#include <QObject>

class QAction;

namespace kvel {

class ImageList;

// The commands of the main window with their captions, hints, shortcuts and pictures. The
// window connects each to the handler of the same name.
class MainActions {
 public:
  MainActions(QObject* owner, const ImageList& images);

  QAction* FileCreate = nullptr;
  QAction* FileOpen = nullptr;
  QAction* FileSave = nullptr;
  QAction* FileSaveAs = nullptr;
  QAction* FileExit = nullptr;
  QAction* DevAdd = nullptr;
  QAction* DevEdit = nullptr;
  QAction* DevDelete = nullptr;
  QAction* Restart = nullptr;
  QAction* DBOptios = nullptr;
  QAction* HelpHelp = nullptr;
  QAction* HelpAbout = nullptr;
  QAction* ShowHide = nullptr;
  QAction* StartGraph = nullptr;
  QAction* StopGraph = nullptr;
  QAction* ShowGraph = nullptr;
};

}  // namespace kvel
