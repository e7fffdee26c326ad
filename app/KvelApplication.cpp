#include "app/KvelApplication.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <exception>

namespace kvel {

KvelApplication::KvelApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // Qt's own dialogs and buttons (file choosers, Yes and No) speak the system's language; a
  // locale without Qt's translations keeps them in English.
  auto* qtTexts = new QTranslator(this);
  if (qtTexts->load(QLocale(), QStringLiteral("qt"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    installTranslator(qtTexts);
}

bool KvelApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    report(error.what());
  } catch (...) {
    report("unknown exception");
  }
  return false;
}

void KvelApplication::report(const char* what) {
  reportEscapedException(what);
  if (m_showError) m_showError(QString::fromLocal8Bit(what));
}

void reportEscapedException(const char* what) { std::fprintf(stderr, "kvel: %s\n", what); }

}  // namespace kvel
