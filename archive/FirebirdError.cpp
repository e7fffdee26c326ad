/*
 * Turns a library exception into a DatabaseError that carries the library's formatted text and a
 * flag marking value refusals. Also refuses a transaction pointer that was never started.
 */
#include "archive/FirebirdError.h"

#include <ibase.h>

#include <algorithm>
#include <iterator>

namespace kvel {
namespace {

// Errors about the values themselves, as opposed to the database being unreachable or broken.
bool refusesValues(const intptr_t* status) {
  static constexpr intptr_t kRefusals[] = {isc_check_constraint, isc_not_valid,   isc_unique_key_violation,
                                           isc_no_dup,           isc_foreign_key, isc_arith_except};
  // The status vector is a run of kind and value entries ending in isc_arg_end. A cstring argument
  // carries a length and a pointer, so it takes three slots; an isc_arg_gds value is the error
  // code checked against kRefusals.
  for (const intptr_t* at = status; *at != isc_arg_end;) {
    const intptr_t kind = *at;
    if (kind == isc_arg_gds && std::find(std::begin(kRefusals), std::end(kRefusals), at[1]) != std::end(kRefusals))
      return true;
    at += kind == isc_arg_cstring ? 3 : 2;
  }
  return false;
}

}  // namespace

void throwDatabaseError(Firebird::IUtil* util, const Firebird::FbException& error) {
  char text[2048];
  util->formatStatus(text, sizeof text, error.getStatus());
  throw DatabaseError(QString::fromLocal8Bit(text).trimmed(), refusesValues(error.getStatus()->getErrors()));
}

Firebird::ITransaction* requireActive(Firebird::ITransaction* transaction) {
  if (!transaction) throw DatabaseError(QStringLiteral("transaction is not active"));
  return transaction;
}

}  // namespace kvel
