/*
 * Builds the main window's status bar with three panels: a fixed-width hint label, an owner-drawn
 * archive panel, and an MQTT label hidden while its text is empty. The archive panel calls the two
 * callbacks at every paint to learn the connection state and the number of waiting rows. An
 * archive message is shown as the hint and also remembered. That lets archiveStateChanged remove
 * it once the archive is connected again, unless the operator's hint has replaced it meanwhile.
 */
#include "app/MainStatusBar.h"

#include <QLabel>
#include <QPainter>

namespace kvel {
namespace {

constexpr int kHintPanelWidth = 450;
constexpr int kArchivePanelWidth = 50;
constexpr int kMarkInset = 2;
constexpr int kMarkGap = 5;

}  // namespace

// Owner-drawn: a lime or red mark says on or off, and the state text beside it is drawn in the
// bar's own text colour, since lime text on the bar's grey cannot be read.
class MainStatusBar::ArchivePanel final : public QWidget {
 public:
  // Created without a parent; addWidget in the bar's constructor reparents it to the bar.
  explicit ArchivePanel(const MainStatusBar& bar) : QWidget(nullptr), m_bar(bar) {
    setMinimumWidth(kArchivePanelWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  }

 protected:
  void paintEvent(QPaintEvent*) override { StatusBarDrawPanel(); }

 private:
  void StatusBarDrawPanel() {
    QPainter painter(this);
    const bool on = m_bar.m_archiveConnected();
    painter.setFont(m_bar.font());
    // The mark is a square the height of the font, less an inset at top and bottom. For a font
    // height of 13 the side is 9 and the square sits at (2,2). Its right() is 10, so the text
    // starts at x = 15.
    const int side = painter.fontMetrics().height() - 2 * kMarkInset;
    const QRect mark(kMarkInset, kMarkInset, side, side);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setBrush(on ? QColor(0, 255, 0) : QColor(255, 0, 0));
    painter.drawRect(mark);
    painter.drawText(rect().adjusted(mark.right() + kMarkGap, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                     m_bar.archiveStateText());
  }

  const MainStatusBar& m_bar;
};

MainStatusBar::MainStatusBar(std::function<bool()> archiveConnected, std::function<std::int64_t()> waitingRows,
                             QWidget* parent)
    : QStatusBar(parent), m_archiveConnected(std::move(archiveConnected)), m_waitingRows(std::move(waitingRows)) {
  setObjectName(QStringLiteral("StatusBar"));
  setSizeGripEnabled(false);
  m_hintPanel = new QLabel(this);
  m_hintPanel->setFixedWidth(kHintPanelWidth);
  m_archivePanel = new ArchivePanel(*this);
  // Keeps the panel tall enough for one line of the bar's font, which the mark and the text are
  // sized from.
  m_archivePanel->setMinimumHeight(fontMetrics().height());
  addWidget(m_hintPanel);
  addWidget(m_archivePanel, 1);
  m_mqttPanel = new QLabel(this);
  m_mqttPanel->hide();
  // With a stretch of 1, like the archive panel, the two share the width left after the hint
  // panel.
  addWidget(m_mqttPanel, 1);
}

void MainStatusBar::setMqttState(const QString& text) {
  m_mqttPanel->setText(text);
  m_mqttPanel->setVisible(!text.isEmpty());
}

QString MainStatusBar::mqttState() const { return m_mqttPanel->text(); }

void MainStatusBar::setHint(const QString& text) { m_hintPanel->setText(text); }

QString MainStatusBar::hint() const { return m_hintPanel->text(); }

void MainStatusBar::setArchiveMessage(const QString& text) {
  m_archiveMessage = text;
  setHint(text);
}

void MainStatusBar::archiveStateChanged() {
  m_archivePanel->update();
  // While no message is pending or the archive is still off, the message is kept for later.
  if (m_archiveMessage.isEmpty() || !m_archiveConnected()) return;
  // A hint shown since is the operator's, and stays.
  if (hint() == m_archiveMessage) setHint({});
  m_archiveMessage.clear();
}

QString MainStatusBar::archiveStateText() const {
  QString text =
      m_archiveConnected() ? QStringLiteral("Запись в БД включена") : QStringLiteral("Запись в БД отключена");
  const std::int64_t waiting = m_waitingRows();
  // For example, 42 waiting rows adds the count after the on/off text; at zero, only the state is
  // shown.
  if (waiting > 0) text += QStringLiteral(", ожидают записи строк: %1").arg(waiting);
  return text;
}

}  // namespace kvel
