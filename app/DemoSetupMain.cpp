// kvel-demo-setup PROGRAM_DIR PORT_PATH
// Prepares the settings file and a configuration for a run on a simulated serial line.
#include "app/DemoSetup.h"
#include "app/IniFile.h"
#include "app/Settings.h"
#include "core/Operator.h"

#include <QDir>

#include <cstdio>

namespace {

// Nobody sits at a setup script: what the settings file reports goes to standard error.
class ConsoleOperator final : public kvel::Operator {
 public:
  void inform(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
  bool ask(const QString& text) override {
    inform(text);
    return false;
  }
  void showError(const QString& text) override { inform(text); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kvel-demo-setup PROGRAM_DIR PORT_PATH\n");
    return 2;
  }
  const QString programDir = QString::fromLocal8Bit(argv[1]);
  const QString portPath = QString::fromLocal8Bit(argv[2]);
  ConsoleOperator op;
  kvel::IniFile settings(QDir(programDir).filePath(kvel::kSettingsFileName), op);
  const QString written = kvel::prepareDemo(settings, programDir, portPath);
  if (!written.isEmpty()) std::printf("%s\n", qPrintable(written));
  return 0;
}
