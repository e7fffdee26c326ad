// Random bytes from a peer of the attach channel, cut into random pieces as they arrive: every
// payload is decoded or refused whole, a decoded message encodes to bytes that decode to it again,
// and the newest rows' requests and answers never hold more than their bounds.

#include "remote/ChannelFrames.h"
#include "remote/ChannelMessages.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

namespace {

using namespace kvel::channel;

void checkBounds(const Message& message) {
  if (const auto* request = std::get_if<NewestRowsRequest>(&message)) {
    if (static_cast<qsizetype>(request->ids.size()) > kMaxNewestItems) std::abort();
    for (const QByteArray& id : request->ids)
      if (id.size() > kMaxItemIdBytes) std::abort();
  }
  if (const auto* answer = std::get_if<NewestRowsAnswer>(&message)) {
    if (static_cast<qsizetype>(answer->items.size()) > kMaxNewestItems) std::abort();
    for (const NewestItem& item : answer->items)
      if (static_cast<qsizetype>(item.rows.size()) > kMaxNewestRows) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  FrameReader frames;
  while (input.remaining_bytes() > 0 && !frames.broken()) {
    const std::string piece = input.ConsumeRandomLengthString(512);
    frames.append(QByteArray(piece.data(), static_cast<qsizetype>(piece.size())));
    while (const std::optional<QByteArray> payload = frames.next()) {
      const std::optional<Message> message = decode(*payload);
      if (!message) continue;
      checkBounds(*message);
      const QByteArray again = encode(*message);
      const std::optional<Message> back = decode(again);
      if (!back || back->index() != message->index() || encode(*back) != again) std::abort();
    }
  }
  return 0;
}
