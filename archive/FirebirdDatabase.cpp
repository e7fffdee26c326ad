/*
 * Wraps one Firebird attachment through the client's interfaces. The constructor takes the master,
 * util, dispatcher and a throwing status wrapper. open() builds a parameter block and attaches to
 * or creates the file, and the TW and TR slots hold the two transactions. Statements are given a
 * reference to their slot, so they follow it as it starts and ends; prepared() caches them per
 * transaction and SQL until detach() clears the cache. Every library exception is passed to
 * fail(), which rethrows it as DatabaseError.
 */
#include "archive/FirebirdDatabase.h"

#include "archive/FirebirdEngine.h"
#include "archive/FirebirdTime.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <ibase.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <mutex>

namespace kvel {
namespace {

using Firebird::FbException;

// The library reads its firebird.conf from the folder named by FIREBIRD, once, at its first
// use. The project's own folder beside the program selects the shared (SuperClassic) mode, so
// that a report tool can read the archive while the server writes it.
Firebird::IMaster* masterInterface() {
  static std::once_flag configured;
  std::call_once(configured, [] {
    // Without a QCoreApplication the program's folder is unknown, so the library keeps its default
    // configuration.
    if (!QCoreApplication::instance()) return;
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/firebird");
    if (QFileInfo::exists(folder + QStringLiteral("/firebird.conf")))
      ::setenv("FIREBIRD", QFile::encodeName(folder).constData(), 1);
  });
  return Firebird::fb_get_master_interface();
}

}  // namespace

FirebirdDatabase::FirebirdDatabase()
    : m_master(masterInterface()),
      m_util(m_master->getUtilInterface()),
      m_provider(m_master->getDispatcher()),
      m_status(m_master->getStatus()) {}

FirebirdDatabase::~FirebirdDatabase() {
  detach();
  m_provider->release();
  // The status wrapper is disposed last because detach() still reports through it.
  m_status.dispose();
}

void FirebirdDatabase::fail(const FbException& error) const { throwDatabaseError(m_util, error); }

QByteArray FirebirdDatabase::parameterBlock(const OpenParameters& parameters) {
  Firebird::IXpbBuilder* dpb = m_util->getXpbBuilder(&m_status, Firebird::IXpbBuilder::DPB, nullptr, 0);
  dpb->insertString(&m_status, isc_dpb_user_name, parameters.userName.toLocal8Bit().constData());
  dpb->insertString(&m_status, isc_dpb_password, parameters.password.toLocal8Bit().constData());
  // Only a create passes a positive page size, and only then are page size, dialect 3 and forced
  // writes added; an attach carries just the user name and password.
  if (parameters.pageSize > 0) {
    dpb->insertInt(&m_status, isc_dpb_page_size, parameters.pageSize);
    dpb->insertInt(&m_status, isc_dpb_sql_dialect, 3);
    dpb->insertInt(&m_status, isc_dpb_force_write, parameters.forcedWrites ? 1 : 0);
  }
  // The buffer belongs to the builder, so it is copied into the QByteArray before dispose().
  QByteArray bytes(reinterpret_cast<const char*>(dpb->getBuffer(&m_status)),
                   static_cast<qsizetype>(dpb->getBufferLength(&m_status)));
  dpb->dispose();
  return bytes;
}

void FirebirdDatabase::attach(const QString& name, const QString& userName, const QString& password) {
  open(name, {userName, password, 0, true}, false);
}

void FirebirdDatabase::create(const QString& name, const QString& userName, const QString& password, int pageSize,
                              bool forcedWrites) {
  open(name, {userName, password, pageSize, forcedWrites}, true);
}

void FirebirdDatabase::open(const QString& name, const OpenParameters& parameters, bool create) {
  // Any earlier attachment is closed first, with its open transactions rolled back.
  detach();
  try {
    const QByteArray dpb = parameterBlock(parameters);
    const QByteArray path = QFile::encodeName(name);
    const auto length = static_cast<unsigned>(dpb.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(dpb.constData());
    m_attachment = create ? m_provider->createDatabase(&m_status, path.constData(), length, bytes)
                          : m_provider->attachDatabase(&m_status, path.constData(), length, bytes);
  } catch (const FbException& error) {
    // attachAttempted() runs on both ways out, because a failed attach may also have installed the
    // library's signal handlers.
    FirebirdEngine::attachAttempted();
    fail(error);
  }
  FirebirdEngine::attachAttempted();
}

void FirebirdDatabase::detach() noexcept {
  if (!m_attachment) return;
  // Cached statements are released first, while the attachment they were prepared on still exists.
  m_prepared.clear();
  rollback(Transaction::TW);
  rollback(Transaction::TR);
  try {
    m_attachment->detach(&m_status);  // releases the interface on success
  } catch (const FbException&) {
    // After a failed detach the interface is still held, so it is only released; the object ends
    // detached either way.
    m_attachment->release();
  }
  m_attachment = nullptr;
}

void FirebirdDatabase::cancelOperation() noexcept {
  if (!m_attachment) return;
  // The attachment's own status belongs to the thread running the statement.
  Firebird::ThrowStatusWrapper status(m_master->getStatus());
  try {
    // fb_cancel_raise makes the running statement fail with a cancel error on its own thread.
    m_attachment->cancelOperation(&status, fb_cancel_raise);
  } catch (const FbException&) {
    // Nothing running, or already ending: nothing to cancel.
  }
  status.dispose();
}

Firebird::ITransaction* const& FirebirdDatabase::slot(Transaction which) const {
  // The reference overload lets callers set or clear the member pointer in place.
  return which == Transaction::TW ? m_tw : m_tr;
}

Firebird::ITransaction*& FirebirdDatabase::slot(Transaction which) { return which == Transaction::TW ? m_tw : m_tr; }

Firebird::ITransaction* FirebirdDatabase::active(Transaction which) { return requireActive(slot(which)); }

void FirebirdDatabase::start(Transaction which) {
  if (!m_attachment) throw DatabaseError(QStringLiteral("database is not attached"));
  // A second start on the same slot is refused instead of overwriting the first transaction.
  if (slot(which)) throw DatabaseError(QStringLiteral("transaction is already active"));
  // TR only reads. A read-only, read-committed transaction is committed from its start: the
  // engine writes no transaction state page for its end, holds back no garbage collection,
  // and each statement sees what the writer has committed.
  static const unsigned char readOnly[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                                           isc_tpb_wait};
  const bool reading = which == Transaction::TR;
  try {
    // TW gets no parameter block and so runs with the engine's default transaction options.
    slot(which) =
        m_attachment->startTransaction(&m_status, reading ? sizeof readOnly : 0, reading ? readOnly : nullptr);
  } catch (const FbException& error) {
    fail(error);
  }
}

void FirebirdDatabase::commit(Transaction which) {
  Firebird::ITransaction* transaction = active(which);
  try {
    transaction->commit(&m_status);  // releases the interface on success
    // The slot is cleared only after a successful commit; after a failure it stays set and the
    // transaction can still be rolled back.
    slot(which) = nullptr;
  } catch (const FbException& error) {
    fail(error);
  }
}

void FirebirdDatabase::rollback(Transaction which) noexcept {
  Firebird::ITransaction*& transaction = slot(which);
  if (!transaction) return;
  try {
    transaction->rollback(&m_status);
  } catch (const FbException&) {
    // A failed rollback leaves the interface held, so it is released; the slot is cleared either
    // way, which lets detach() rely on this not throwing.
    transaction->release();
  }
  transaction = nullptr;
}

void FirebirdDatabase::execute(Transaction which, const QByteArray& sql) {
  Firebird::ITransaction* transaction = active(which);
  try {
    // No input or output message is passed, so this is for statements that take no parameters and
    // return no rows.
    m_attachment->execute(&m_status, transaction, static_cast<unsigned>(sql.size()), sql.constData(), SQL_DIALECT_V6,
                          nullptr, nullptr, nullptr, nullptr);
  } catch (const FbException& error) {
    fail(error);
  }
}

std::unique_ptr<FirebirdStatement> FirebirdDatabase::prepare(Transaction which, const QByteArray& sql) {
  Firebird::ITransaction* transaction = active(which);
  try {
    Firebird::IStatement* statement =
        m_attachment->prepare(&m_status, transaction, static_cast<unsigned>(sql.size()), sql.constData(),
                              SQL_DIALECT_V6, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    // The statement keeps a reference to the slot rather than its current value, so it runs in
    // whatever transaction that slot holds when it is executed.
    return std::unique_ptr<FirebirdStatement>(new FirebirdStatement(m_status, m_util, slot(which), statement));
  } catch (const FbException& error) {
    fail(error);
  }
}

FirebirdStatement& FirebirdDatabase::prepared(Transaction which, const QByteArray& sql) {
  // operator[] inserts an empty pointer on the first use of a key, so preparation happens once per
  // transaction and SQL; if prepare() throws, the empty entry remains and the next call tries
  // again.
  std::unique_ptr<FirebirdStatement>& statement = m_prepared[{which, sql}];
  if (!statement) statement = prepare(which, sql);
  return *statement;
}

void FirebirdDatabase::select(Transaction which, const QByteArray& sql, std::vector<ArchiveSample>& rows) {
  rows.clear();
  // Unlike prepared(), each select prepares a fresh statement and frees it on return.
  std::unique_ptr<FirebirdStatement> statement = prepare(which, sql);
  statement->fetchSamples(rows);
}

void FirebirdDatabase::select(Transaction which, const QByteArray& sql, std::vector<WallSample>& rows) {
  rows.clear();
  std::unique_ptr<FirebirdStatement> statement = prepare(which, sql);
  statement->fetchWallSamples(rows);
}

}  // namespace kvel
