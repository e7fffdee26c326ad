#pragma once

#include "app/ImageList.h"
#include "app/Main.h"
#include "config/Configuration.h"
#include "tests/support/ManualClock.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/TempFolder.h"

#include <QIcon>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kvel::test {

// Runs the event loop until the condition holds or the limit passes.
bool waitUntil(const std::function<bool()>& condition, int limitMs = 20000);

// Rewrites a configuration file with its first connection point polled every `seconds`; false
// when the file cannot be read, decoded or written back.
bool setFirstPointPollPeriod(const QString& configurationPath, float seconds);

// A main window over a temporary program folder, with scripted answers, the manual clock and
// a recorder in place of starting a new process.
class MainWindowFixture : public ::testing::Test {
 protected:
  TempFolder folder;
  ScriptedOperator op;
  ManualClock clock;
  QStringList startedPrograms;
  // What the desktop is said to offer; the offscreen platform itself has no tray.
  bool trayAvailable = true;
  std::unique_ptr<TMainForm> form;

  void start(const QStringList& arguments = {}, SingleInstanceLock* lock = nullptr);
  void end() { form.reset(); }

  // kvel.ini with the given text (UTF-8 is enough for ASCII keys).
  void writeSettings(const QByteArray& text) { folder.write(QStringLiteral("kvel.ini"), text); }
  // A configuration file; build fills the model that is written.
  QString writeConfiguration(const QString& name, const std::function<void(Configuration&)>& build);

  bool samePicture(const QIcon& icon, ImageIndex index) const;
  // Whether the command asked for the end of the message loop.
  bool quitsApplication(const std::function<void()>& command);

  ImageList images;
};

}  // namespace kvel::test
