// kvel-create-archive FILE [--user NAME] [--password TEXT] [--no-forced-writes] [--id-index]
// Creates the archive database FILE with its table VALS; refuses to touch an existing file.
#include "archive/ArchiveCreation.h"
#include "archive/ArchiveSettings.h"
#include "archive/FirebirdDatabase.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The default archive settings give the user and password used when those options are absent.
  const kvel::ArchiveSettings defaults;
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Creates a KVEL Quorralink archive database."));
  parser.addHelpOption();
  parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("The database file to create."));
  const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("User name."), QStringLiteral("name"),
                                defaults.dbUserName);
  const QCommandLineOption password(QStringLiteral("password"), QStringLiteral("Password."), QStringLiteral("text"),
                                    defaults.dbPassword);
  const QCommandLineOption noForcedWrites(
      QStringLiteral("no-forced-writes"),
      QStringLiteral("Leave page writes to the system's cache: much faster write cycles, but a power cut may "
                     "lose the last rows or damage the file."));
  const QCommandLineOption idIndex(
      QStringLiteral("id-index"),
      QStringLiteral("Index VALS on (ID, DT) too, for report tools that look rows up by ID: once VALS is large, "
                     "each write cycle costs a page write per parameter, too slow for a full site at one second."));
  parser.addOption(user);
  parser.addOption(password);
  parser.addOption(noForcedWrites);
  parser.addOption(idIndex);
  // process() handles --help and unknown options itself, exiting before the checks below.
  parser.process(app);

  QTextStream err(stderr);
  const QStringList files = parser.positionalArguments();
  // Exit code 2 means wrong usage, 1 means the file exists or creation failed, and 0 means the
  // archive was made.
  if (files.size() != 1) {
    err << parser.helpText();
    return 2;
  }
  // The file is checked before anything is created, so an existing file is never opened or changed
  // here.
  if (QFileInfo::exists(files[0])) {
    err << files[0] << ": the file exists already\n";
    return 1;
  }
  try {
    // Forced writes stay on unless --no-forced-writes is given, and the (ID, DT) index is made
    // only with --id-index.
    kvel::createArchive(files[0], parser.value(user), parser.value(password), !parser.isSet(noForcedWrites),
                        parser.isSet(idIndex) ? kvel::ValsIdIndex::With : kvel::ValsIdIndex::Without);
  } catch (const kvel::DatabaseError& error) {
    // Only DatabaseError is caught and reported with the file name; any other exception leaves
    // main.
    err << files[0] << ": " << error.text() << '\n';
    return 1;
  }
  return 0;
}
