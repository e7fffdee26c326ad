#pragma once

#include <QObject>

class QAction;

namespace kvel {

class ImageList;

// The commands of the main window with their captions, hints, shortcuts and pictures. The
// window connects each to the handler of the same name. The chart commands belong to the
// chart tool bar; they take their pictures from setChartPictures().
class MainActions {
 public:
  MainActions(QObject* owner, const ImageList& images);

  static void setChartPictures(const ImageList& images, QAction* startGraph, QAction* stopGraph, QAction* showGraph);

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
};

}  // namespace kvel
