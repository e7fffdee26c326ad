/*
 * Names the status codes that the certificate, signature and identity checks return to clients.
 * Zero means Good, as UaCertificateVerdict::isGood tests, and every value here is nonzero.
 */
#pragma once

#include <cstdint>

namespace kvel::ua::status {

// The status codes of certificates, signatures and identities; values as clients decode them.
inline constexpr std::uint32_t BadCertificateInvalid = 0x80120000;
inline constexpr std::uint32_t BadSecurityChecksFailed = 0x80130000;
inline constexpr std::uint32_t BadCertificateTimeInvalid = 0x80140000;
inline constexpr std::uint32_t BadCertificateIssuerTimeInvalid = 0x80150000;
inline constexpr std::uint32_t BadCertificateUriInvalid = 0x80170000;
inline constexpr std::uint32_t BadCertificateUseNotAllowed = 0x80180000;
// UaPki::check copies the peer to rejected/certs only when it returns this status.
inline constexpr std::uint32_t BadCertificateUntrusted = 0x801A0000;
inline constexpr std::uint32_t BadCertificateRevocationUnknown = 0x801B0000;
inline constexpr std::uint32_t BadCertificateIssuerRevocationUnknown = 0x801C0000;
// UaPki::check returns this for the peer itself and the Issuer form below for a CA of its chain,
// chosen by the error depth.
inline constexpr std::uint32_t BadCertificateRevoked = 0x801D0000;
inline constexpr std::uint32_t BadCertificateIssuerRevoked = 0x801E0000;
inline constexpr std::uint32_t BadUserAccessDenied = 0x801F0000;
inline constexpr std::uint32_t BadIdentityTokenRejected = 0x80210000;
inline constexpr std::uint32_t BadNonceInvalid = 0x80240000;
inline constexpr std::uint32_t BadApplicationSignatureInvalid = 0x80580000;
// UaPki::check returns this for a peer key that is not RSA or whose size is out of range.
inline constexpr std::uint32_t BadCertificatePolicyCheckFailed = 0x81140000;

}  // namespace kvel::ua::status
