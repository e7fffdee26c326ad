#pragma once

#include <QObject>

namespace kvel {

class TMainForm;

// What a stop signal does, wherever the process is: closes every open box and dialog (and any
// that opens afterwards), and ends the running server in order once. Before the server runs,
// and after its main window has been released, only the boxes are closed: start-up checks the
// stop itself, and the shutdown is already under way.
class OrderlyStop final : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // The server whose loop runs; null outside that time.
  void setRunningForm(TMainForm* form) { m_form = form; }
  void stop();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TMainForm* m_form = nullptr;
  bool m_watching = false;
  bool m_ended = false;
};

}  // namespace kvel
