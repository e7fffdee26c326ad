#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace kvel::test {

// Copies the program into `folder` as "kvel", with the engine settings it reads beside it as
// the package installs them: other processes (windows, tests) may then open the archive the
// server writes. False when a copy fails.
bool copyProgramInto(const QString& folder, const QString& program);

// The environment of a program run from its folder: offscreen, its single-instance lock in
// `runtimeFolder`, its desktop data in `dataFolder`, and no service manager to notify.
QProcessEnvironment programEnvironment(const QString& runtimeFolder, const QString& dataFolder);

}  // namespace kvel::test
