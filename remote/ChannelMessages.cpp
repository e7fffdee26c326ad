/*
 * Serialises each channel message with QDataStream: encode writes the protocol version, a one-byte
 * tag equal to the variant index plus one, then the fields; decode reads them back and accepts a
 * payload only if every field reads cleanly and no byte is left over. Counted lists go through
 * takeList, takeStrings and takeVariants, which refuse counts the remaining bytes cannot hold, and
 * the request readers also check the command kind, item counts and ID sizes.
 */
#include "remote/ChannelMessages.h"

#include "remote/BoundedStreams.h"

#include <QDataStream>
#include <QIODevice>

#include <limits>

namespace kvel::channel {
namespace {

// The order must follow the Message variant, since encode writes index()+1 as the tag: Hello is
// index 0 and tag 1.
enum class Tag : quint8 {
  Hello = 1,
  SiteImage,
  ValuesUpdate,
  CommandResult,
  Goodbye,
  CommandRequest,
  NewestRowsRequest,
  NewestRowsAnswer
};

// Every message starts with the version: a peer of another one is recognised at once.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_0;

QDataStream& operator<<(QDataStream& s, const StoreEntry& e) {
  return s << e.point << e.device << e.code << e.value << e.quality << e.readTime;
}
QDataStream& operator>>(QDataStream& s, StoreEntry& e) {
  return s >> e.point >> e.device >> e.code >> e.value >> e.quality >> e.readTime;
}
QDataStream& operator<<(QDataStream& s, const PointState& p) { return s << p.bound << p.connected << p.toolTip; }
QDataStream& operator>>(QDataStream& s, PointState& p) { return s >> p.bound >> p.connected >> p.toolTip; }

QDataStream& operator<<(QDataStream& s, const NewestRow& r) { return s << r.ticks << r.value; }
QDataStream& operator>>(QDataStream& s, NewestRow& r) { return s >> r.ticks >> r.value; }
// Lists of items hold lists of rows.
QDataStream& operator<<(QDataStream& s, const NewestItem& item);
QDataStream& operator>>(QDataStream& s, NewestItem& item);

// The NewestItem operators are declared above these templates so the unqualified << and >> inside
// them find them.
template <typename T>
void putList(QDataStream& s, const std::vector<T>& list) {
  // Written as quint32, the type takeList reads back.
  s << static_cast<quint32>(list.size());
  for (const T& item : list) s << item;
}

template <typename T>
void takeList(QDataStream& s, std::vector<T>& list, qsizetype limit = std::numeric_limits<qsizetype>::max()) {
  quint32 count = 0;
  s >> count;
  // Never trust a count further than the bytes that could hold it.
  if (count > static_cast<quint32>(s.device()->bytesAvailable()) || count > limit) {
    s.setStatus(QDataStream::ReadCorruptData);
    return;
  }
  // Items left unread when the stream fails stay default-constructed; takeWhole's status check
  // discards the message anyway.
  list.resize(count);
  for (T& item : list) s >> item;
}

void put(QDataStream& s, const Hello& m) { s << m.version << m.userName << m.mayChange << m.firebirdLock; }
void take(QDataStream& s, Hello& m) { s >> m.version >> m.userName >> m.mayChange >> m.firebirdLock; }
void put(QDataStream& s, const SiteImage& m) {
  s << m.revision << m.configuration << m.configDir << m.configName << m.modified << m.untitled << m.catalog
    << m.machinePorts;
}
void take(QDataStream& s, SiteImage& m) {
  s >> m.revision >> m.configuration >> m.configDir >> m.configName >> m.modified >> m.untitled >> m.catalog;
  // takeStrings reads the same bytes that Qt's operator<< wrote in put, with the count bounded.
  takeStrings(s, m.machinePorts);
}
void put(QDataStream& s, const ValuesUpdate& m) {
  s << m.revision << m.full;
  putList(s, m.entries);
  putList(s, m.answered);
  putList(s, m.points);
  const ServerStatus& st = m.status;
  // The status fields go out in the same order take reads them; both lists must change together.
  s << st.line << st.polling << st.archiveConnected << st.waitingRows << st.dbFileName << st.dbUserName << st.dbPassword
    << st.archivePeriodMs << st.archiveDepth;
}
void take(QDataStream& s, ValuesUpdate& m) {
  s >> m.revision >> m.full;
  takeList(s, m.entries);
  takeList(s, m.answered);
  takeList(s, m.points);
  ServerStatus& st = m.status;
  s >> st.line >> st.polling >> st.archiveConnected >> st.waitingRows >> st.dbFileName >> st.dbUserName >>
      st.dbPassword >> st.archivePeriodMs >> st.archiveDepth;
}
void put(QDataStream& s, const CommandResult& m) { s << m.requestId << m.applied << m.messages; }
void take(QDataStream& s, CommandResult& m) {
  s >> m.requestId >> m.applied;
  takeStrings(s, m.messages);
}
void put(QDataStream& s, const Goodbye& m) { s << m.reason; }
void take(QDataStream& s, Goodbye& m) { s >> m.reason; }
void put(QDataStream& s, const CommandRequest& m) {
  s << m.requestId << static_cast<quint8>(m.kind) << m.revision << m.point << m.device << m.answers;
}
void take(QDataStream& s, CommandRequest& m) {
  quint8 kind = 0;
  s >> m.requestId >> kind >> m.revision >> m.point >> m.device;
  takeVariants(s, m.answers);
  // A kind outside StopServer..Restart, for example 0 or 11, marks the stream corrupt; the cast
  // below still runs, but takeWhole discards the message.
  if (kind < static_cast<quint8>(CommandKind::StopServer) || kind > static_cast<quint8>(CommandKind::Restart))
    s.setStatus(QDataStream::ReadCorruptData);
  m.kind = static_cast<CommandKind>(kind);
}

void put(QDataStream& s, const NewestRowsRequest& m) {
  s << m.requestId << m.dbFileName;
  putList(s, m.ids);
}
void take(QDataStream& s, NewestRowsRequest& m) {
  s >> m.requestId >> m.dbFileName;
  // At most kMaxNewestItems IDs; any ID longer than kMaxItemIdBytes (16) also rejects the request.
  takeList(s, m.ids, kMaxNewestItems);
  for (const QByteArray& id : m.ids)
    if (id.size() > kMaxItemIdBytes) s.setStatus(QDataStream::ReadCorruptData);
}
QDataStream& operator<<(QDataStream& s, const NewestItem& item) {
  s << item.known << item.from;
  putList(s, item.rows);
  return s;
}
QDataStream& operator>>(QDataStream& s, NewestItem& item) {
  s >> item.known >> item.from;
  // Each item carries at most kMaxNewestRows rows, so one answer holds at most 256 × 64 rows.
  takeList(s, item.rows, kMaxNewestRows);
  return s;
}
void put(QDataStream& s, const NewestRowsAnswer& m) {
  s << m.requestId;
  putList(s, m.items);
}
void take(QDataStream& s, NewestRowsAnswer& m) {
  s >> m.requestId;
  takeList(s, m.items, kMaxNewestItems);
}

template <typename T>
std::optional<Message> takeWhole(QDataStream& s) {
  T message;
  take(s, message);
  // A failed read or any bytes left after the message reject the payload.
  if (s.status() != QDataStream::Ok || !s.atEnd()) return std::nullopt;
  return Message(std::move(message));
}

}  // namespace

bool StoreEntry::sameAs(const StoreEntry& other) const {
  // Exact comparison of every field, used to find which store entries changed between
  // publications.
  return point == other.point && device == other.device && code == other.code && value == other.value &&
         quality == other.quality && readTime == other.readTime;
}

QByteArray encode(const Message& message) {
  QByteArray bytes;
  QDataStream s(&bytes, QIODevice::WriteOnly);
  // Pinning the stream version keeps the byte layout the same whichever Qt build each end uses.
  s.setVersion(kStreamVersion);
  // Protocol version first as quint16, then the tag as one byte, in the order decode reads them.
  s << kProtocolVersion << static_cast<quint8>(message.index() + 1);
  std::visit([&s](const auto& m) { put(s, m); }, message);
  return bytes;
}

std::optional<Message> decode(const QByteArray& payload) {
  QDataStream s(payload);
  s.setVersion(kStreamVersion);
  quint16 version = 0;
  quint8 tag = 0;
  s >> version >> tag;
  // A peer of another protocol version is refused before its tag is looked at.
  if (s.status() != QDataStream::Ok || version != kProtocolVersion) return std::nullopt;
  switch (static_cast<Tag>(tag)) {
    case Tag::Hello: return takeWhole<Hello>(s);
    case Tag::SiteImage: return takeWhole<SiteImage>(s);
    case Tag::ValuesUpdate: return takeWhole<ValuesUpdate>(s);
    case Tag::CommandResult: return takeWhole<CommandResult>(s);
    case Tag::Goodbye: return takeWhole<Goodbye>(s);
    case Tag::CommandRequest: return takeWhole<CommandRequest>(s);
    case Tag::NewestRowsRequest: return takeWhole<NewestRowsRequest>(s);
    case Tag::NewestRowsAnswer: return takeWhole<NewestRowsAnswer>(s);
  }
  // Reached for tag 0 and for tags 9 and above, which name no message.
  return std::nullopt;
}

}  // namespace kvel::channel
