#pragma once

#include <QToolBar>

class QComboBox;
class QDateEdit;
class QTimeEdit;

namespace kvel {

class MainActions;

// The live window (PeriodCombo) and the archive interval of the charts, along the bottom of
// the main window.
class ChartToolBar final : public QToolBar {
  Q_OBJECT

 public:
  ChartToolBar(const MainActions& actions, QWidget* parent);

  static constexpr int kPeriodCount = 8;
  // Out-of-range indexes select the first entry.
  void selectPeriod(int index);
  int selectedPeriod() const;
  // The live window as a negative number of minutes.
  int windowMinutes() const;
  // Begin at now plus the live window, end at now.
  void setArchiveInterval(const QDateTime& now);

  QComboBox* PeriodCombo = nullptr;
  QDateEdit* BeginDatePicker = nullptr;
  QTimeEdit* BeginTimePicker = nullptr;
  QDateEdit* EndDatePicker = nullptr;
  QTimeEdit* EndTimePicker = nullptr;
};

// -15 for entry 0 up to -1440 for entry 7.
int chartWindowMinutes(int periodIndex);

}  // namespace kvel
