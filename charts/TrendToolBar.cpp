/*
 * Builds the chart tool bar's three actions and its widgets, lays them out in a fixed order and
 * exposes them through getters. Two operations act on them: one greys either the live set or the
 * archive set of controls, and the other reads or writes the archive interval. Begin and end are
 * each held as a date picker paired with a time picker, and every time passing through them is cut
 * to whole seconds.
 */
#include "charts/TrendToolBar.h"

#include "charts/TrendPeriods.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QTimeEdit>

namespace kvel {

namespace {

// The tool tip and the status-bar tip share one hint text.
QAction* makeAction(QObject* parent, const QString& caption, const QString& hint) {
  auto* action = new QAction(caption, parent);
  action->setToolTip(hint);
  action->setStatusTip(hint);
  return action;
}

// Whole seconds: the interval pickers carry no milliseconds.
QTime wholeSeconds(QTime time) { return QTime(time.hour(), time.minute(), time.second()); }

}  // namespace

// The bar and its controls get object names, so they can be looked up by name with findChild.
TrendToolBar::TrendToolBar(QWidget* parent) : QToolBar(parent) {
  setObjectName(QStringLiteral("ChartToolBar"));
  m_startGraph = makeAction(this, QStringLiteral("Запустить"), QStringLiteral("Запустить (показывать текущий график)"));
  m_stopGraph =
      makeAction(this, QStringLiteral("Остановить"), QStringLiteral("Остановить (построение графика из архива)"));
  m_showGraph = makeAction(this, QStringLiteral("Построить график"), QStringLiteral("Построить график из архива"));
  m_startGraph->setObjectName(QStringLiteral("StartGraph"));
  m_stopGraph->setObjectName(QStringLiteral("StopGraph"));
  m_showGraph->setObjectName(QStringLiteral("ShowGraph"));
  m_startGraph->setCheckable(true);
  m_stopGraph->setCheckable(true);
  // In an exclusive group, checking one of the two actions unchecks the other; ShowGraph stays
  // outside the group as a plain, uncheckable button.
  auto* group = new QActionGroup(this);
  group->setExclusive(true);
  group->addAction(m_startGraph);
  group->addAction(m_stopGraph);
  m_startGraph->setChecked(true);

  m_liveLabel = new QLabel(QStringLiteral("Текущие"), this);
  m_periodCombo = new QComboBox(this);
  m_periodCombo->setObjectName(QStringLiteral("PeriodCombo"));
  m_periodCombo->addItems(trendPeriodTexts());
  m_fromLabel = new QLabel(QStringLiteral("Архив с"), this);
  m_toLabel = new QLabel(QStringLiteral("по"), this);
  m_beginDate = new QDateEdit(this);
  m_beginDate->setObjectName(QStringLiteral("BeginDatePicker"));
  m_beginTime = new QTimeEdit(this);
  m_beginTime->setObjectName(QStringLiteral("BeginTimePicker"));
  m_endDate = new QDateEdit(this);
  m_endDate->setObjectName(QStringLiteral("EndDatePicker"));
  m_endTime = new QTimeEdit(this);
  m_endTime->setObjectName(QStringLiteral("EndTimePicker"));
  for (QDateEdit* date : {m_beginDate, m_endDate}) date->setCalendarPopup(true);
  // The pickers show whole seconds, matching wholeSeconds, so what they display is what
  // archiveBegin and archiveEnd return.
  for (QTimeEdit* time : {m_beginTime, m_endTime}) time->setDisplayFormat(QStringLiteral("HH:mm:ss"));

  // The order of these calls is the left-to-right order on the bar.
  addAction(m_startGraph);
  addAction(m_stopGraph);
  addSeparator();
  addWidget(m_liveLabel);
  addWidget(m_periodCombo);
  addSeparator();
  addWidget(m_fromLabel);
  addWidget(m_beginDate);
  addWidget(m_beginTime);
  addWidget(m_toLabel);
  addWidget(m_endDate);
  addWidget(m_endTime);
  addAction(m_showGraph);
}

void TrendToolBar::showLiveControls(bool live) {
  // The archive pickers, their labels and ShowGraph are enabled exactly when the live label and
  // the period list are not.
  for (QWidget* archive :
       std::initializer_list<QWidget*>{m_fromLabel, m_toLabel, m_beginDate, m_beginTime, m_endDate, m_endTime})
    archive->setEnabled(!live);
  m_showGraph->setEnabled(!live);
  m_liveLabel->setEnabled(live);
  m_periodCombo->setEnabled(live);
}

QDateTime TrendToolBar::archiveBegin() const {
  // The date and time pickers are read separately and joined into one QDateTime.
  return QDateTime(m_beginDate->date(), wholeSeconds(m_beginTime->time()));
}

QDateTime TrendToolBar::archiveEnd() const { return QDateTime(m_endDate->date(), wholeSeconds(m_endTime->time())); }

void TrendToolBar::setArchiveInterval(const QDateTime& begin, const QDateTime& end) {
  // Milliseconds of the given times are dropped, so reading the interval back gives the whole
  // seconds that were written.
  m_beginDate->setDate(begin.date());
  m_beginTime->setTime(wholeSeconds(begin.time()));
  m_endDate->setDate(end.date());
  m_endTime->setTime(wholeSeconds(end.time()));
}

}  // namespace kvel
