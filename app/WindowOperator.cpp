/*
 * Each WindowOperator call first asks unattended(); when it gives an operator, the call is
 * forwarded to it and no box is shown. Otherwise a modal box or dialog, built on the stack with
 * the window as its parent, blocks in exec() until the operator answers.
 */
#include "app/WindowOperator.h"

#include "app/ApplicationTitle.h"

#include <QFileDialog>
#include <QMessageBox>

namespace kvel {
namespace {

// The caption of messages and questions; errors carry the application's title instead.
const QString kCaption = QStringLiteral("Предупреждение");

}  // namespace

void WindowOperator::inform(const QString& text) {
  if (Operator* other = unattended()) return other->inform(text);
  QMessageBox box(QMessageBox::Information, kCaption, text, QMessageBox::Ok, m_window);
  box.exec();
}

bool WindowOperator::ask(const QString& text) {
  if (Operator* other = unattended()) return other->ask(text);
  QMessageBox box(QMessageBox::Information, kCaption, text, QMessageBox::Yes | QMessageBox::No, m_window);
  // Every outcome except Yes, including closing the box, counts as no.
  return box.exec() == QMessageBox::Yes;
}

void WindowOperator::showError(const QString& text) {
  if (Operator* other = unattended()) return other->showError(text);
  // The framework's error box carries the application's title and the error icon.
  QMessageBox box(QMessageBox::Critical, applicationTitle(), text, QMessageBox::Ok, m_window);
  box.exec();
}

QString WindowOperator::openFileName(const FileDialogRequest& request) {
  if (Operator* other = unattended()) return other->openFileName(request);
  QFileDialog dialog(m_window, request.title, request.directory, request.filter);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // Only a file that already exists can be chosen.
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDefaultSuffix(request.defaultSuffix);
  // Cancel gives an empty string, and value(0) also gives one when no file was selected.
  return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

QString WindowOperator::saveFileName(const FileDialogRequest& request) {
  if (Operator* other = unattended()) return other->saveFileName(request);
  QFileDialog dialog(m_window, request.title, request.directory, request.filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // Any name is accepted, including one that does not exist yet.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(request.defaultSuffix);
  // Keeps the dialog's file view writable, unlike the open dialog.
  dialog.setOption(QFileDialog::ReadOnly, false);
  return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

}  // namespace kvel
