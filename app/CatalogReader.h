#pragma once

namespace kvel {

class IniFile;
struct DeviceCatalog;

// Fills the catalog from DEVICES, D_P and PARAMETERS. The number of keys in DEVICES is the
// number of types (the first 64 at most); names are always read from D0, D1, ... and cut to
// the 63 characters a catalog name holds.
void readDeviceCatalog(const IniFile& file, DeviceCatalog& catalog);

}  // namespace kvel
