/*
 * Reads the registration switch from the process arguments and carries it out through the
 * toolkit's register and unregister calls.
 */
#include "opc/RegistrationSwitch.h"

#include "opc/GBDataAccess.h"
#include "opc/ServerIdentity.h"

#include <QStringList>

namespace kvel {

RegistrationSwitch parseRegistrationSwitch(QStringView commandLine) {
  qsizetype marker = commandLine.indexOf(QLatin1Char('-'));
  if (marker < 0) marker = commandLine.indexOf(QLatin1Char('/'));
  if (marker < 0) return RegistrationSwitch::None;
  // The rest after the marker must be the whole word: "-RegServer" and "/u" match, but "-r extra"
  // leaves "r extra" and so None, as does "x-b -r", where the first "-" leaves "b -r".
  const QStringView word = commandLine.mid(marker + 1);
  const auto is = [&](const char* candidate) {
    return word.compare(QLatin1String(candidate), Qt::CaseInsensitive) == 0;
  };
  if (is("regserver") || is("r")) return RegistrationSwitch::Register;
  if (is("unregserver") || is("u")) return RegistrationSwitch::Unregister;
  return RegistrationSwitch::None;
}

RegistrationSwitch registrationSwitch(int argc, const char* const* argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
  return parseRegistrationSwitch(arguments.join(QLatin1Char(' ')));
}

int performRegistration(RegistrationSwitch action) {
  if (action == RegistrationSwitch::Register)
    GBDataAccess::GBRegisterServer(kServerClassId, kServerVendor, kServerDescription, kServerProgId, kServerVersion);
  else if (action == RegistrationSwitch::Unregister)
    GBDataAccess::GBUnregisterServer(kServerClassId);
  // None does nothing and still exits with 0.
  return 0;
}

}  // namespace kvel
