/*
 * Holds one prepared statement and its input message, which the set calls fill at the offsets the
 * input metadata gives; it runs in whatever transaction the database's slot holds at call time.
 * fetchTimesAndValues builds an output layout on every call, reading DT as a time stamp and V as a
 * double. fetchEach builds its layout once, turning every column that is not text, varying or a
 * time stamp into a double, and hands each row to the caller as a FirebirdRow view over one shared
 * buffer. Library failures become DatabaseError.
 */
#include "archive/FirebirdStatement.h"

#include "archive/FirebirdTime.h"

#include <cstring>
#include <utility>

namespace kvel {
namespace {

using Firebird::FbException;

// Aliases are compared exactly, case included; a SELECT with no column of that name fails with
// DatabaseError instead of reading at a wrong offset.
int fieldIndex(Firebird::IMessageMetadata* metadata, Firebird::ThrowStatusWrapper* status, const char* name) {
  const unsigned count = metadata->getCount(status);
  for (unsigned i = 0; i < count; ++i) {
    if (std::strcmp(metadata->getAlias(status, i), name) == 0) return static_cast<int>(i);
  }
  throw DatabaseError(QStringLiteral("Column unknown %1").arg(QLatin1String(name)));
}

// Releases an interface on every way out; the close/free calls release it themselves.
template <typename Interface>
struct Released {
  Interface* pointer = nullptr;
  ~Released() {
    if (pointer) pointer->release();
  }
};

}  // namespace

FirebirdStatement::FirebirdStatement(Firebird::ThrowStatusWrapper& statusWrapper, Firebird::IUtil* util,
                                     Firebird::ITransaction* const& transaction, Firebird::IStatement* statement)
    : m_status(statusWrapper), m_util(util), m_transaction(transaction), m_statement(statement) {
  Firebird::ThrowStatusWrapper* status = &m_status;
  try {
    m_inputMetadata = m_statement->getInputMetadata(status);
    m_parameterCount = m_inputMetadata->getCount(status);
    m_offsets.resize(m_parameterCount);
    m_lengths.resize(m_parameterCount);
    // The whole input message starts zeroed, so every null indicator reads 0, meaning not null,
    // until something is written.
    m_input.assign(m_inputMetadata->getMessageLength(status), 0);
    for (unsigned i = 0; i < m_parameterCount; ++i) {
      m_offsets[i] = m_inputMetadata->getOffset(status, i);
      m_lengths[i] = m_inputMetadata->getLength(status, i);
    }
  } catch (const FbException& error) {
    // A half-built object gets no destructor call, so the constructor releases what it took,
    // including the statement it was handed.
    if (m_inputMetadata) m_inputMetadata->release();
    m_statement->release();
    throwDatabaseError(m_util, error);
  }
}

FirebirdStatement::~FirebirdStatement() {
  if (m_rowLayout.metadata) m_rowLayout.metadata->release();
  // The input metadata is always set once construction succeeded, so it is released without a
  // check.
  m_inputMetadata->release();
  m_statement->release();
}

void FirebirdStatement::requireType(unsigned index, unsigned sqlType) const {
  try {
    // An index past the parameter count is refused before the metadata is asked for its type.
    if (index >= m_parameterCount || m_inputMetadata->getType(&m_status, index) != sqlType)
      throw DatabaseError(QStringLiteral("unexpected parameter type at %1").arg(index));
  } catch (const FbException& error) {
    throwDatabaseError(m_util, error);
  }
}

void FirebirdStatement::setTimestamp(unsigned index, const ISC_TIMESTAMP& stamp) {
  std::memcpy(field(index), &stamp, sizeof stamp);
}

void FirebirdStatement::setChar(unsigned index, const char* text, unsigned length) {
  const unsigned room = m_lengths[index];
  // Longer text is cut to the field's width and shorter text is padded with spaces: for example, 3
  // bytes into a field of 8 leave 5 spaces.
  const unsigned copied = length < room ? length : room;
  std::memcpy(field(index), text, copied);
  std::memset(field(index) + copied, ' ', room - copied);
}

void FirebirdStatement::setDouble(unsigned index, double value) { std::memcpy(field(index), &value, sizeof value); }

void FirebirdStatement::setVarying(unsigned index, const char* bytes, unsigned length) {
  const unsigned room = m_lengths[index];
  // A VARCHAR field starts with a 16-bit length followed by the bytes, and the length is cut to
  // the room the metadata reports.
  const auto copied = static_cast<ISC_USHORT>(length < room ? length : room);
  std::memcpy(field(index), &copied, sizeof copied);
  std::memcpy(field(index) + sizeof copied, bytes, copied);
}

void FirebirdStatement::execute() {
  // The transaction is read through the slot reference each time; with none started this throws
  // DatabaseError.
  Firebird::ITransaction* transaction = requireActive(m_transaction);
  try {
    m_statement->execute(&m_status, transaction, m_inputMetadata, m_input.data(), nullptr, nullptr);
  } catch (const FbException& error) {
    throwDatabaseError(m_util, error);
  }
}

void FirebirdStatement::fetchSamples(std::vector<ArchiveSample>& rows) {
  fetchTimesAndValues([&rows](const ISC_TIMESTAMP& stamp, double value) {
    rows.push_back(ArchiveSample{fromIscTimestamp(stamp), value});
  });
}

void FirebirdStatement::fetchWallSamples(std::vector<WallSample>& rows) {
  fetchTimesAndValues([&rows](const ISC_TIMESTAMP& stamp, double value) {
    rows.push_back(WallSample{wallMsecsOfIscTimestamp(stamp), value});
  });
}

void FirebirdStatement::fetchTimesAndValues(const std::function<void(const ISC_TIMESTAMP&, double)>& take) {
  Firebird::ITransaction* transaction = requireActive(m_transaction);
  Firebird::ThrowStatusWrapper* status = &m_status;
  try {
    Released<Firebird::IMessageMetadata> prepared{m_statement->getOutputMetadata(status)};
    const int dt = fieldIndex(prepared.pointer, status, "DT");
    const int v = fieldIndex(prepared.pointer, status, "V");
    // The engine converts the two columns to the types read here, whatever the table holds.
    Released<Firebird::IMetadataBuilder> builder{prepared.pointer->getBuilder(status)};
    // Adding 1 selects the nullable form of the type, so NULLs arrive through the null indicator.
    // Scale 0 makes a scaled numeric arrive as its real value in the double.
    builder.pointer->setType(status, static_cast<unsigned>(dt), SQL_TIMESTAMP + 1);
    builder.pointer->setType(status, static_cast<unsigned>(v), SQL_DOUBLE + 1);
    builder.pointer->setScale(status, static_cast<unsigned>(v), 0);
    Released<Firebird::IMessageMetadata> output{builder.pointer->getMetadata(status)};
    const unsigned dtOffset = output.pointer->getOffset(status, static_cast<unsigned>(dt));
    const unsigned dtNull = output.pointer->getNullOffset(status, static_cast<unsigned>(dt));
    const unsigned vOffset = output.pointer->getOffset(status, static_cast<unsigned>(v));
    const unsigned vNull = output.pointer->getNullOffset(status, static_cast<unsigned>(v));
    std::vector<unsigned char> row(output.pointer->getMessageLength(status));

    Released<Firebird::IResultSet> cursor{openCursor(transaction, output.pointer)};
    // Each row yields RESULT_OK and the end of the rows yields another code; rows with either
    // column NULL are skipped.
    while (cursor.pointer->fetchNext(status, row.data()) == Firebird::IStatus::RESULT_OK) {
      ISC_SHORT dtIsNull = 0;
      ISC_SHORT vIsNull = 0;
      std::memcpy(&dtIsNull, row.data() + dtNull, sizeof dtIsNull);
      std::memcpy(&vIsNull, row.data() + vNull, sizeof vIsNull);
      if (dtIsNull || vIsNull) continue;  // no point to draw
      ISC_TIMESTAMP stamp;
      double value = 0.0;
      std::memcpy(&stamp, row.data() + dtOffset, sizeof stamp);
      std::memcpy(&value, row.data() + vOffset, sizeof value);
      take(stamp, value);
    }
    // close() releases the cursor itself, so the pointer is cleared to keep Released from
    // releasing it again; if an exception leaves earlier, Released releases it.
    cursor.pointer->close(status);
    cursor.pointer = nullptr;
  } catch (const FbException& error) {
    throwDatabaseError(m_util, error);
  }
}

Firebird::IResultSet* FirebirdStatement::openCursor(Firebird::ITransaction* transaction,
                                                    Firebird::IMessageMetadata* output) {
  // A statement without parameters passes no input message.
  const bool bound = m_parameterCount > 0;
  return m_statement->openCursor(&m_status, transaction, bound ? m_inputMetadata : nullptr,
                                 bound ? m_input.data() : nullptr, output, 0);
}

}  // namespace kvel

namespace kvel {

bool FirebirdRow::isNull(unsigned column) const {
  ISC_SHORT flag = 0;
  // The null indicator is a 16-bit flag in the row buffer, and any non-zero value means NULL.
  std::memcpy(&flag, m_data + (*m_nulls)[column], sizeof flag);
  return flag != 0;
}

ISC_TIMESTAMP FirebirdRow::timestamp(unsigned column) const {
  ISC_TIMESTAMP stamp;
  std::memcpy(&stamp, m_data + (*m_offsets)[column], sizeof stamp);
  return stamp;
}

double FirebirdRow::number(unsigned column) const {
  double value = 0.0;
  std::memcpy(&value, m_data + (*m_offsets)[column], sizeof value);
  return value;
}

QByteArrayView FirebirdRow::bytes(unsigned column) const {
  const unsigned char* at = m_data + (*m_offsets)[column];
  // A CHAR column is returned at its full declared width, padding included; a VARCHAR column
  // starts with a 16-bit length and is cut to it.
  if ((*m_types)[column] == SQL_TEXT) return {reinterpret_cast<const char*>(at), (*m_lengths)[column]};
  ISC_USHORT length = 0;
  std::memcpy(&length, at, sizeof length);
  return {reinterpret_cast<const char*>(at + sizeof length), length};
}

FirebirdStatement::RowLayout& FirebirdStatement::rowLayout() {
  // The layout is built on the first fetch and kept; a set metadata pointer marks it as built, and
  // the destructor releases it.
  if (m_rowLayout.metadata) return m_rowLayout;
  Firebird::ThrowStatusWrapper* status = &m_status;
  Released<Firebird::IMessageMetadata> prepared{m_statement->getOutputMetadata(status)};
  const unsigned columns = prepared.pointer->getCount(status);
  Released<Firebird::IMetadataBuilder> builder{prepared.pointer->getBuilder(status)};
  for (unsigned i = 0; i < columns; ++i) {
    // The low bit of a type marks it as nullable, so it is masked off before comparing.
    const unsigned type = prepared.pointer->getType(status, i) & ~1u;
    if (type == SQL_TEXT || type == SQL_VARYING || type == SQL_TIMESTAMP) continue;
    // Every other column, integers and scaled numerics among them, is converted by the engine to a
    // nullable double with scale 0.
    builder.pointer->setType(status, i, SQL_DOUBLE + 1);
    builder.pointer->setScale(status, i, 0);
  }
  Released<Firebird::IMessageMetadata> output{builder.pointer->getMetadata(status)};
  RowLayout layout;
  layout.offsets.resize(columns);
  layout.nulls.resize(columns);
  layout.types.resize(columns);
  layout.lengths.resize(columns);
  for (unsigned i = 0; i < columns; ++i) {
    layout.offsets[i] = output.pointer->getOffset(status, i);
    layout.nulls[i] = output.pointer->getNullOffset(status, i);
    layout.types[i] = output.pointer->getType(status, i) & ~1u;
    layout.lengths[i] = output.pointer->getLength(status, i);
  }
  layout.data.resize(output.pointer->getMessageLength(status));
  // exchange() takes the metadata from Released, so it lives on in m_rowLayout after this call.
  layout.metadata = std::exchange(output.pointer, nullptr);
  m_rowLayout = std::move(layout);
  return m_rowLayout;
}

void FirebirdStatement::fetchEach(const std::function<void(const FirebirdRow&)>& take) {
  Firebird::ITransaction* transaction = requireActive(m_transaction);
  Firebird::ThrowStatusWrapper* status = &m_status;
  try {
    RowLayout& layout = rowLayout();
    FirebirdRow row;
    // The row view points into the layout's single buffer, so each fetch overwrites what take saw
    // last; take must copy anything it keeps.
    row.m_data = layout.data.data();
    row.m_offsets = &layout.offsets;
    row.m_nulls = &layout.nulls;
    row.m_types = &layout.types;
    row.m_lengths = &layout.lengths;
    Released<Firebird::IResultSet> cursor{openCursor(transaction, layout.metadata)};
    while (cursor.pointer->fetchNext(status, layout.data.data()) == Firebird::IStatus::RESULT_OK) take(row);
    cursor.pointer->close(status);
    cursor.pointer = nullptr;
  } catch (const FbException& error) {
    throwDatabaseError(m_util, error);
  }
}

}  // namespace kvel
