#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("KVEL Quorralink"));
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Новая - KVEL Quorralink v%1 (beta)").arg(QStringLiteral(KVEL_VERSION)));
  window.showMaximized();
  return QApplication::exec();
}
