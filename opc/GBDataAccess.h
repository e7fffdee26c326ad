#pragma once

#include "opc/GBOPCDataAccessBase.h"

#include <QUuid>

#include <mutex>

namespace kvel {

// The toolkit's server: start-up, shutdown notice, registration, and the read and locale
// callbacks that a server overrides. Clients' calls run the callbacks on the client's thread.
class GBDataAccess : public GBOPCDataAccessBase {
 public:
  // The registration record that lets a client or a service manager find and start the server.
  static GBResult GBRegisterServer(const QUuid& classId, QStringView vendor, QStringView description,
                                   QStringView progId, QStringView version, QStringView endpointUrl = {});
  static GBResult GBUnregisterServer(const QUuid& classId);

  // Once, before the first item.
  GBResult GBInitialize(const QUuid& classId, const GBServerOptions& options, QStringView vendor);
  // Tells every client session, released ones included, that the server is going.
  GBResult GBShutdown(const QString& reason);

  // A client's device read. `items` has `count` records, the one at position n for item
  // number n, handle 0 where not requested. With `results` the server may write the answer
  // there and return 2; otherwise it updates the items in a batch and returns 1, and the
  // client is answered from the items. The default returns 1 at once.
  virtual int GBOnDeviceRead(std::uint32_t count, const GBItemRecord* items, const GBReadResults* results);
  // The locale identifiers the server offers; the default offers the neutral one. Answers 0.
  virtual int GBOnListLocales(std::uint32_t& count, const std::uint32_t*& locales);

 private:
  std::vector<ItemReading> readForClient(std::span<const ItemHandle> handles, ReadMode mode) override;
  std::vector<std::uint32_t> localesForClient() override;
  GBServerOptions optionsForClient() const override;

  mutable std::mutex m_mutex;
  bool m_initialized = false;
  GBServerOptions m_options;
};

}  // namespace kvel
