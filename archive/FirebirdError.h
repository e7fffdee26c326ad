#pragma once

#include <QString>

#include <firebird/Interface.h>

#include <stdexcept>

namespace kvel {

// A failure, with the client library's own text.
class DatabaseError : public std::runtime_error {
 public:
  explicit DatabaseError(const QString& text, bool refusedValues = false)
      : std::runtime_error(text.toStdString()), m_text(text), m_refusedValues(refusedValues) {}
  const QString& text() const { return m_text; }
  // The database works but will not take these values (a constraint, an overflow): trying
  // the same statement again fails the same way.
  bool refusedValues() const { return m_refusedValues; }

 private:
  QString m_text;
  bool m_refusedValues;
};

// The library's failure as a DatabaseError with the library's text.
[[noreturn]] void throwDatabaseError(Firebird::IUtil* util, const Firebird::FbException& error);

// The transaction, or a DatabaseError when it has not been started.
Firebird::ITransaction* requireActive(Firebird::ITransaction* transaction);

}  // namespace kvel
