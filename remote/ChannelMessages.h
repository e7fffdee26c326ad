#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace kvel::channel {

// Both ends refuse a peer of another version rather than guess at its messages. Messages are
// only ever added within a version: a server says in its greeting which it takes.
inline constexpr quint16 kProtocolVersion = 1;
// What a server greets with: 1 takes commands; 2 answers NewestRowsRequest too. A window asks
// a server only what its greeting allows (an older server drops a peer for a message it does
// not know).
inline constexpr quint16 kNewestRowsRevision = 2;
inline constexpr quint16 kServerRevision = kNewestRowsRevision;

// Server to window, first: who the server says the peer is and what it may do.
struct Hello {
  quint16 version = kServerRevision;  // the server's revision of the channel
  QString userName;
  bool mayChange = false;
  // The engine's lock folder the server uses; a reader of the same archive must use it too.
  QByteArray firebirdLock;
};

// The configuration as the server holds it; each change gets a new revision.
struct SiteImage {
  quint32 revision = 0;
  QByteArray configuration;  // the file image of the points
  QString configDir;
  QString configName;
  bool modified = false;
  bool untitled = false;
  QByteArray catalog;        // see encodeCatalog
  QStringList machinePorts;  // the serial ports the server's machine offers to points
};

struct StoreEntry {
  quint8 point = 0;
  quint8 device = 0;
  quint8 code = 0;
  float value = 0;
  qint16 quality = 0;
  double readTime = 0;

  bool sameAs(const StoreEntry& other) const;
};

struct PointState {
  bool bound = false;  // a port of the machine is behind the point
  bool connected = false;
  QString toolTip;  // the line's diagnostics
};

struct ServerStatus {
  QString line;  // polling, outside endpoint, archive, as the service manager is told
  bool polling = false;
  bool archiveConnected = false;
  qint64 waitingRows = 0;
  QString dbFileName;
  QString dbUserName;
  QString dbPassword;
  qint64 archivePeriodMs = 0;
  qint32 archiveDepth = 0;
};

// The store of one revision: every watched entry (full) or those changed since the last.
struct ValuesUpdate {
  quint32 revision = 0;
  bool full = false;
  std::vector<StoreEntry> entries;
  std::vector<quint8> answered;  // of every device, point by point
  std::vector<PointState> points;
  ServerStatus status;
};

struct CommandResult {
  quint32 requestId = 0;
  bool applied = false;
  QStringList messages;  // what the operator would have been told by the server's run
};

// The last message a peer gets: the server stops, or drops or refuses this peer.
struct Goodbye {
  QString reason;
};

enum class CommandKind : quint8 {
  StopServer = 1,
  DevAdd,
  DevEdit,
  DevDelete,
  FileCreate,
  FileOpen,
  FileSave,
  FileSaveAs,
  DbOptions,
  Restart,
};

// Window to server. The answers are those the operator gave in the window, in the order
// the command asks; the command is refused when the configuration changed since revision.
struct CommandRequest {
  quint32 requestId = 0;
  CommandKind kind = CommandKind::StopServer;
  quint32 revision = 0;
  qint32 point = -1;
  qint32 device = -1;
  QVariantList answers;
};

// A request names at most this many items, each ID at most kMaxItemIdBytes; an answer gives an
// item at most kMaxNewestRows rows. A whole answer stays far under a frame's limit.
inline constexpr qsizetype kMaxNewestItems = 256;
inline constexpr qsizetype kMaxItemIdBytes = 16;
inline constexpr qsizetype kMaxNewestRows = 64;

// Window to server: the newest rows of some items of the archive the window reads, those the
// server's writer keeps in memory until they are packed into a block.
struct NewestRowsRequest {
  quint32 requestId = 0;
  QString dbFileName;  // the archive the window reads: rows of another are not given
  std::vector<QByteArray> ids;
};

struct NewestRow {
  qint64 ticks = 0;  // DT as the archive stores it
  double value = 0;
};

struct NewestItem {
  // False: the server cannot say which rows are the newest (not writing that archive, or the
  // clock went back); the window reads them from VALS.
  bool known = false;
  qint64 from = 0;  // the rows from here on are exactly `rows`
  std::vector<NewestRow> rows;
};

// One item for each ID of the request, in its order.
struct NewestRowsAnswer {
  quint32 requestId = 0;
  std::vector<NewestItem> items;
};

using Message = std::variant<Hello, SiteImage, ValuesUpdate, CommandResult, Goodbye, CommandRequest, NewestRowsRequest,
                             NewestRowsAnswer>;

QByteArray encode(const Message& message);
// Empty for a payload that is not a whole message of this version.
std::optional<Message> decode(const QByteArray& payload);

}  // namespace kvel::channel
