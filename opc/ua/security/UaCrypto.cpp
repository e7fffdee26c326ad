/*
 * Implements the crypto primitives on OpenSSL: SHA-1, HMAC-SHA256, the P_SHA256 key expansion,
 * AES-CBC without padding, and RSA encryption, decryption, signing and verification. The RSA calls
 * use OAEP for encryption and PSS or PKCS#1 for signatures, as the policies name them. Each cipher
 * or RSA call builds its own OpenSSL context held in a unique_ptr, so the functions share no state
 * between calls. Errors come back as empty optionals or false.
 */
#include "opc/ua/security/UaCrypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

namespace kvel::ua {

void PKeyDeleter::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }

namespace crypto {
namespace {

const unsigned char* bytes(const QByteArray& data) { return reinterpret_cast<const unsigned char*>(data.constData()); }
unsigned char* bytes(QByteArray& data) { return reinterpret_cast<unsigned char*>(data.data()); }

// One deleter serves all three context types through overloads, so Ctx<T> picks the matching free
// function.
struct CtxDeleter {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
template <typename T>
using Ctx = std::unique_ptr<T, CtxDeleter>;

bool setEncryptionPadding(EVP_PKEY_CTX* ctx, RsaEncryption padding) {
  // The same hash is used for OAEP and its MGF1 mask. Anything other than OaepSha1 gets SHA-256.
  const EVP_MD* md = padding == RsaEncryption::OaepSha1 ? EVP_sha1() : EVP_sha256();
  return EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) > 0 && EVP_PKEY_CTX_set_rsa_oaep_md(ctx, md) > 0 &&
         EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, md) > 0;
}

bool setSignaturePadding(EVP_PKEY_CTX* ctx, RsaSignature algorithm) {
  if (algorithm == RsaSignature::Pkcs1Sha256) return EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0;
  // PSS uses a salt as long as the SHA-256 digest.
  return EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PSS_PADDING) > 0 &&
         EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, RSA_PSS_SALTLEN_DIGEST) > 0;
}

}  // namespace

QByteArray randomBytes(int count) {
  QByteArray out(count, Qt::Uninitialized);
  if (RAND_bytes(bytes(out), count) != 1) out.fill('\0');  // never reached with a working system RNG
  return out;
}

QByteArray sha1(const QByteArray& data) {
  QByteArray out(SHA_DIGEST_LENGTH, Qt::Uninitialized);
  SHA1(bytes(data), static_cast<size_t>(data.size()), bytes(out));
  return out;
}

QByteArray hmacSha256(const QByteArray& key, const QByteArray& data) {
  // The buffer is allocated at the largest digest size and cut to the length HMAC reports, which
  // is 32 bytes for SHA-256.
  QByteArray out(EVP_MAX_MD_SIZE, Qt::Uninitialized);
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.constData(), static_cast<int>(key.size()), bytes(data), static_cast<size_t>(data.size()),
       bytes(out), &length);
  out.truncate(static_cast<qsizetype>(length));
  return out;
}

QByteArray pSha256(const QByteArray& secret, const QByteArray& seed, int length) {
  QByteArray out;
  // A(1) is HMAC(secret, seed). Each round appends HMAC(secret, A(i) + seed) and moves on to
  // A(i+1) = HMAC(secret, A(i)). Example: 80 bytes take three 32-byte rounds, and the 96 bytes are
  // cut to 80. A length of zero returns empty.
  QByteArray a = hmacSha256(secret, seed);
  while (out.size() < length) {
    out.append(hmacSha256(secret, a + seed));
    a = hmacSha256(secret, a);
  }
  out.truncate(length);
  return out;
}

std::optional<QByteArray> aesCbc(bool encrypt, const QByteArray& key, const QByteArray& iv, const QByteArray& data) {
  // The key length alone chooses AES-128 or AES-256. Any other key length, an IV that is not 16
  // bytes, or data not in whole 16-byte blocks returns empty.
  const EVP_CIPHER* cipher = key.size() == 16 ? EVP_aes_128_cbc() : key.size() == 32 ? EVP_aes_256_cbc() : nullptr;
  if (!cipher || iv.size() != 16 || data.size() % 16 != 0) return std::nullopt;
  Ctx<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  // The buffer has one spare block of room; with padding off, the output has exactly the input
  // length.
  QByteArray out(data.size() + 16, Qt::Uninitialized);
  int written = 0;
  int last = 0;
  if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, bytes(key), bytes(iv), encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
      EVP_CipherUpdate(ctx.get(), bytes(out), &written, bytes(data), static_cast<int>(data.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), bytes(out) + written, &last) != 1)
    return std::nullopt;
  out.truncate(written + last);
  return out;
}

int keyBytes(const EVP_PKEY* key) { return key ? EVP_PKEY_get_size(key) : 0; }

int plainBlockSize(int keyBytes, RsaEncryption padding) {
  // OAEP takes twice the hash length plus 2 bytes from each block: 42 for SHA-1 and 66 for
  // SHA-256. Example: a 2048-bit key of 256 bytes carries 214 or 190 bytes.
  return keyBytes - (padding == RsaEncryption::OaepSha1 ? 42 : 66);
}

std::optional<QByteArray> rsaEncrypt(EVP_PKEY* publicKey, RsaEncryption padding, const QByteArray& data) {
  const int cipherBlock = keyBytes(publicKey);
  const int plainBlock = plainBlockSize(cipherBlock, padding);
  // A null key, or one too small for the padding, gives zero or less here and returns empty.
  if (plainBlock <= 0) return std::nullopt;
  Ctx<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(publicKey, nullptr));
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 || !setEncryptionPadding(ctx.get(), padding)) return std::nullopt;
  QByteArray out;
  // The last block may be shorter than plainBlock, yet each block still gives a full cipher block.
  // Empty data gives an empty result.
  for (qsizetype at = 0; at < data.size(); at += plainBlock) {
    const QByteArray block = data.mid(at, plainBlock);
    QByteArray encrypted(cipherBlock, Qt::Uninitialized);
    size_t length = static_cast<size_t>(cipherBlock);
    if (EVP_PKEY_encrypt(ctx.get(), bytes(encrypted), &length, bytes(block), static_cast<size_t>(block.size())) <= 0)
      return std::nullopt;
    out.append(encrypted.constData(), static_cast<qsizetype>(length));
  }
  return out;
}

std::optional<QByteArray> rsaDecrypt(EVP_PKEY* privateKey, RsaEncryption padding, const QByteArray& data) {
  const int cipherBlock = keyBytes(privateKey);
  // Ciphertext must be whole key-size blocks. One plain buffer is reused, and each block adds only
  // the length OAEP recovered.
  if (cipherBlock <= 0 || data.size() % cipherBlock != 0) return std::nullopt;
  Ctx<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(privateKey, nullptr));
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0 || !setEncryptionPadding(ctx.get(), padding)) return std::nullopt;
  QByteArray out;
  QByteArray plain(cipherBlock, Qt::Uninitialized);
  for (qsizetype at = 0; at < data.size(); at += cipherBlock) {
    size_t length = static_cast<size_t>(cipherBlock);
    if (EVP_PKEY_decrypt(ctx.get(), bytes(plain), &length, bytes(data) + at, static_cast<size_t>(cipherBlock)) <= 0)
      return std::nullopt;
    out.append(plain.constData(), static_cast<qsizetype>(length));
  }
  return out;
}

std::optional<QByteArray> rsaSign(EVP_PKEY* privateKey, RsaSignature algorithm, const QByteArray& data) {
  Ctx<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* keyCtx = nullptr;
  // keyCtx belongs to the digest context; it is only configured here, not freed.
  if (!ctx || EVP_DigestSignInit(ctx.get(), &keyCtx, EVP_sha256(), nullptr, privateKey) != 1 ||
      !setSignaturePadding(keyCtx, algorithm))
    return std::nullopt;
  size_t length = 0;
  // The first call, with no buffer, asks for the signature size. The second call signs, and the
  // length it reports trims the buffer.
  if (EVP_DigestSign(ctx.get(), nullptr, &length, bytes(data), static_cast<size_t>(data.size())) != 1)
    return std::nullopt;
  QByteArray out(static_cast<qsizetype>(length), Qt::Uninitialized);
  if (EVP_DigestSign(ctx.get(), bytes(out), &length, bytes(data), static_cast<size_t>(data.size())) != 1)
    return std::nullopt;
  out.truncate(static_cast<qsizetype>(length));
  return out;
}

bool rsaVerify(EVP_PKEY* publicKey, RsaSignature algorithm, const QByteArray& data, const QByteArray& signature) {
  Ctx<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* keyCtx = nullptr;
  // Verification returns false both for a wrong signature and for any setup error, without telling
  // the two apart.
  return ctx && EVP_DigestVerifyInit(ctx.get(), &keyCtx, EVP_sha256(), nullptr, publicKey) == 1 &&
         setSignaturePadding(keyCtx, algorithm) &&
         EVP_DigestVerify(ctx.get(), bytes(signature), static_cast<size_t>(signature.size()), bytes(data),
                          static_cast<size_t>(data.size())) == 1;
}

bool sameBytes(const QByteArray& a, const QByteArray& b) {
  // Unequal sizes return false before any bytes are compared.
  return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

}  // namespace crypto
}  // namespace kvel::ua
