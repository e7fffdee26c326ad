// kvel-opcua-user [--dir PROGRAM_FOLDER] add|remove|list [NAME]
// Edits the users file of the OPC UA endpoint. The password of "add" is read from the
// terminal without echo (twice), or as one line from standard input when it is not a terminal:
// never from the command line, where other users of the machine would see it. Run by root
// on a folder whose settings file belongs to another user (the service's), the users file is
// left to that user, so that the service can read it and its user can edit it later.
#include "opc/ua/security/UaUserStore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <optional>
#include <string>

namespace {

std::string readLine(const char* prompt, bool terminal) {
  if (terminal) std::cerr << prompt << std::flush;
  termios saved{};
  if (terminal) {
    tcgetattr(STDIN_FILENO, &saved);
    termios silent = saved;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &silent);
  }
  std::string line;
  std::getline(std::cin, line);
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::cerr << '\n';
  }
  return line;
}

// Whoever owns the folder's settings file owns its site files; root editing them on behalf of
// that user hands the users file over.
std::optional<kvel::ua::FileOwner> siteOwner(const QString& folder) {
  if (::geteuid() != 0) return std::nullopt;
  struct stat settings {};
  if (::stat(QFile::encodeName(QDir(folder).filePath(QStringLiteral("kvel.ini"))).constData(), &settings) != 0 ||
      settings.st_uid == 0)
    return std::nullopt;
  return kvel::ua::FileOwner{settings.st_uid, settings.st_gid};
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Adds, removes and lists the users of the OPC UA endpoint."));
  parser.addHelpOption();
  parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("add, remove or list"));
  parser.addPositionalArgument(QStringLiteral("name"), QStringLiteral("The user name (add, remove)."));
  const QCommandLineOption dir(QStringLiteral("dir"), QStringLiteral("The server's program folder."),
                               QStringLiteral("folder"), QDir::currentPath());
  parser.addOption(dir);
  parser.process(app);

  QTextStream out(stdout);
  QTextStream err(stderr);
  const QStringList args = parser.positionalArguments();
  const QString command = args.value(0);
  const bool needsName = command == QLatin1String("add") || command == QLatin1String("remove");
  if (!(needsName && args.size() == 2) && !(command == QLatin1String("list") && args.size() == 1)) {
    err << parser.helpText();
    return 2;
  }
  kvel::ua::UaUserStore users(QDir(parser.value(dir)).filePath(QStringLiteral("opcua-users")));
  if (const auto owner = siteOwner(parser.value(dir))) users.setOwner(*owner);
  QString error;
  if (command == QLatin1String("list")) {
    for (const QString& name : users.names()) out << name << '\n';
    return 0;
  }
  if (command == QLatin1String("remove")) {
    if (users.remove(args[1], error)) return 0;
    err << error << '\n';
    return 1;
  }
  const bool terminal = isatty(STDIN_FILENO) != 0;
  const std::string password = readLine("Password: ", terminal);
  if (terminal && readLine("Again: ", true) != password) {
    err << "the passwords differ\n";
    return 1;
  }
  if (password.empty()) {
    err << "an empty password is not accepted\n";
    return 1;
  }
  if (users.add(args[1], QByteArray::fromStdString(password), error)) return 0;
  err << error << '\n';
  return 1;
}
