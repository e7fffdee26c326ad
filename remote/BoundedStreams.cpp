/*
 * Reads QVariantLists and QStringLists from a QDataStream, bounding each element count by the
 * bytes left on the device and nesting by kMaxVariantDepth. takeVariants and takeStrings are the
 * entry points; takeVariant decodes one value by its type id, recursing through takeList and
 * takeMap for nested containers and loading only a fixed set of scalar types. Any refusal sets the
 * stream to ReadCorruptData, so callers check the stream status.
 */
#include "remote/BoundedStreams.h"

#include <QIODevice>
#include <QVariantMap>

namespace kvel::channel {
namespace {

// A count, refused when even the smallest items could not fit in the bytes left.
bool takeCount(QDataStream& s, qsizetype smallestItem, quint32& count) {
  s >> count;
  // E.g. with 100 bytes left and a smallest item of 5, counts up to 20 are accepted.
  if (s.status() == QDataStream::Ok && count <= s.device()->bytesAvailable() / smallestItem) return true;
  s.setStatus(QDataStream::ReadCorruptData);
  return false;
}

// As Qt writes them: a string is at least its length, a value its type and null flag.
constexpr qsizetype kSmallestString = 4;
constexpr qsizetype kSmallestVariant = 5;

// Declared ahead because it and the container readers call each other.
bool takeVariant(QDataStream& s, QVariant& value, int depth);

bool takeList(QDataStream& s, QVariantList& list, int depth) {
  quint32 count = 0;
  if (!takeCount(s, kSmallestVariant, count)) return false;
  // The list is cleared only once the count is accepted; a later failure leaves it partly filled.
  list.clear();
  for (quint32 i = 0; i < count; ++i)
    if (!takeVariant(s, list.emplace_back(), depth)) return false;
  return true;
}

bool takeMap(QDataStream& s, QVariantMap& map, int depth) {
  quint32 count = 0;
  if (!takeCount(s, kSmallestString + kSmallestVariant, count)) return false;
  for (quint32 i = 0; i < count; ++i) {
    QString key;
    s >> key;
    // A repeated key overwrites the earlier value through map[key].
    if (!takeVariant(s, map[key], depth)) return false;
  }
  return true;
}

bool takeVariant(QDataStream& s, QVariant& value, int depth) {
  quint32 type = 0;
  qint8 null = 0;
  s >> type >> null;
  // The depth is tested after the header is read, so a value nested too deep is refused without
  // its body being read.
  if (s.status() != QDataStream::Ok || depth > kMaxVariantDepth) {
    s.setStatus(QDataStream::ReadCorruptData);
    return false;
  }
  switch (type) {
    // An unknown type id decodes to a null QVariant.
    case QMetaType::UnknownType: value = QVariant(); return true;
    case QMetaType::QVariantList: {
      QVariantList list;
      if (!takeList(s, list, depth + 1)) return false;
      value = list;
      return true;
    }
    case QMetaType::QVariantMap: {
      QVariantMap map;
      if (!takeMap(s, map, depth + 1)) return false;
      value = map;
      return true;
    }
    case QMetaType::QStringList: {
      QStringList strings;
      takeStrings(s, strings);
      value = strings;
      return s.status() == QDataStream::Ok;
    }
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Float:
    case QMetaType::QChar:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QByteArray: {
      // Only the scalar types listed above are loaded through QMetaType; every other type id is
      // refused by the default case.
      const QMetaType kind(static_cast<int>(type));
      value = QVariant(kind);
      if (!kind.load(s, value.data())) s.setStatus(QDataStream::ReadCorruptData);
      return s.status() == QDataStream::Ok;
    }
    default: s.setStatus(QDataStream::ReadCorruptData); return false;
  }
}

}  // namespace

void takeStrings(QDataStream& s, QStringList& list) {
  quint32 count = 0;
  if (!takeCount(s, kSmallestString, count)) return;
  list.clear();
  // Reading stops as soon as the stream status turns bad.
  for (quint32 i = 0; i < count && s.status() == QDataStream::Ok; ++i) s >> list.emplace_back();
}

void takeVariants(QDataStream& s, QVariantList& list) { takeList(s, list, 0); }

}  // namespace kvel::channel
