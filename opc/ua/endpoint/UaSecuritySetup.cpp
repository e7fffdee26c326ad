#include "opc/ua/endpoint/UaSecuritySetup.h"

#include "opc/ua/endpoint/UaEndpointSettings.h"
#include "opc/ua/encoding/UaServerState.h"

#include <QDateTime>
#include <QSysInfo>

namespace kvel::ua {

namespace {
constexpr std::int64_t kCertificateYears = 20;
constexpr std::int64_t kSecondsPerYear = 365LL * 24 * 3600;
}  // namespace

UaSecuritySetup::UaSecuritySetup(const UaEndpointSettings& settings, LogSink& log) {
  m_security.log = &log;
  const bool insecure = !settings.beyondLoopback() || settings.offerInsecure;
  m_security.offerNone = insecure;
  m_security.allowAnonymous = settings.allowAnonymous && insecure;
  if (!settings.usersFile.isEmpty()) {
    m_users = std::make_unique<UaUserStore>(settings.usersFile);
    m_security.users = m_users.get();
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
  QString error;
  if (!pki->loadOrCreateOwn(request, error)) {
    m_security.logLine(QStringLiteral("OPC UA: нет сертификата приложения (%1), безопасные каналы не предлагаются").arg(error));
    return;
  }
  m_pki = std::move(pki);
  m_security.pki = m_pki.get();
}

}  // namespace kvel::ua
