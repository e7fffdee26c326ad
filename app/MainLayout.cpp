#include "app/MainLayout.h"

#include "app/ConfigTree.h"
#include "app/MainActions.h"
#include "app/ParameterList.h"
#include "charts/TrendChartArea.h"
#include "charts/TrendToolBar.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QResizeEvent>
#include <QScreen>
#include <QSplitter>
#include <QToolBar>

#include <algorithm>

namespace kvel {
namespace {

constexpr int kLeftPanelWidth = 287;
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

// Gives the left panel its preferred width, or half of the client area when that is less, at
// every size of the window, so that a window restored from maximised still shows its charts at
// a useful width and shows the list in full again when maximised. Dragging the splitter makes
// the new width the preferred one.
class LeftPanelWidth final : public QObject {
 public:
  LeftPanelWidth(QSplitter& client, int preferred) : QObject(&client), m_client(client), m_preferred(preferred) {
    client.installEventFilter(this);
    connect(&client, &QSplitter::splitterMoved, this, [this] { m_preferred = m_client.sizes().value(0); });
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Resize) return false;
    const int width = static_cast<QResizeEvent*>(event)->size().width() - m_client.handleWidth();
    const int left = std::min(m_preferred, width / 2);
    if (m_client.sizes().value(0) != left) m_client.setSizes({left, width - left});
    return false;
  }

 private:
  QSplitter& m_client;
  int m_preferred;
};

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
  // Neither side can be dragged or squeezed away; the charts keep their least size.
  client->setChildrenCollapsible(false);
  leftPanel->setChildrenCollapsible(false);
  window.setCentralWidget(client);
  // The window starts maximised and the charts take what the screen has beyond the list:
  // the list starts at the panel's width, or at what its four columns need, at most half
  // the screen, and never takes more than half the window.
  const int half = window.screen()->availableGeometry().width() / 2;
  const int leftWidth = std::clamp(views.List->widthForFullRows(), std::min(kLeftPanelWidth, half), half);
  client->setSizes({leftWidth, std::max(kRestoredWidth - leftWidth, views.Charts->minimumWidth())});
  new LeftPanelWidth(*client, leftWidth);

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
