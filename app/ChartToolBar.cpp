/*
 * Builds the chart tool bar. Left to right it holds the start and stop actions, a combo of eight
 * live windows, begin and end date and time pickers for the archive, and the show action. Both the
 * combo texts and the window lengths come from kPeriods, so combo index i is kPeriods[i].
 * setArchiveInterval reads the selected entry and places the begin that many minutes before the
 * given moment.
 */
#include "app/ChartToolBar.h"

#include "app/MainActions.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QTimeEdit>

#include <array>

namespace kvel {
namespace {

struct Period {
  const char16_t* text;
  int minutes;
};

// Minutes are negative so that adding them moves back from now; the entries must stay in the same
// order as the combo items.
constexpr std::array<Period, ChartToolBar::kPeriodCount> kPeriods{{
    {u"15 минут", -15},
    {u"30 минут", -30},
    {u"60 минут", -60},
    {u"2 часа", -120},
    {u"4 часа", -240},
    {u"8 часов", -480},
    {u"12 часов", -720},
    {u"24 часа", -1440},
}};

}  // namespace

int chartWindowMinutes(int periodIndex) {
  // Any index outside 0..7, including the -1 a combo with no current item reports, gives the
  // 15-minute window.
  if (periodIndex < 0 || periodIndex >= ChartToolBar::kPeriodCount) periodIndex = 0;
  return kPeriods[static_cast<std::size_t>(periodIndex)].minutes;
}

ChartToolBar::ChartToolBar(const MainActions& actions, QWidget* parent) : QToolBar(parent) {
  setObjectName(QStringLiteral("ChartToolBar"));
  setMovable(false);
  setIconSize(QSize(16, 16));
  addAction(actions.StartGraph);
  addAction(actions.StopGraph);
  addSeparator();
  addWidget(new QLabel(QStringLiteral("Текущие"), this));
  PeriodCombo = new QComboBox(this);
  for (const Period& period : kPeriods) PeriodCombo->addItem(QString::fromUtf16(period.text));
  addWidget(PeriodCombo);
  addSeparator();
  addWidget(new QLabel(QStringLiteral("Архив с"), this));
  BeginDatePicker = new QDateEdit(this);
  BeginTimePicker = new QTimeEdit(this);
  addWidget(BeginDatePicker);
  addWidget(BeginTimePicker);
  addWidget(new QLabel(QStringLiteral("по"), this));
  EndDatePicker = new QDateEdit(this);
  EndTimePicker = new QTimeEdit(this);
  addWidget(EndDatePicker);
  addWidget(EndTimePicker);
  addAction(actions.ShowGraph);
  for (QTimeEdit* picker : {BeginTimePicker, EndTimePicker}) picker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
}

void ChartToolBar::selectPeriod(int index) {
  PeriodCombo->setCurrentIndex(index >= 0 && index < kPeriodCount ? index : 0);
}

int ChartToolBar::selectedPeriod() const { return PeriodCombo->currentIndex(); }

int ChartToolBar::windowMinutes() const { return chartWindowMinutes(selectedPeriod()); }

void ChartToolBar::setArchiveInterval(const QDateTime& now) {
  // For entry 2, -60 minutes become addSecs(-3600), so the begin is one hour before now.
  const QDateTime begin = now.addSecs(static_cast<qint64>(windowMinutes()) * 60);
  BeginDatePicker->setDate(begin.date());
  BeginTimePicker->setTime(begin.time());
  EndDatePicker->setDate(now.date());
  EndTimePicker->setTime(now.time());
}

}  // namespace kvel
