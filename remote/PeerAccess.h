#pragma once

#include <QString>

#include <functional>
#include <optional>

#include <sys/types.h>

namespace kvel::channel {

// Who is at the other end of a local socket, as the kernel says.
struct PeerIdentity {
  uid_t uid = 0;
  gid_t gid = 0;
  pid_t pid = 0;
  QString userName;  // the uid as a number when the user has no name
};

// The kernel's credentials of the peer of a connected local socket.
std::optional<PeerIdentity> peerIdentity(int socketFd);

// The groups whose members may view and change; an empty group name admits nobody beyond the
// server's own user and root.
struct AccessPolicy {
  QString viewGroup = QStringLiteral("kvel-operators");
  QString changeGroup = QStringLiteral("kvel-operators");
};

enum class Access { Refused, View, Change };

// Whether the user belongs to the group, as primary or supplementary group.
using GroupMembership = std::function<bool(uid_t uid, gid_t primaryGid, const QString& group)>;
bool memberOfGroup(uid_t uid, gid_t primaryGid, const QString& group);

// The server's own user and root may do everything; others what their groups allow.
Access accessOf(const PeerIdentity& peer, uid_t serverUid, const AccessPolicy& policy,
                const GroupMembership& isMember = memberOfGroup);

}  // namespace kvel::channel
