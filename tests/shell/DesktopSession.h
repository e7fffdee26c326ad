#pragma once

#include <QString>
#include <QWidget>

#include <string>

namespace kvel::test {

// Where the desktop tests look for a free X display first.
inline constexpr int kFirstTestDisplay = 161;

// Why the desktop tests run without a desktop; empty when they have one.
extern const std::string* g_desktopMissing;

// The title the window manager shows on the window: the name it made visible, else the
// window's own name; empty before the window is managed.
QString shownTitle(const QWidget& window);

}  // namespace kvel::test
