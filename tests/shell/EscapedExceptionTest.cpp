/*
 * Checks that an exception thrown from an event handler inside the application's event loop
 * reaches the error-box hook as text without stopping the loop. A posted User event throws, a
 * zero-delay timer must still run, and a later timer exits the loop with code 0.
 */
#include "app/KvelApplication.h"

#include <QEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace kvel {
namespace {

// Stands for any window or timer whose handler fails.
class FailingHandler final : public QObject {
 public:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::User) throw std::runtime_error("Нет места на диске");
    return QObject::event(event);
  }
};

KvelApplication& application() { return *static_cast<KvelApplication*>(QCoreApplication::instance()); }

TEST(EscapedException, GoesToTheErrorBoxAndTheLoopGoesOn) {
  QStringList shown;
  application().setErrorBox([&shown](const QString& text) { shown << text; });
  FailingHandler handler;
  bool laterRan = false;
  QCoreApplication::postEvent(&handler, new QEvent(QEvent::User));
  QTimer::singleShot(0, [&laterRan] { laterRan = true; });
  QTimer::singleShot(10, [] { QCoreApplication::exit(0); });

  EXPECT_EQ(KvelApplication::exec(), 0);
  EXPECT_EQ(shown, QStringList{QStringLiteral("Нет места на диске")});
  EXPECT_TRUE(laterRan);
}

}  // namespace
}  // namespace kvel

int main(int argc, char** argv) {
  // With no platform named in the environment, the tests use Qt's offscreen platform so they need
  // no display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  kvel::KvelApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
