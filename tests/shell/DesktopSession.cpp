/*
 * Reads a window's title as the window manager shows it by running xprop on the window's id and
 * parsing its text. shownTitle asks for WM_STATE and both name properties in one call. An empty
 * result means that xprop did not finish, or the window has no WM_STATE yet and so is not yet
 * managed.
 */
#include "tests/shell/DesktopSession.h"

#include <QProcess>
#include <QRegularExpression>

namespace kvel::test {
namespace {

// xprop prints a text property as NAME(UTF8_STRING) = "text", or "NAME:  not found."
QString propertyText(const QString& output, const QString& name) {
  // For output such as _NET_WM_NAME(UTF8_STRING) = "site", the capture is site; an absent property
  // leaves no match and gives an empty string.
  const QRegularExpression line(QRegularExpression::escape(name) + QStringLiteral(R"re(\(UTF8_STRING\) = "(.*)")re"));
  const QRegularExpressionMatch match = line.match(output);
  return match.hasMatch() ? match.captured(1) : QString();
}

}  // namespace

QString shownTitle(const QWidget& window) {
  QProcess xprop;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  xprop.setProcessEnvironment(environment);
  xprop.start(QStringLiteral("xprop"),
              {QStringLiteral("-id"), QString::number(window.winId()), QStringLiteral("WM_STATE"),
               QStringLiteral("_NET_WM_VISIBLE_NAME"), QStringLiteral("_NET_WM_NAME")});
  if (!xprop.waitForFinished()) return {};
  const QString output = QString::fromUtf8(xprop.readAllStandardOutput());
  if (!output.contains(QStringLiteral("WM_STATE(WM_STATE)"))) return {};
  const QString visible = propertyText(output, QStringLiteral("_NET_WM_VISIBLE_NAME"));
  // An empty visible name falls back to the window's own name.
  return visible.isEmpty() ? propertyText(output, QStringLiteral("_NET_WM_NAME")) : visible;
}

}  // namespace kvel::test
