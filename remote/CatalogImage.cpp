/*
 * Turns a device catalog into bytes and back: the type count, each counted type's name and
 * parameter mask, then every parameter definition's code and name.
 */
#include "remote/CatalogImage.h"

#include "config/DeviceCatalog.h"
#include "config/FixedName.h"

#include <QDataStream>
#include <QIODevice>

namespace kvel::channel {

QByteArray encodeCatalog(const DeviceCatalog& catalog) {
  QByteArray bytes;
  QDataStream s(&bytes, QIODevice::WriteOnly);
  s << catalog.typeCount;
  for (int i = 0; i < catalog.typeCount; ++i)
    s << fixedName(catalog.deviceTypes[i].name) << catalog.deviceTypes[i].paramMask;
  for (const ParameterDef& def : catalog.parameterDefs) s << def.code << fixedName(def.name);
  return bytes;
}

bool decodeCatalog(const QByteArray& bytes, DeviceCatalog& catalog) {
  QDataStream s(bytes);
  DeviceCatalog read;
  s >> read.typeCount;
  // Checked before the loop indexes deviceTypes, so an oversized count cannot write past the
  // array.
  if (read.typeCount > kMaxDeviceTypes) return false;
  for (int i = 0; i < read.typeCount; ++i) {
    QString name;
    s >> name >> read.deviceTypes[i].paramMask;
    setFixedName(read.deviceTypes[i].name, name);
  }
  for (ParameterDef& def : read.parameterDefs) {
    QString name;
    s >> def.code >> name;
    setFixedName(def.name, name);
  }
  // Short or trailing bytes reject the whole image; catalog is replaced only after a complete
  // read.
  if (s.status() != QDataStream::Ok || !s.atEnd()) return false;
  catalog = read;
  return true;
}

}  // namespace kvel::channel
