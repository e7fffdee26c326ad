#pragma once

#include <QString>

namespace kvel::sim {

// The simulator's end of the line: the master of a new pseudo-terminal, or a device the
// caller names, in raw mode at 19200 8N2. Throws std::runtime_error with the system's text.
class GaugeLine {
 public:
  // A new pseudo-terminal; the other end is slavePath().
  GaugeLine();
  explicit GaugeLine(const QString& devicePath);
  ~GaugeLine();
  GaugeLine(const GaugeLine&) = delete;
  GaugeLine& operator=(const GaugeLine&) = delete;

  int descriptor() const { return m_fd; }
  // The path the master opens: the pseudo-terminal's slave, or the device named.
  const QString& path() const { return m_path; }
  void write(const QByteArray& bytes);

 private:
  void closeAll();

  int m_fd = -1;
  // Held open so the master never sees a hang-up while the master program reopens.
  int m_slaveFd = -1;
  QString m_path;
};

}  // namespace kvel::sim
