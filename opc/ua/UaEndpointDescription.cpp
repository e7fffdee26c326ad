/*
 * Writes the UA binary ApplicationDescription and EndpointDescription for the single endpoint,
 * field by field in the encoding's order, so no field may be dropped or moved. Every value is
 * fixed except the state's URIs and product name and the endpoint URL.
 */
#include "opc/ua/UaEndpointDescription.h"

namespace kvel::ua {

namespace {
const QString kPolicyNone = QStringLiteral("http://opcfoundation.org/UA/SecurityPolicy#None");
const QString kTransportProfile = QStringLiteral("http://opcfoundation.org/UA-Profile/Transport/uatcp-uasc-uabinary");
constexpr std::int32_t kApplicationTypeServer = 0;
constexpr std::int32_t kMessageSecurityModeNone = 1;
constexpr std::int32_t kUserTokenAnonymous = 0;
}  // namespace

void writeApplicationDescription(UaBinaryWriter& w, const UaServerState& state, const QString& endpointUrl) {
  w.writeString(state.applicationUri);
  w.writeString(state.productUri);
  w.writeLocalizedText(LocalizedText{{}, state.productName});
  w.writeInt32(kApplicationTypeServer);
  w.writeNullString();  // gateway server
  w.writeNullString();  // discovery profile
  // The discovery URLs: an array holding just the endpoint URL.
  w.writeArray(std::vector<QString>{endpointUrl}, [](UaBinaryWriter& out, const QString& url) { out.writeString(url); });
}

void writeEndpointDescription(UaBinaryWriter& w, const UaServerState& state, const QString& endpointUrl) {
  w.writeString(endpointUrl);
  writeApplicationDescription(w, state, endpointUrl);
  w.writeNullByteString();  // server certificate
  w.writeInt32(kMessageSecurityModeNone);
  w.writeString(kPolicyNone);
  // An array length of one, followed by that policy's fields: its id, the anonymous token type, a
  // null issued token type and issuer endpoint, and the policy URI.
  w.writeInt32(1);  // user token policies
  w.writeString(QStringLiteral("anonymous"));
  w.writeInt32(kUserTokenAnonymous);
  w.writeNullString();
  w.writeNullString();
  w.writeString(kPolicyNone);
  w.writeString(kTransportProfile);
  w.writeByte(0);  // security level
}

}  // namespace kvel::ua
