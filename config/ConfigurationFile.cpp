#include "config/ConfigurationFile.h"

#include "config/Configuration.h"
#include "config/ConfigurationCodec.h"
#include "config/ConfigurationHost.h"
#include "core/Operator.h"

#include <QFile>
#include <QSaveFile>

namespace kvel {
namespace {

const QString kNotAConfiguration =
    QStringLiteral("Файл не является файлом конфигурации KVEL Quorralink или поврежден.");

// With its separator; empty when the path names no folder.
QString directoryOf(const QString& path) { return path.left(path.lastIndexOf(u'/') + 1); }

// The extension is assumed to be four characters long, whatever it is.
QString nameOf(const QString& path) {
  QString name = path.mid(path.lastIndexOf(u'/') + 1);
  name.chop(4);
  return name;
}

// Unbuffered and to the last byte: a buffered QSaveFile can commit a file cut short when the
// final flush fails (a full disk), and a short write leaves errorString() without the reason
// until the next write fails.
bool writeAndCommit(QSaveFile& file, const QByteArray& image) {
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
  qint64 written = 0;
  while (written < image.size()) {
    const qint64 count = file.write(image.constData() + written, image.size() - written);
    if (count <= 0) return false;
    written += count;
  }
  return file.commit();
}

}  // namespace

ConfigurationFile::ConfigurationFile(Configuration& configuration, ConfigurationHost& host, Operator& op)
    : m_configuration(configuration), m_host(host), m_operator(op) {}

void ConfigurationFile::LoadConfiguration(const QString& path) {
  // Read first: until the file is in memory, the running configuration stays untouched.
  QFile file(path);
  QByteArray image;
  if (file.open(QIODevice::ReadOnly)) image = file.read(kLargestFileBytes);
  if (!file.isOpen() || file.error() != QFileDevice::NoError) {
    m_operator.showError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    return;
  }
  file.close();

  m_host.StopPolling();
  m_configuration.clear();
  m_configuration.configDir = directoryOf(path);
  const bool accepted = decodeConfiguration(image, m_configuration);
  if (accepted)
    m_configuration.configName = nameOf(path);
  else
    m_operator.inform(kNotAConfiguration);
  m_configuration.modified = false;
  // What is built after a rejected file belongs to no file yet: Save asks for a name rather
  // than write over the rejected file or the one loaded before it.
  m_configuration.untitled = !accepted;
  m_host.UpdateTitle();
  m_host.ClearParameterList();
  m_host.RebuildTree();
  m_host.WriteMainCfg(path);
  m_host.StartPolling();
}

void ConfigurationFile::SaveConfiguration(const QString& path) {
  m_configuration.configDir = directoryOf(path);
  m_configuration.configName = nameOf(path);
  QSaveFile file(path);
  if (!writeAndCommit(file, encodeConfiguration(m_configuration))) {
    m_operator.showError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, file.errorString()));
    return;
  }
  m_configuration.modified = false;
  m_configuration.untitled = false;
  m_host.UpdateTitle();
  m_host.WriteMainCfg(path);
}

}  // namespace kvel
