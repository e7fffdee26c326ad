/*
 * Encodes the EndpointDescription array and the ApplicationDescription carried in each entry.
 * writeEndpointDescriptions builds the list of (mode, policy, level) endpoints from the security
 * settings. writeEndpoint turns each into a description: certificate, mode, policy, accepted user
 * token policies, transport profile and security level. Without security settings a single None
 * endpoint with anonymous access is offered.
 */
#include "opc/ua/services/UaEndpointDescription.h"

#include "opc/ua/security/UaEndpointSecurity.h"
#include "opc/ua/security/UaIdentityToken.h"
#include "opc/ua/security/UaPki.h"
#include "opc/ua/security/UaSecurityPolicy.h"

namespace kvel::ua {

namespace {
const QString kTransportProfile = QStringLiteral("http://opcfoundation.org/UA-Profile/Transport/uatcp-uasc-uabinary");
constexpr std::int32_t kApplicationTypeServer = 0;
constexpr std::int32_t kUserTokenAnonymous = 0;
constexpr std::int32_t kUserTokenUserName = 1;

struct Endpoint {
  UaSecurityMode mode;
  QString policyUri;
  std::uint8_t securityLevel;
};

void writeTokenPolicy(UaBinaryWriter& w, const QString& policyId, std::int32_t type, const QString& securityPolicyUri) {
  w.writeString(policyId);
  w.writeInt32(type);
  w.writeNullString();  // issued token type
  w.writeNullString();  // issuer endpoint
  w.writeString(securityPolicyUri);
}

void writeEndpoint(UaBinaryWriter& w, const UaServerState& state, const QString& url,
                   const UaEndpointSecurity* security, const Endpoint& endpoint) {
  const bool none = endpoint.mode == UaSecurityMode::None;
  // Anonymous access is offered whenever there are no security settings at all.
  const bool anonymous = !security || security->allowAnonymous;
  // User names are offered only when there is both a user store to check them and a PKI.
  const bool userNames = security && security->users && security->pki;
  // Over an insecure channel a password still travels encrypted, under the first secure policy.
  const QString passwordPolicy = none ? QString::fromLatin1(securityPolicies().front().uri) : endpoint.policyUri;
  w.writeString(url);
  writeApplicationDescription(w, state, url);
  // Only a PKI supplies a certificate; otherwise the field is null.
  if (security && security->pki)
    w.writeByteString(security->pki->ownCertificate().der());
  else
    w.writeNullByteString();
  w.writeInt32(static_cast<std::int32_t>(endpoint.mode));
  w.writeString(endpoint.policyUri);
  // The count must match the token policies written next: 0, 1 or 2.
  w.writeInt32((anonymous ? 1 : 0) + (userNames ? 1 : 0));
  if (anonymous) writeTokenPolicy(w, kAnonymousPolicyId, kUserTokenAnonymous, endpoint.policyUri);
  if (userNames) writeTokenPolicy(w, kUserNamePolicyId, kUserTokenUserName, passwordPolicy);
  w.writeString(kTransportProfile);
  // The level depends on the mode alone: None 0, Sign 1, SignAndEncrypt 2, whatever the policy.
  w.writeByte(endpoint.securityLevel);
}
}  // namespace

void writeApplicationDescription(UaBinaryWriter& w, const UaServerState& state, const QString& endpointUrl) {
  w.writeString(state.applicationUri);
  w.writeString(state.productUri);
  w.writeLocalizedText(LocalizedText{{}, state.productName});
  w.writeInt32(kApplicationTypeServer);
  w.writeNullString();  // gateway server
  w.writeNullString();  // discovery profile
  // The discovery URLs hold only the one endpoint URL.
  w.writeArray(std::vector<QString>{endpointUrl},
               [](UaBinaryWriter& out, const QString& url) { out.writeString(url); });
}

void writeEndpointDescriptions(UaBinaryWriter& w, const UaServerState& state, const QString& endpointUrl,
                               const UaEndpointSecurity* security) {
  std::vector<Endpoint> endpoints;
  // None comes first when offered. Then each policy follows in securityPolicies() order, Sign
  // before SignAndEncrypt. For example, None allowed with two policies gives five endpoints.
  if (!security || security->offerNone) endpoints.push_back({UaSecurityMode::None, kSecurityPolicyNoneUri, 0});
  if (security && security->pki) {
    for (const UaSecurityPolicy& policy : securityPolicies()) {
      endpoints.push_back({UaSecurityMode::Sign, policy.uriText(), 1});
      endpoints.push_back({UaSecurityMode::SignAndEncrypt, policy.uriText(), 2});
    }
  }
  w.writeArray(endpoints,
               [&](UaBinaryWriter& out, const Endpoint& e) { writeEndpoint(out, state, endpointUrl, security, e); });
}

}  // namespace kvel::ua
