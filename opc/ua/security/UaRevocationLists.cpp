/*
 * Reads every file of a folder as revocation lists, first as one DER list and otherwise as a run
 * of PEM lists; the result goes into the store that UaPki::check builds.
 */
#include "opc/ua/security/UaRevocationLists.h"

#include <openssl/pem.h>

#include <QDir>
#include <QFile>

namespace kvel::ua {

namespace {

void readFile(const QString& path, std::vector<Crl>& out) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return;
  const QByteArray bytes = file.readAll();
  const auto* der = reinterpret_cast<const unsigned char*>(bytes.constData());
  if (Crl crl{d2i_X509_CRL(nullptr, &der, static_cast<long>(bytes.size()))}) {
    out.push_back(std::move(crl));
    return;
  }
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(bytes.constData(), static_cast<int>(bytes.size())),
                                                BIO_free);
  // Reading stops at the first block that does not parse, and the lists read before it are kept.
  while (bio) {
    Crl crl{PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr)};
    if (!crl) break;
    out.push_back(std::move(crl));
  }
}

}  // namespace

std::vector<Crl> readRevocationLists(const QString& folder) {
  std::vector<Crl> out;
  const QDir dir(folder);
  // Files are read in name order, and unreadable files add nothing.
  for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) readFile(dir.filePath(name), out);
  return out;
}

}  // namespace kvel::ua
