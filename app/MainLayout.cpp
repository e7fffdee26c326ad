#include "app/MainLayout.h"

#include "app/ConfigTree.h"
#include "app/MainActions.h"
#include "app/ParameterList.h"
#include "charts/TrendChartArea.h"
#include "charts/TrendToolBar.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QToolBar>

#include <algorithm>

namespace kvel {
namespace {

constexpr int kTreeHeight = 183;
constexpr int kSplitterWidth = 3;
constexpr int kRestoredWidth = 705;
constexpr int kRestoredHeight = 601;

void buildMenus(QMenuBar* bar, const MainActions& a) {
  QMenu* file = bar->addMenu(QStringLiteral("Файл"));
  file->addActions({a.FileCreate, a.FileOpen, a.FileSave, a.FileSaveAs});
  file->addSeparator();
  file->addSeparator();
  file->addAction(a.FileExit);
  QMenu* devices = bar->addMenu(QStringLiteral("Устройства"));
  devices->addActions({a.DevAdd, a.DevEdit, a.DevDelete});
  devices->addSeparator();
  devices->addAction(a.Restart);
  bar->addMenu(QStringLiteral("Настройки"))->addAction(a.DBOptios);
  bar->addMenu(QStringLiteral("Помощь"))->addActions({a.HelpHelp, a.HelpAbout});
  // Qt shows no empty separators in a row; the system's menu showed both.
  for (QMenu* menu : bar->findChildren<QMenu*>()) menu->setSeparatorsCollapsible(false);
}

void buildToolBar(QMainWindow& window, const MainActions& a) {
  QToolBar* tools = window.addToolBar(QStringLiteral("ToolBar"));
  tools->setObjectName(QStringLiteral("ToolBar"));
  tools->setMovable(false);
  tools->setIconSize(QSize(16, 16));
  tools->setToolButtonStyle(Qt::ToolButtonIconOnly);
  tools->addActions({a.FileCreate, a.FileOpen, a.FileSave});
  tools->addSeparator();
  tools->addAction(a.Restart);
  tools->addSeparator();
  tools->addActions({a.DevAdd, a.DevEdit, a.DevDelete});
  tools->addSeparator();
}

}  // namespace

void buildMainLayout(QMainWindow& window, const MainActions& actions, const MainLayout& views) {
  buildMenus(window.menuBar(), actions);
  buildToolBar(window, actions);

  auto* leftPanel = new QSplitter(Qt::Vertical);
  leftPanel->setHandleWidth(kSplitterWidth);
  leftPanel->addWidget(views.Tree);
  leftPanel->addWidget(views.List);
  leftPanel->setStretchFactor(1, 1);
  leftPanel->setSizes({kTreeHeight, kRestoredHeight - kTreeHeight});

  views.Charts->setObjectName(QStringLiteral("Panel3"));
  auto* client = new QSplitter(Qt::Horizontal);
  client->addWidget(leftPanel);
  client->addWidget(views.Charts);
  client->setStretchFactor(1, 1);
  window.setCentralWidget(client);
  // The window starts maximised and the charts take what the screen has beyond the list, so
  // the list is given room for its four columns, at most three fifths of the screen.
  const int leftWidth =
      std::min(views.List->widthForFullRows(), window.screen()->availableGeometry().width() * 3 / 5);
  client->setSizes({leftWidth, kRestoredWidth - leftWidth});

  window.addToolBar(Qt::BottomToolBarArea, views.ChartBar);
  window.resize(kRestoredWidth, kRestoredHeight);
}

MainLayout buildMainWindow(QMainWindow& window, const MainActions& actions, const ImageList& images) {
  window.setObjectName(QStringLiteral("MainForm"));
  window.setFont(QFont(QStringLiteral("Tahoma"), 8));
  const MainLayout views{new ConfigTree(images, nullptr), new ParameterList(images, nullptr), new TrendChartArea,
                         new TrendToolBar};
  MainActions::setChartPictures(images, views.ChartBar->startGraph(), views.ChartBar->stopGraph(),
                                views.ChartBar->showGraph());
  buildMainLayout(window, actions, views);
  return views;
}

}  // namespace kvel
