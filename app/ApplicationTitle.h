#pragma once

#include <QString>

namespace kvel {

// The application's title (the taskbar text), kept apart from Qt's application display name:
// on X11 Qt appends the display name to the title of every window it shows, so the program
// never sets one and each window carries exactly its own caption.
void setApplicationTitle(const QString& title);
QString applicationTitle();

}  // namespace kvel
