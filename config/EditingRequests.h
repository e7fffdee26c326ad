#pragma once

#include "config/EditingDialogs.h"

#include <QStringList>

namespace kvel {

class Configuration;
struct DeviceCatalog;

// What the editing dialogs are filled with, read from the model and the catalog.

// The 8-bit port name a record stores, or empty for a machine port whose name does not fit
// the record unchanged (too long, or characters the code page lacks).
QByteArray storablePortName(const QString& port);

// The machine's ports that no point other than exceptPoint uses, in the machine's order.
// Compared without regard to letter case, as binding a point to its port compares them.
QStringList freePorts(const Configuration& configuration, const QStringList& machinePorts, int exceptPoint = -1);

// Points, types and parameter names; the caller sets the rest.
DeviceFormRequest deviceFormRequest(const Configuration& configuration, const DeviceCatalog& catalog);

// One line per watched parameter, in enumeration order.
std::vector<GroupLine> groupLines(const Configuration& configuration, const DeviceCatalog& catalog);

}  // namespace kvel
