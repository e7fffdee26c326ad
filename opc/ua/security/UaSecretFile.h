#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include <sys/types.h>

namespace kvel::ua {

// Who is to own a file that an administrator writes for the service.
struct FileOwner {
  uid_t uid;
  gid_t gid;
};

// Replaces `path` with `bytes` whole or not at all, the file readable and writable by its
// owner only from the moment it exists (keys, password hashes); with `owner`, the file is
// theirs before it takes the name.
bool writeSecretFile(const QString& path, const QByteArray& bytes, std::optional<FileOwner> owner = std::nullopt);

}  // namespace kvel::ua
