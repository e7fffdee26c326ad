#pragma once

#include "archive/FirebirdError.h"
#include "archive/WallTime.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>

#include <ibase.h>

#include <functional>
#include <vector>

namespace kvel {

struct ArchiveSample {
  QDateTime time;  // DT, local
  double value;    // V
};

// One fetched row: text columns as they are, time stamps as time stamps, every other column
// as a double.
class FirebirdRow {
 public:
  bool isNull(unsigned column) const;
  ISC_TIMESTAMP timestamp(unsigned column) const;
  double number(unsigned column) const;
  // CHAR and VARCHAR columns, CHAR with its padding.
  QByteArrayView bytes(unsigned column) const;

 private:
  friend class FirebirdStatement;
  const unsigned char* m_data = nullptr;
  const std::vector<unsigned>* m_offsets = nullptr;
  const std::vector<unsigned>* m_nulls = nullptr;
  const std::vector<unsigned>* m_types = nullptr;
  const std::vector<unsigned>* m_lengths = nullptr;
};

// A prepared statement of a FirebirdDatabase with its input message. Parameters are placed
// at the offsets the statement's own metadata gives; all are non-null.
class FirebirdStatement {
 public:
  ~FirebirdStatement();
  FirebirdStatement(const FirebirdStatement&) = delete;
  FirebirdStatement& operator=(const FirebirdStatement&) = delete;

  unsigned parameterCount() const { return m_parameterCount; }
  // The parameter types must be what the statement text declares; checked once by caller
  // through requireType().
  void requireType(unsigned index, unsigned sqlType) const;
  void setTimestamp(unsigned index, const ISC_TIMESTAMP& stamp);
  void setChar(unsigned index, const char* text, unsigned length);
  void setDouble(unsigned index, double value);
  // A VARCHAR parameter; bytes beyond its declared length are cut off.
  void setVarying(unsigned index, const char* bytes, unsigned length);
  void execute();

  // Fetches every row of a SELECT, DT read as a time stamp and V as a double.
  void fetchSamples(std::vector<ArchiveSample>& rows);
  // The same with DT in wall milliseconds, which costs no time-zone lookup per row.
  void fetchWallSamples(std::vector<WallSample>& rows);
  // Hands every row to `take`.
  void fetchEach(const std::function<void(const FirebirdRow&)>& take);

 private:
  friend class FirebirdDatabase;
  // The status and the transaction's slot are the database's: the slot may hold another
  // transaction by the time the statement runs.
  FirebirdStatement(Firebird::ThrowStatusWrapper& statusWrapper, Firebird::IUtil* util,
                    Firebird::ITransaction* const& transaction, Firebird::IStatement* statement);
  unsigned char* field(unsigned index) { return m_input.data() + m_offsets[index]; }
  // Hands DT and V of every row where neither is NULL to `take`.
  void fetchTimesAndValues(const std::function<void(const ISC_TIMESTAMP&, double)>& take);
  // How fetchEach() takes rows, worked out at its first call: a statement prepared once is
  // fetched from again and again.
  struct RowLayout {
    Firebird::IMessageMetadata* metadata = nullptr;
    std::vector<unsigned> offsets;
    std::vector<unsigned> nulls;
    std::vector<unsigned> types;
    std::vector<unsigned> lengths;
    std::vector<unsigned char> data;
  };
  RowLayout& rowLayout();
  // A cursor with the statement's parameters, if it has any.
  Firebird::IResultSet* openCursor(Firebird::ITransaction* transaction, Firebird::IMessageMetadata* output);

  Firebird::ThrowStatusWrapper& m_status;
  Firebird::IUtil* m_util;
  Firebird::ITransaction* const& m_transaction;
  Firebird::IStatement* m_statement = nullptr;
  Firebird::IMessageMetadata* m_inputMetadata = nullptr;
  unsigned m_parameterCount = 0;
  std::vector<unsigned> m_offsets;
  std::vector<unsigned> m_lengths;
  std::vector<unsigned char> m_input;
  RowLayout m_rowLayout;
};

}  // namespace kvel
