#include "app/OrderlyStop.h"

#include "app/Main.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>

namespace kvel {
namespace {

// Queued, so a dialog that is only being shown has entered its own loop when it closes.
void closeLater(QDialog* dialog) { QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection); }

}  // namespace

void OrderlyStop::stop() {
  if (!m_watching) {
    m_watching = true;
    qApp->installEventFilter(this);
  }
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) closeLater(dialog);
  }
  if (m_form && !m_ended) {
    m_ended = true;
    m_form->EndWithoutQuestions();
  }
}

bool OrderlyStop::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show) {
    if (auto* dialog = qobject_cast<QDialog*>(watched)) closeLater(dialog);
  }
  return false;
}

}  // namespace kvel
