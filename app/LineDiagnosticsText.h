#pragma once

#include "core/LineDiagnostics.h"

#include <QLocale>
#include <QString>

#include <optional>

namespace kvel {

// The tool tip of a point's node: how its line is doing, for the technician.
QString lineDiagnosticsText(const std::optional<LineDiagnostics>& diagnostics, const QLocale& locale);

}  // namespace kvel
