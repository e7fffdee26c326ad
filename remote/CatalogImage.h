#pragma once

#include <QByteArray>

namespace kvel {
struct DeviceCatalog;
}

namespace kvel::channel {

// The device catalog of the server's settings, for a window that may not read them.
QByteArray encodeCatalog(const DeviceCatalog& catalog);
// False, with the catalog untouched, for bytes that are not a catalog.
bool decodeCatalog(const QByteArray& bytes, DeviceCatalog& catalog);

}  // namespace kvel::channel
