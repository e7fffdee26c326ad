#include "opc/ua/security/UaRejectedLimits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace kvel::ua {

int trimRejectedFolder(const QString& folder, const UaRejectedLimits& limits, const QString& newest) {
  QFileInfoList files = QDir(folder).entryInfoList(QDir::Files);
  // Newest first: the one just written, then by time; files of one instant in name order, so
  // the result does not depend on the listing.
  std::sort(files.begin(), files.end(), [&newest](const QFileInfo& a, const QFileInfo& b) {
    if ((a.fileName() == newest) != (b.fileName() == newest)) return a.fileName() == newest;
    const QDateTime ta = a.lastModified();
    const QDateTime tb = b.lastModified();
    return ta != tb ? ta > tb : a.fileName() < b.fileName();
  });
  int kept = 0;
  qint64 bytes = 0;
  int removed = 0;
  for (const QFileInfo& file : files) {
    bytes += file.size();
    if (kept < limits.maxFiles && bytes <= limits.maxBytes) {
      ++kept;
      continue;
    }
    if (QFile::remove(file.filePath())) ++removed;
  }
  return removed;
}

}  // namespace kvel::ua
