/*
 * Decides what the process at the other end of a local socket may do. peerIdentity reads the
 * peer's uid, gid and pid from the kernel and adds a user name. memberOfGroup resolves a group
 * name and compares its gid with the user's primary and supplementary groups. accessOf combines
 * the two under an AccessPolicy, with the membership check injectable so callers can replace the
 * system lookups.
 */
#include "remote/PeerAccess.h"

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace kvel::channel {
namespace {

QString userNameOf(uid_t uid) {
  // If the lookup fails or finds no entry, including an entry too large for this buffer, the uid
  // is returned as a number, for example "1005".
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return QString::fromLocal8Bit(found->pw_name);
  return QString::number(uid);
}

}  // namespace

std::optional<PeerIdentity> peerIdentity(int socketFd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  // A failed or short read gives no identity rather than zeroed credentials, which accessOf would
  // treat as root.
  if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
    return std::nullopt;
  return PeerIdentity{credentials.uid, credentials.gid, credentials.pid, userNameOf(credentials.uid)};
}

bool memberOfGroup(uid_t uid, gid_t primaryGid, const QString& group) {
  if (group.isEmpty()) return false;
  std::vector<char> buffer(16384);
  ::group entry{};
  ::group* found = nullptr;
  if (::getgrnam_r(group.toLocal8Bit().constData(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    return false;
  const gid_t wanted = found->gr_gid;
  // The primary gid comes from the peer's credentials, so this match needs no user lookup.
  if (primaryGid == wanted) return true;
  std::vector<char> userBuffer(16384);
  passwd user{};
  passwd* userFound = nullptr;
  if (::getpwuid_r(uid, &user, userBuffer.data(), userBuffer.size(), &userFound) != 0 || !userFound) return false;
  // getgrouplist returns -1 when the user has more than count groups and sets count to the number
  // needed, so the list is grown once and read again.
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (::getgrouplist(userFound->pw_name, primaryGid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(userFound->pw_name, primaryGid, groups.data(), &count) < 0) return false;
  }
  // Trims the list to the groups actually written.
  groups.resize(static_cast<std::size_t>(count));
  return std::find(groups.begin(), groups.end(), wanted) != groups.end();
}

Access accessOf(const PeerIdentity& peer, uid_t serverUid, const AccessPolicy& policy,
                const GroupMembership& isMember) {
  // Checks run in order: the server's user and root first, then the change group before the view
  // group, so a user in both groups gets Change.
  if (peer.uid == serverUid || peer.uid == 0) return Access::Change;
  if (isMember(peer.uid, peer.gid, policy.changeGroup)) return Access::Change;
  if (isMember(peer.uid, peer.gid, policy.viewGroup)) return Access::View;
  return Access::Refused;
}

}  // namespace kvel::channel
