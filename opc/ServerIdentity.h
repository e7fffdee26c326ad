/*
 * Fixed identity of the server: the class identifier clients find it by, the vendor, description,
 * program identifier and version texts handed to registration, and the toolkit's vendor text.
 */
#pragma once

#include <QString>
#include <QUuid>

namespace kvel {

// The class identifier clients find the server by.
inline constexpr QUuid kServerClassId(0xbdf76d6c, 0x278d, 0x4b9c, 0xae, 0xac, 0xc7, 0xdb, 0x84, 0x9a, 0x32, 0x82);

inline const QString kServerVendor = QStringLiteral("HALVEK");
inline const QString kServerDescription = QStringLiteral("KVEL QUORRALINK");
inline const QString kServerProgId = QStringLiteral("KVEL.QL");
inline const QString kServerVersion = QStringLiteral("1");
inline const QString kToolkitVendor = QStringLiteral("Halvek");

}  // namespace kvel
