#pragma once

#include <openssl/x509.h>

#include <QString>

#include <memory>
#include <vector>

namespace kvel::ua {

struct CrlDeleter {
  void operator()(X509_CRL* crl) const { X509_CRL_free(crl); }
};
using Crl = std::unique_ptr<X509_CRL, CrlDeleter>;

// The revocation lists of the files of `folder`, DER or PEM (a PEM file may hold several);
// files that hold none are passed over.
std::vector<Crl> readRevocationLists(const QString& folder);

}  // namespace kvel::ua
