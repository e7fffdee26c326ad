#pragma once

#include <QDialog>

class QLabel;

namespace kvel {

// Product name, version, operating system and free memory.
class TAboutBox final : public QDialog {
  Q_OBJECT

 public:
  TAboutBox(const QIcon& picture, QWidget* owner);

  // Esc closes with the OK result, as the button does.
  void reject() override { accept(); }

  QLabel* Version = nullptr;
  QLabel* L1 = nullptr;
  QLabel* L2 = nullptr;
};

// The about box with this machine's system version and free memory, shown modally.
void showAboutBox(const QIcon& picture, QWidget* owner);

}  // namespace kvel
