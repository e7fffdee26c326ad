#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace kvel {

// The spool's file "head": where the first record not yet committed lies, and the numbers of
// the rows there and of the next row to be taken, under a checksum. The earlier form held the
// place alone, in 16 bytes.
struct SpoolHead {
  enum class Form { Absent, Current, Earlier, Damaged };
  Form form = Form::Absent;
  std::uint64_t segment = 0;
  std::int64_t offset = 0;
  std::optional<std::uint64_t> headRow;  // with the current form, where known
  std::uint64_t nextRow = 0;
};

QByteArray encodeSpoolHead(const SpoolHead& head);
// An earlier head is taken as it reads; whether it is plausible is for the caller to judge.
SpoolHead decodeSpoolHead(const QByteArray& bytes);

}  // namespace kvel
