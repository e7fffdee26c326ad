#pragma once

#include "archive/ArchiveSettings.h"
#include "config/EditingDialogs.h"
#include "core/Operator.h"

#include <QStringList>
#include <QVariantList>

namespace kvel {

// A command of a window on a running server runs twice: in the window, on a copy of the
// server's configuration, where the operator answers its dialogs and questions; then in the
// server, on the configuration itself, where the same answers are given again in the same
// order. The answers are plain values that cross the channel.

// Shows the real dialogs and questions and keeps every answer.
class AnswerRecorder final : public EditingDialogs, public Operator {
 public:
  // Without dialogs, for commands that have none.
  explicit AnswerRecorder(Operator& op, EditingDialogs* dialogs = nullptr) : m_operator(op), m_dialogs(dialogs) {}

  std::optional<int> showTypeSelection(const TypeSelectionRequest& request) override;
  std::optional<PointFormResult> showPointForm(const PointFormRequest& request) override;
  std::optional<DeviceFormResult> showDeviceForm(const DeviceFormRequest& request) override;
  std::optional<GroupFormResult> showGroupForm(const GroupFormRequest& request) override;
  // Messages of the run in the window are not shown: the server's run tells its own.
  void inform(const QString&) override {}
  void showError(const QString&) override {}
  bool ask(const QString& text) override;
  QString openFileName(const FileDialogRequest& request) override;
  QString saveFileName(const FileDialogRequest& request) override;

  // The database settings dialog's answer, shown by the caller.
  void recordDbOptions(const std::optional<ArchiveSettings>& settings);

  const QVariantList& answers() const { return m_answers; }

 private:
  template <typename Result, typename Request>
  std::optional<Result> show(const QString& kind, const Request& request,
                             std::optional<Result> (EditingDialogs::*dialog)(const Request&),
                             QVariant (*toValue)(const Result&));

  Operator& m_operator;
  EditingDialogs* m_dialogs;
  QVariantList m_answers;
};

// Gives the recorded answers back in order. An answer of another kind than asked, or none
// left, is taken as Cancel or No, and the run counts as not matching.
class AnswerReplay final : public EditingDialogs, public Operator {
 public:
  explicit AnswerReplay(QVariantList answers) : m_answers(std::move(answers)) {}

  std::optional<int> showTypeSelection(const TypeSelectionRequest& request) override;
  std::optional<PointFormResult> showPointForm(const PointFormRequest& request) override;
  std::optional<DeviceFormResult> showDeviceForm(const DeviceFormRequest& request) override;
  std::optional<GroupFormResult> showGroupForm(const GroupFormRequest& request) override;
  void inform(const QString& text) override { m_messages.append(text); }
  void showError(const QString& text) override { m_messages.append(text); }
  bool ask(const QString& text) override;
  QString openFileName(const FileDialogRequest& request) override;
  QString saveFileName(const FileDialogRequest& request) override;

  std::optional<ArchiveSettings> dbOptions();

  // What the operator would have been told.
  const QStringList& messages() const { return m_messages; }
  // Every answer was asked for, each as the kind it was given.
  bool matched() const { return !m_mismatch && m_next == m_answers.size(); }

 private:
  // The next answer if it is of this kind; null (Cancel) otherwise.
  QVariant take(const QString& kind);
  template <typename T>
  std::optional<T> refuse() {
    m_mismatch = true;
    return std::nullopt;
  }

  QVariantList m_answers;
  qsizetype m_next = 0;
  bool m_mismatch = false;
  QStringList m_messages;
};

}  // namespace kvel
