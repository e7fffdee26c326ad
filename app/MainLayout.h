#pragma once

class QMainWindow;
class QWidget;

namespace kvel {

class ConfigTree;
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

}  // namespace kvel
