#pragma once

#include "archive/FirebirdStatement.h"
#include "archive/WallTime.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <firebird/Interface.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace kvel {

// One attachment with its two transactions, TW for writing and TR for reading, over the
// client library's interface: a plain path opens the file in this process's embedded engine,
// "host:/path" goes to a server. Every call that fails throws DatabaseError.
class FirebirdDatabase {
 public:
  enum class Transaction { TW, TR };

  FirebirdDatabase();
  ~FirebirdDatabase();
  FirebirdDatabase(const FirebirdDatabase&) = delete;
  FirebirdDatabase& operator=(const FirebirdDatabase&) = delete;

  void attach(const QString& name, const QString& userName, const QString& password);
  // Creates the file and attaches to it (dialect 3). Without forced writes the engine leaves
  // its page writes to the system's cache instead of waiting for the disk on each.
  void create(const QString& name, const QString& userName, const QString& password, int pageSize,
              bool forcedWrites = true);
  // Rolls back what is still open and detaches; the object is detached afterwards even when
  // the library reports a failure.
  void detach() noexcept;
  bool isAttached() const { return m_attachment != nullptr; }

  void start(Transaction which);
  void commit(Transaction which);
  void rollback(Transaction which) noexcept;
  bool isActive(Transaction which) const { return slot(which) != nullptr; }

  void execute(Transaction which, const QByteArray& sql);
  std::unique_ptr<FirebirdStatement> prepare(Transaction which, const QByteArray& sql);
  // The same statement prepared once for as long as the attachment lasts, for reads that run
  // it many times over; it must not be run again while its rows are being fetched.
  FirebirdStatement& prepared(Transaction which, const QByteArray& sql);
  // Runs a SELECT and reads DT as a time stamp and V as a double from every row.
  void select(Transaction which, const QByteArray& sql, std::vector<ArchiveSample>& rows);
  void select(Transaction which, const QByteArray& sql, std::vector<WallSample>& rows);

  Firebird::IUtil* util() const { return m_util; }
  // Makes the statement running on this attachment fail; may be called from another thread,
  // as long as the attachment is neither opened nor closed meanwhile.
  void cancelOperation() noexcept;

 private:
  [[noreturn]] void fail(const Firebird::FbException& error) const;
  Firebird::ITransaction* const& slot(Transaction which) const;
  Firebird::ITransaction*& slot(Transaction which);
  Firebird::ITransaction* active(Transaction which);
  struct OpenParameters {
    const QString& userName;
    const QString& password;
    int pageSize;  // with one, the block creates a file
    bool forcedWrites;
  };
  void open(const QString& name, const OpenParameters& parameters, bool create);
  QByteArray parameterBlock(const OpenParameters& parameters);

  Firebird::IMaster* m_master = nullptr;
  Firebird::IUtil* m_util = nullptr;
  Firebird::IProvider* m_provider = nullptr;
  Firebird::ThrowStatusWrapper m_status;
  Firebird::IAttachment* m_attachment = nullptr;
  Firebird::ITransaction* m_tw = nullptr;
  Firebird::ITransaction* m_tr = nullptr;
  std::map<std::pair<Transaction, QByteArray>, std::unique_ptr<FirebirdStatement>> m_prepared;
};

}  // namespace kvel
