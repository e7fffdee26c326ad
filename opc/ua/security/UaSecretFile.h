#pragma once

#include <QByteArray>
#include <QString>

namespace kvel::ua {

// Replaces `path` with `bytes` whole or not at all, the file readable and writable by its
// owner only from the moment it exists (keys, password hashes).
bool writeSecretFile(const QString& path, const QByteArray& bytes);

}  // namespace kvel::ua
