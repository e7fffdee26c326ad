#pragma once

class QMainWindow;
class QWidget;

namespace kvel {

class ConfigTree;
class ImageList;
class MainActions;
class ParameterList;
class TrendChartArea;
class TrendToolBar;

// The parts of the main window that the window's handlers work with.
struct MainLayout {
  ConfigTree* Tree = nullptr;
  ParameterList* List = nullptr;
  TrendChartArea* Charts = nullptr;
  TrendToolBar* ChartBar = nullptr;
};

// Menus, the tool bar, the tree above the list on the left, the charts on the right and the
// chart tool bar along the bottom. The window takes ownership of the given views.
void buildMainLayout(QMainWindow& window, const MainActions& actions, const MainLayout& views);

// Names the window and sets its font, makes the views and lays them out: the main window of
// the server and the window attached to a running one are built alike.
MainLayout buildMainWindow(QMainWindow& window, const MainActions& actions, const ImageList& images);

}  // namespace kvel
