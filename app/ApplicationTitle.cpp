#include "app/ApplicationTitle.h"

#include <QCoreApplication>
#include <QVariant>

namespace kvel {
namespace {

constexpr const char* kTitleProperty = "kvelApplicationTitle";

}  // namespace

// Kept on the application object, so it lives and ends with it.
void setApplicationTitle(const QString& title) {
  if (QCoreApplication* app = QCoreApplication::instance()) app->setProperty(kTitleProperty, title);
}

QString applicationTitle() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app ? app->property(kTitleProperty).toString() : QString();
}

}  // namespace kvel
