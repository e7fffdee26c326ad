#pragma once

#include <QToolBar>

class QAction;
class QComboBox;
class QDateEdit;
class QLabel;
class QTimeEdit;

namespace kvel {

// The chart tool bar: live view and archive view buttons, the live window list and the
// archive interval pickers. It holds the controls only; the chart commands read and switch them.
class TrendToolBar final : public QToolBar {
  Q_OBJECT
 public:
  explicit TrendToolBar(QWidget* parent = nullptr);

  // Checkable and exclusive; StartGraph starts checked. The window gives them their pictures.
  QAction* startGraph() const { return m_startGraph; }
  QAction* stopGraph() const { return m_stopGraph; }
  QAction* showGraph() const { return m_showGraph; }

  QComboBox* periodCombo() const { return m_periodCombo; }
  QDateEdit* beginDatePicker() const { return m_beginDate; }
  QTimeEdit* beginTimePicker() const { return m_beginTime; }
  QDateEdit* endDatePicker() const { return m_endDate; }
  QTimeEdit* endTimePicker() const { return m_endTime; }
  QLabel* liveLabel() const { return m_liveLabel; }
  QLabel* archiveFromLabel() const { return m_fromLabel; }
  QLabel* archiveToLabel() const { return m_toLabel; }

  // Enables the live-window controls or the archive-interval controls, the others greyed.
  void showLiveControls(bool live);

  QDateTime archiveBegin() const;
  QDateTime archiveEnd() const;
  void setArchiveInterval(const QDateTime& begin, const QDateTime& end);

 private:
  QAction* m_startGraph = nullptr;
  QAction* m_stopGraph = nullptr;
  QAction* m_showGraph = nullptr;
  QComboBox* m_periodCombo = nullptr;
  QLabel* m_liveLabel = nullptr;
  QLabel* m_fromLabel = nullptr;
  QLabel* m_toLabel = nullptr;
  QDateEdit* m_beginDate = nullptr;
  QTimeEdit* m_beginTime = nullptr;
  QDateEdit* m_endDate = nullptr;
  QTimeEdit* m_endTime = nullptr;
};

}  // namespace kvel
