/*
 * Holds the fixed table of offered security policies, looked up by URI. Basic256Sha256 and
 * Aes128_Sha256_RsaOaep share SHA-1 OAEP and PKCS#1 SHA-256 signatures and differ only in AES key
 * bytes, 32 against 16; Aes256_Sha256_RsaPss uses SHA-256 OAEP and PSS.
 */
#include "opc/ua/security/UaSecurityPolicy.h"

#include <algorithm>

namespace kvel::ua {

namespace {
constexpr const char* kRsaSha256 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
constexpr const char* kRsaOaep = "http://www.w3.org/2001/04/xmlenc#rsa-oaep";

constexpr UaSecurityPolicy kPolicies[] = {
    {"http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256", RsaEncryption::OaepSha1, RsaSignature::Pkcs1Sha256,
     32, kRsaOaep, kRsaSha256},
    {"http://opcfoundation.org/UA/SecurityPolicy#Aes128_Sha256_RsaOaep", RsaEncryption::OaepSha1,
     RsaSignature::Pkcs1Sha256, 16, kRsaOaep, kRsaSha256},
    {"http://opcfoundation.org/UA/SecurityPolicy#Aes256_Sha256_RsaPss", RsaEncryption::OaepSha256,
     RsaSignature::PssSha256, 32, "http://opcfoundation.org/UA/security/rsa-oaep-sha2-256",
     "http://opcfoundation.org/UA/security/rsa-pss-sha2-256"},
};
}  // namespace

std::span<const UaSecurityPolicy> securityPolicies() { return kPolicies; }

// The URI is compared exactly with each entry; None is not in the table, so it gives null like any
// unknown URI.
const UaSecurityPolicy* findSecurityPolicy(const QByteArray& uri) {
  const auto it = std::find_if(std::begin(kPolicies), std::end(kPolicies),
                               [&uri](const UaSecurityPolicy& p) { return uri == p.uri; });
  return it == std::end(kPolicies) ? nullptr : it;
}

}  // namespace kvel::ua
