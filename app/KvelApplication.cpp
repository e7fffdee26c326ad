/*
 * Sets up the application object: the Russian locale and Qt's translations, the window icon and
 * the desktop file name. It also catches exceptions that escape event delivery and sends their
 * text to standard error and, once one is set, to the error box.
 */
#include "app/KvelApplication.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <exception>

namespace kvel {

KvelApplication::KvelApplication(int& argc, char** argv) : QApplication(argc, argv) {
  speakRussian(*this);
  setWindowIcon(QIcon(QStringLiteral(":/icons/kvel-quorralink.svg")));
  // Desktops match the windows with the menu entry the package installs.
  setDesktopFileName(QStringLiteral("kvel-quorralink"));
}

bool KvelApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    report(error.what());
  } catch (...) {
    report("unknown exception");
  }
  // Returned after a caught exception, so the event counts as not handled and the loop carries on.
  return false;
}

void KvelApplication::report(const char* what) {
  reportEscapedException(what);
  if (m_showError) m_showError(QString::fromLocal8Bit(what));
}

void speakRussian(QApplication& application) {
  const QLocale russian(QLocale::Russian, QLocale::Russia);
  QLocale::setDefault(russian);
  // Parented to the application so that it lives as long as the application does. If loading
  // fails, it is not installed and Qt's texts stay untranslated.
  auto* qtTexts = new QTranslator(&application);
  if (qtTexts->load(russian, QStringLiteral("qt"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(qtTexts);
}

void reportEscapedException(const char* what) { std::fprintf(stderr, "kvel: %s\n", what); }

}  // namespace kvel
