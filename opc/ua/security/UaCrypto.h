#pragma once

#include <QByteArray>

#include <memory>
#include <optional>

typedef struct evp_pkey_st EVP_PKEY;

namespace kvel::ua {

struct PKeyDeleter {
  void operator()(EVP_PKEY* key) const;
};
// An RSA key, public or private, owned.
using PKey = std::unique_ptr<EVP_PKEY, PKeyDeleter>;

enum class RsaEncryption { OaepSha1, OaepSha256 };
enum class RsaSignature { Pkcs1Sha256, PssSha256 };

// The primitives the security policies are made of, all through OpenSSL. Anything that fails
// (a wrong key, a bad block, a bad signature) answers empty or false, never throws.
namespace crypto {

QByteArray randomBytes(int count);
QByteArray sha1(const QByteArray& data);
QByteArray hmacSha256(const QByteArray& key, const QByteArray& data);
// The key expansion of TLS 1.2 with HMAC-SHA256, as secure channels derive their keys.
QByteArray pSha256(const QByteArray& secret, const QByteArray& seed, int length);
// AES in CBC mode without padding: `data` is a whole number of 16-byte blocks; key 16 or 32 bytes.
std::optional<QByteArray> aesCbc(bool encrypt, const QByteArray& key, const QByteArray& iv, const QByteArray& data);

int keyBytes(const EVP_PKEY* key);
// How many bytes one RSA block of `keyBytes` carries with `padding`.
int plainBlockSize(int keyBytes, RsaEncryption padding);
// Block by block: the plain text in blocks of plainBlockSize, each giving keyBytes.
std::optional<QByteArray> rsaEncrypt(EVP_PKEY* publicKey, RsaEncryption padding, const QByteArray& data);
std::optional<QByteArray> rsaDecrypt(EVP_PKEY* privateKey, RsaEncryption padding, const QByteArray& data);
std::optional<QByteArray> rsaSign(EVP_PKEY* privateKey, RsaSignature algorithm, const QByteArray& data);
bool rsaVerify(EVP_PKEY* publicKey, RsaSignature algorithm, const QByteArray& data, const QByteArray& signature);
// Equal in a time that does not depend on where they differ.
bool sameBytes(const QByteArray& a, const QByteArray& b);

}  // namespace crypto
}  // namespace kvel::ua
