#pragma once

#include <QByteArray>
#include <QString>

namespace kvel {

// Settings files, logs and port names from the field are in the Cyrillic ANSI code page;
// a fixed table keeps the conversion independent of the machine's locale.
QString fromWin1251(const QByteArray& bytes);

// Characters the code page lacks become '?', as the system's own conversion does.
QByteArray toWin1251(QStringView text);

}  // namespace kvel
