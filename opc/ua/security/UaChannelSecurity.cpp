/*
 * Applies a security policy's cryptography to OPC UA secure channel chunks. OpenSecureChannel
 * chunks are opened and sealed with RSA: this side's private key from the UaPki decrypts and
 * signs, and the peer certificate's public key encrypts and verifies. Other chunks use HMAC-SHA256
 * and AES-CBC with keys that addToken derives from both nonces and stores per token id. The Role
 * decides which half of a token's keys is used for receiving and which for sending. Sealing
 * computes the final chunk size before signing, because the signature covers the header, and every
 * failure throws DecodeError through refuse.
 */
#include "opc/ua/security/UaChannelSecurity.h"

#include "opc/ua/encoding/UaBinaryReader.h"
#include "opc/ua/encoding/UaBinaryWriter.h"
#include "opc/ua/encoding/UaStatus.h"
#include "opc/ua/security/UaPki.h"
#include "opc/ua/security/UaSecurityStatus.h"

#include <QtEndian>

namespace kvel::ua {

namespace {

constexpr int kLargeKeyBytes = 256;  // beyond 2048 bits the padding size takes two bytes

// Writes the chunk length as a little-endian uint32 into bytes 4 to 7, the header's message size.
// The chunk must already have its final length and be at least 8 bytes.
void patchSize(QByteArray& chunk) { qToLittleEndian<quint32>(static_cast<quint32>(chunk.size()), chunk.data() + 4); }

[[noreturn]] void refuse(std::uint32_t status, const char* what) { throw DecodeError(status, what); }

// Appends the padding that brings `plain` plus `trailer` bytes to a multiple of `block`.
void pad(QByteArray& plain, int block, int trailer, bool twoBytes) {
  const int fixed = 1 + (twoBytes ? 1 : 0);
  // Example: block 16, plain 30 bytes, trailer 32. Then 30 + 1 + 32 = 63 and 63 % 16 = 15, so size
  // is 1; one count byte plus one fill byte bring the total to 64. The outer modulo makes size 0
  // when the sum already fills whole blocks.
  const int size = static_cast<int>((block - (plain.size() + fixed + trailer) % block) % block);
  plain.append(static_cast<char>(size & 0xFF));
  plain.append(QByteArray(size, static_cast<char>(size & 0xFF)));
  // With two bytes, the high byte of the size comes last, after the fill.
  if (twoBytes) plain.append(static_cast<char>(size >> 8));
}

// Removes the padding that ends `plain`, checking every byte of it.
void unpad(QByteArray& plain, qsizetype start, bool twoBytes) {
  if (plain.size() - start < (twoBytes ? 2 : 1)) refuse(status::BadSecurityChecksFailed, "Padding missing");
  // The size is read from the end. With two bytes, the last byte is the high part and the byte
  // before it is the low part; that byte is either a fill byte or the count byte, and it equals
  // the low byte either way.
  int size = static_cast<std::uint8_t>(plain.back());
  int fixed = 1;
  if (twoBytes) {
    size = size << 8 | static_cast<std::uint8_t>(plain.at(plain.size() - 2));
    fixed = 2;
  }
  const qsizetype total = size + fixed;
  if (plain.size() - start < total) refuse(status::BadSecurityChecksFailed, "Padding too long");
  const char low = static_cast<char>(size & 0xFF);
  const qsizetype end = plain.size() - (twoBytes ? 1 : 0);
  // Checks the count byte and every fill byte against the low byte of the size, leaving out the
  // trailing high byte. Example: one-byte padding ending in 0x01 checks the last two bytes and
  // then removes both.
  for (qsizetype i = plain.size() - total; i < end; ++i)
    if (plain.at(i) != low) refuse(status::BadSecurityChecksFailed, "Padding malformed");
  plain.truncate(plain.size() - total);
}

}  // namespace

UaChannelSecurity::UaChannelSecurity(const UaSecurityPolicy& policy, UaCertificate peer, const UaPki& own, Role role)
    : m_policy(policy), m_peer(std::move(peer)), m_pki(own), m_role(role) {}

QByteArray UaChannelSecurity::asymmetricSecurityHeader() const {
  UaBinaryWriter w;
  w.writeByteString(QByteArray(m_policy.uri));
  w.writeByteString(m_pki.ownCertificate().der());
  w.writeByteString(m_peer.thumbprint());
  return w.take();
}

QByteArray UaChannelSecurity::openAsymmetric(const QByteArray& frame, qsizetype headerEnd) const {
  // Only the bytes after the security header are encrypted, and the peer encrypted them for this
  // side's key, so this side's private key decrypts them.
  const auto decrypted = crypto::rsaDecrypt(m_pki.privateKey(), m_policy.asymmetricEncryption, frame.mid(headerEnd));
  if (!decrypted) refuse(status::BadSecurityChecksFailed, "OpenSecureChannel not decrypted");
  QByteArray whole = frame.left(headerEnd) + *decrypted;
  // The peer signs with its own key, so the signature is as long as the peer's key.
  const int signatureLength = crypto::keyBytes(m_peer.publicKey());
  if (whole.size() - headerEnd < signatureLength) refuse(status::BadSecurityChecksFailed, "Signature missing");
  const QByteArray signature = whole.right(signatureLength);
  whole.truncate(whole.size() - signatureLength);
  // The size in the header is the one sent, over the encrypted chunk.
  if (!crypto::rsaVerify(m_peer.publicKey(), m_policy.asymmetricSignature, whole, signature))
    refuse(status::BadSecurityChecksFailed, "OpenSecureChannel signature invalid");
  // The padding size takes two bytes when this side's key, the one encrypted to, is larger than
  // 2048 bits. The padding is removed only after the signature has been checked.
  unpad(whole, headerEnd, crypto::keyBytes(m_pki.privateKey()) > kLargeKeyBytes);
  return whole.mid(headerEnd);
}

qsizetype UaChannelSecurity::maxAsymmetricPlain(std::uint32_t chunkSize, qsizetype prefixSize) const {
  const int cipherBlock = crypto::keyBytes(m_peer.publicKey());
  const int plainBlock = crypto::plainBlockSize(cipherBlock, m_policy.asymmetricEncryption);
  // Only whole cipher blocks fit after the prefix. The signature takes the length of this side's
  // key, and one or two bytes go to the padding count. Example: chunk 8192, prefix 100, both keys
  // 2048 bits, OAEP-SHA1: 8092 / 256 = 31 blocks of 214 plain bytes, and 6634 - 256 - 1 = 6377.
  const qsizetype blocks = (static_cast<qsizetype>(chunkSize) - prefixSize) / cipherBlock;
  const int padding = cipherBlock > kLargeKeyBytes ? 2 : 1;
  return blocks * plainBlock - crypto::keyBytes(m_pki.privateKey()) - padding;
}

QByteArray UaChannelSecurity::sealAsymmetric(QByteArray prefix, const QByteArray& plain) const {
  const int cipherBlock = crypto::keyBytes(m_peer.publicKey());
  const int plainBlock = crypto::plainBlockSize(cipherBlock, m_policy.asymmetricEncryption);
  const int signatureLength = crypto::keyBytes(m_pki.privateKey());
  QByteArray body = plain;
  // Padding makes body plus signature a whole number of plain blocks, so every encrypted block is
  // full.
  pad(body, plainBlock, signatureLength, cipherBlock > kLargeKeyBytes);
  const qsizetype blocks = (body.size() + signatureLength) / plainBlock;
  prefix.append(QByteArray(blocks * cipherBlock, '\0'));  // the size the header must show
  patchSize(prefix);
  // The placeholder is removed again before signing. The signature covers the header with its
  // final size and the plain body, and the header stays unencrypted.
  prefix.truncate(prefix.size() - blocks * cipherBlock);
  const auto signature = crypto::rsaSign(m_pki.privateKey(), m_policy.asymmetricSignature, prefix + body);
  // Body and signature are encrypted together with the peer's public key. A failed signature skips
  // encryption and ends in the same refusal.
  const auto encrypted = signature
                             ? crypto::rsaEncrypt(m_peer.publicKey(), m_policy.asymmetricEncryption, body + *signature)
                             : std::nullopt;
  if (!encrypted) refuse(status::BadSecurityChecksFailed, "OpenSecureChannel response not sealed");
  return prefix + *encrypted;
}

UaChannelSecurity::Keys UaChannelSecurity::deriveKeys(const QByteArray& secret, const QByteArray& seed) const {
  const int encLength = m_policy.encryptionKeyLength;
  // The P_SHA256 output is split in order into signing key, encryption key and IV.
  const QByteArray bytes =
      crypto::pSha256(secret, seed, UaSecurityPolicy::kSigningKeyLength + encLength + UaSecurityPolicy::kBlockSize);
  return Keys{bytes.left(UaSecurityPolicy::kSigningKeyLength),
              bytes.mid(UaSecurityPolicy::kSigningKeyLength, encLength), bytes.right(UaSecurityPolicy::kBlockSize)};
}

void UaChannelSecurity::addToken(std::uint32_t tokenId, const QByteArray& clientNonce, const QByteArray& serverNonce) {
  // The client's keys come from the server nonce as secret and the client nonce as seed, and the
  // server's keys the other way round. Adding the same token id again replaces its keys. The map
  // is ordered by id, so above two tokens the smallest ids are erased.
  m_tokens[tokenId] = TokenKeys{deriveKeys(serverNonce, clientNonce), deriveKeys(clientNonce, serverNonce)};
  while (m_tokens.size() > 2) m_tokens.erase(m_tokens.begin());
}

const UaChannelSecurity::TokenKeys& UaChannelSecurity::keysOf(std::uint32_t tokenId) const {
  const auto it = m_tokens.find(tokenId);
  if (it == m_tokens.end()) refuse(status::BadSecureChannelTokenUnknown, "Unknown security token");
  return it->second;
}

const UaChannelSecurity::Keys& UaChannelSecurity::receiving(std::uint32_t tokenId) const {
  // A server receives what the client signed, so it uses the client keys; a client uses the server
  // keys. Sending uses the opposite half.
  return m_role == Role::Server ? keysOf(tokenId).client : keysOf(tokenId).server;
}

const UaChannelSecurity::Keys& UaChannelSecurity::sending(std::uint32_t tokenId) const {
  return m_role == Role::Server ? keysOf(tokenId).server : keysOf(tokenId).client;
}

QByteArray UaChannelSecurity::openSymmetric(const QByteArray& frame, qsizetype headerEnd, std::uint32_t tokenId) const {
  const Keys& keys = receiving(tokenId);
  QByteArray whole = frame;
  if (encrypts()) {
    // Decryption comes first because the signature is inside the encrypted part. aesCbc refuses a
    // length that is not whole blocks.
    const auto decrypted = crypto::aesCbc(false, keys.encrypting, keys.iv, frame.mid(headerEnd));
    if (!decrypted) refuse(status::BadSecurityChecksFailed, "Message not decrypted");
    whole = frame.left(headerEnd) + *decrypted;
  }
  if (whole.size() - headerEnd < UaSecurityPolicy::kSignatureLength)
    refuse(status::BadSecurityChecksFailed, "Signature missing");
  const QByteArray signature = whole.right(UaSecurityPolicy::kSignatureLength);
  whole.truncate(whole.size() - UaSecurityPolicy::kSignatureLength);
  // The HMAC covers the unencrypted header and the decrypted body including its padding. sameBytes
  // keeps the comparison time independent of where the bytes differ.
  if (!crypto::sameBytes(crypto::hmacSha256(keys.signing, whole), signature))
    refuse(status::BadSecurityChecksFailed, "Message signature invalid");
  // Padding is parsed only after the signature has been checked. In sign-only mode there is no
  // padding.
  if (encrypts()) unpad(whole, headerEnd, false);
  return whole.mid(headerEnd);
}

qsizetype UaChannelSecurity::maxSymmetricPlain(std::uint32_t chunkSize, qsizetype prefixSize) const {
  qsizetype room = static_cast<qsizetype>(chunkSize) - prefixSize;
  if (!encrypts()) return room - UaSecurityPolicy::kSignatureLength;
  // With encryption only whole AES blocks fit, and one byte goes to the padding count. Example
  // with kBlockSize 16 and kSignatureLength 32: chunk 8192 and prefix 24 give 8168, rounded down
  // to 8160, which leaves 8127 bytes.
  room -= room % UaSecurityPolicy::kBlockSize;
  return room - UaSecurityPolicy::kSignatureLength - 1;
}

QByteArray UaChannelSecurity::sealSymmetric(QByteArray prefix, const QByteArray& plain, std::uint32_t tokenId) const {
  const Keys& keys = sending(tokenId);
  QByteArray body = plain;
  // Padding counts the signature as trailer, so body plus signature fills whole blocks.
  if (encrypts()) pad(body, UaSecurityPolicy::kBlockSize, UaSecurityPolicy::kSignatureLength, false);
  const qsizetype headerEnd = prefix.size();
  prefix.append(body);
  // The placeholder signature makes patchSize write the final size. It is then removed and
  // replaced by the HMAC over the header with that size and the body.
  prefix.append(QByteArray(UaSecurityPolicy::kSignatureLength, '\0'));
  patchSize(prefix);
  prefix.truncate(prefix.size() - UaSecurityPolicy::kSignatureLength);
  prefix.append(crypto::hmacSha256(keys.signing, prefix));
  if (!encrypts()) return prefix;
  // Everything after the security header is encrypted, signature included, while the header stays
  // plain.
  const auto encrypted = crypto::aesCbc(true, keys.encrypting, keys.iv, prefix.mid(headerEnd));
  if (!encrypted) refuse(status::BadSecurityChecksFailed, "Message not sealed");
  return prefix.left(headerEnd) + *encrypted;
}

}  // namespace kvel::ua
