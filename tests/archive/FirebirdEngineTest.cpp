// The client library puts SIGTERM and SIGINT handlers of its own in at the first attach. The
// program's must stay in force, a stop signal must leave the engine working for the program's
// own orderly stop, and the engine then ends cleanly when the program ends it.
#include "archive/ArchiveCreation.h"
#include "archive/FirebirdDatabase.h"
#include "archive/FirebirdEngine.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>

namespace kvel {
namespace {

std::atomic<int> g_caught{0};
void onStop(int) { g_caught.fetch_add(1); }

void installOwn() {
  struct sigaction action {};
  action.sa_handler = onStop;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGTERM, SIGINT}) ::sigaction(signal, &action, nullptr);
}

bool ownInPlace(int signal) {
  struct sigaction action {};
  ::sigaction(signal, nullptr, &action);
  return action.sa_handler == onStop;
}

// One process for the whole story: the library takes the signals only once.
TEST(FirebirdEngineTest, StopSignalsReachTheProgramAndTheEngineEndsWhenTheProgramEndsIt) {
  test::TempFolder folder;
  const QString path = folder.file(QStringLiteral("data.fdb"));
  installOwn();
  FirebirdEngine::keepShutdown(&installOwn);
  createArchive(path, QStringLiteral("SYSDBA"), QStringLiteral("vaultpass"));
  FirebirdDatabase database;
  database.attach(path, QStringLiteral("SYSDBA"), QStringLiteral("vaultpass"));

  for (const int signal : {SIGTERM, SIGINT}) {
    EXPECT_TRUE(ownInPlace(signal)) << signal;
    ::raise(signal);
  }
  EXPECT_EQ(g_caught.load(), 2);
  database.start(FirebirdDatabase::Transaction::TW);
  database.execute(FirebirdDatabase::Transaction::TW,
                   "INSERT INTO VALS (ID, DT, V) VALUES ('000001', CURRENT_TIMESTAMP, 1)");
  database.commit(FirebirdDatabase::Transaction::TW);
  database.detach();

  EXPECT_TRUE(FirebirdEngine::shutDown());
}

}  // namespace
}  // namespace kvel
