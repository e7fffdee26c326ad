#pragma once

#include <QString>
#include <QStringList>

namespace kvel::bench {

// The largest site the program is built for: every line full of devices that answer every code.
inline constexpr int kSiteLines = 10;
inline constexpr int kSiteDevices = 128;
inline constexpr int kSiteCodes = 32;
inline constexpr double kSitePollSeconds = 0.1;

// How much of the largest site a run uses.
struct SiteShape {
  int devices = kSiteDevices;  // on each line, addresses 1..devices, every code watched
  double pollSeconds = kSitePollSeconds;
};

// The simulator arguments for one line's devices (addresses 1..devices, values that keep moving).
QStringList siteLineDevices(int devices = kSiteDevices);

// Writes a program folder for the site: the configuration (through the program's own
// configuration codec), the device catalog and kvel.ini naming the lines' device paths, LOG=1,
// the archive period and an archive file beside, which is created too, or copied from
// `archiveSource` when one is named. Empty on success, else what failed.
QString writeSiteFolder(const QString& folder, const QStringList& linePaths, int dbPeriodMs,
                        const SiteShape& shape = {}, const QString& archiveSource = {});

}  // namespace kvel::bench
