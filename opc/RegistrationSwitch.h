#pragma once

#include <QString>
#include <QStringView>

namespace kvel {

enum class RegistrationSwitch { None, Register, Unregister };

// `commandLine` is the command line without the program path. After its first "-" (or, when
// there is none, its first "/") the whole rest must be one of the words, in any letter case:
// "regserver" or "r", "unregserver" or "u".
RegistrationSwitch parseRegistrationSwitch(QStringView commandLine);
// The command line rebuilt from the process arguments after the program's own, joined by blanks.
RegistrationSwitch registrationSwitch(int argc, const char* const* argv);

// Writes or removes the server's registration record; registration failures are not reported.
// Needs no application object. Answers the process exit code, 0.
int performRegistration(RegistrationSwitch action);

}  // namespace kvel
