/*
 * Turns the endpoint settings into the UaEndpointSecurity the server reads: whether None and
 * anonymous are offered, the users store, and the PKI with its own certificate. Problems are
 * logged, not thrown. A users file or private key readable by others is reported, and when the
 * certificate cannot be loaded or made, no PKI is set.
 */
#include "opc/ua/endpoint/UaSecuritySetup.h"

#include "opc/ua/encoding/UaServerState.h"
#include "opc/ua/endpoint/UaEndpointSettings.h"

#include <QDateTime>
#include <QFile>
#include <QSysInfo>

#include <sys/stat.h>

namespace kvel::ua {

namespace {
// Lifetime of a certificate made here; a year is taken as 365 days, with leap days ignored.
constexpr std::int64_t kCertificateYears = 20;
constexpr std::int64_t kSecondsPerYear = 365LL * 24 * 3600;

// Others than the owner may read the file (or anyone but the owner write it).
bool isOpenToOthers(const QString& path, mode_t others) {
  // A failed stat answers false, so a missing file is not reported.
  struct stat info {};
  return ::stat(QFile::encodeName(path).constData(), &info) == 0 && (info.st_mode & others) != 0;
}
}  // namespace

UaSecuritySetup::UaSecuritySetup(const UaEndpointSettings& settings, LogSink& log) {
  m_security.log = &log;
  // None is offered when listening on loopback alone or when INSECURE asks; anonymous also needs
  // ANONYMOUS. Listening on Any without offerInsecure gives insecure false, so neither is offered.
  const bool insecure = !settings.beyondLoopback() || settings.offerInsecure;
  m_security.offerNone = insecure;
  m_security.allowAnonymous = settings.allowAnonymous && insecure;
  if (!settings.usersFile.isEmpty()) {
    m_users = std::make_unique<UaUserStore>(settings.usersFile);
    m_security.users = m_users.get();
    if (m_users->isExposed())
      m_security.logLine(QStringLiteral("OPC UA: файл %1 доступен другим пользователям системы: входы по имени "
                                        "отклоняются, пока он не станет доступен только владельцу (chmod 600)")
                             .arg(settings.usersFile));
  }
  if (settings.pkiFolder.isEmpty()) return;
  const std::int64_t now = QDateTime::currentSecsSinceEpoch();
  UaCertificateRequest request;
  request.applicationName = UaServerState{}.productName;
  request.applicationUri = UaServerState{}.applicationUri;
  request.hostNames = QStringList{QSysInfo::machineHostName(), QStringLiteral("localhost")};
  request.notBeforeSecs = now - 3600;  // clocks of the plant's machines differ a little
  request.notAfterSecs = now + kCertificateYears * kSecondsPerYear;
  auto pki = std::make_unique<UaPki>(settings.pkiFolder);
  pki->setLog(&log);
  QString error;
  // The PKI is kept only once its own certificate is loaded or made; on failure it is destroyed
  // here, and m_pki and m_security.pki are left unset.
  if (!pki->loadOrCreateOwn(request, error)) {
    m_security.logLine(
        QStringLiteral("OPC UA: нет сертификата приложения (%1), безопасные каналы не предлагаются").arg(error));
    return;
  }
  if (isOpenToOthers(pki->privateKeyPath(), S_IRWXG | S_IRWXO))
    m_security.logLine(QStringLiteral("OPC UA: закрытый ключ %1 доступен другим пользователям системы: "
                                      "сделайте его доступным только владельцу (chmod 600)")
                           .arg(pki->privateKeyPath()));
  m_pki = std::move(pki);
  m_security.pki = m_pki.get();
}

}  // namespace kvel::ua
