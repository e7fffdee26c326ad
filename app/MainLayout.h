#pragma once

class QMainWindow;
class QWidget;

namespace kvel {

class ChartToolBar;
class ConfigTree;
class MainActions;
class ParameterList;

// The parts of the main window that the window's handlers work with.
struct MainLayout {
  ConfigTree* Tree = nullptr;
  ParameterList* List = nullptr;
  QWidget* ChartPanel = nullptr;
  ChartToolBar* ChartBar = nullptr;
};

// Menus, the tool bar, the tree above the list on the left, the chart panel on the right and
// the chart tool bar along the bottom.
MainLayout buildMainLayout(QMainWindow& window, const MainActions& actions, ConfigTree* tree, ParameterList* list);

}  // namespace kvel
