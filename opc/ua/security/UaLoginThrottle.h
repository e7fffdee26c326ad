#pragma once

#include <QString>

#include <cstdint>
#include <map>

namespace kvel::ua {

// Slows the guessing of passwords without locking the real user out. Logins from one address
// are answered one after another, and each refused password makes the address's next answers
// wait longer; a refused password for a user name waits as long as that name's refusals say,
// from whatever address. A right password from an address without refusals is answered at
// once, whatever a stranger did with the name. Refusals are forgotten after a quiet spell.
class UaLoginThrottle {
 public:
  struct Delays {
    std::int64_t firstMs = 1000;  // after the first refusal; doubled by every further one
    std::int64_t longestMs = 30000;
    std::int64_t forgetAfterMs = 15 * 60 * 1000;
  };

  explicit UaLoginThrottle(Delays delays) : m_delays(delays) {}
  UaLoginThrottle() : UaLoginThrottle(Delays{}) {}

  // When the answer to a login from `peer` as `name` may go; `accepted`: the password was right.
  std::int64_t answerAt(const QString& peer, const QString& name, bool accepted, std::int64_t nowMs);
  // So many answers wait for `peer` that its next login is refused without a look at the password.
  bool isSaturated(const QString& peer, std::int64_t nowMs) const;

 private:
  struct Record {
    int refusals = 0;
    std::int64_t lastRefusalMs = 0;
    std::int64_t nextAnswerMs = 0;  // an address's logins are not answered before this
  };

  Record& recordOf(std::map<QString, Record>& records, const QString& key, std::int64_t nowMs);
  std::int64_t delayAfter(int refusals) const;

  Delays m_delays;
  std::map<QString, Record> m_peers;
  std::map<QString, Record> m_names;
};

}  // namespace kvel::ua
