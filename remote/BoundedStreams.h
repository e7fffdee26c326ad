#pragma once

#include <QDataStream>
#include <QStringList>
#include <QVariantList>

namespace kvel::channel {

// Qt reads a list by reserving room for the count its first bytes claim, so four bytes from a
// peer could ask for gigabytes, and a list nested in a list for as many stack frames as it
// likes. These read the same bytes Qt writes, trusting no count beyond the bytes that could
// hold it, and a value only of the kinds the channel sends (numbers, texts, bytes, and lists
// and maps of them at most kMaxVariantDepth deep); anything else leaves the stream corrupt.
inline constexpr int kMaxVariantDepth = 8;

void takeStrings(QDataStream& s, QStringList& list);
void takeVariants(QDataStream& s, QVariantList& list);

}  // namespace kvel::channel
