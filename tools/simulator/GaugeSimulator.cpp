/*
 * Parses the text commands that set up and disturb simulated gauges, and passes bytes from the
 * line through request assembly to the addressed device. execute splits a line on spaces and
 * checks the address. It creates or replaces a device on "device"; every other verb needs the
 * device to exist first. Fault verbs go through applyFault, which reads the kind's parameter and
 * an optional answer count. receive keeps assembly state in m_request between calls and, for each
 * request with a good checksum and the request command, tells the observer and collects the
 * device's replies.
 */
#include "tools/simulator/GaugeSimulator.h"

#include "acquisition/Protocol.h"
#include "acquisition/ReceiveAssembly.h"

#include <QRegularExpression>
#include <QStringList>

#include <optional>

namespace kvel::sim {
namespace {

// Gives the word at index as an integer within [low, high]; base 16 accepts an optional 0x, so
// "0x81" and "81" both give 129. A missing, malformed or out-of-range word gives nullopt.
std::optional<int> integer(const QStringList& words, int index, int low, int high, int base = 10) {
  if (index >= words.size()) return std::nullopt;
  QString text = words[index];
  if (base == 16 && text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) text = text.mid(2);
  bool ok = false;
  const int value = text.toInt(&ok, base);
  if (!ok || value < low || value > high) return std::nullopt;
  return value;
}

// Pairs of hex digits, such as B501F4; empty when the word is missing or not that.
QByteArray hexBytes(const QStringList& words, int index) {
  if (index >= words.size()) return {};
  // Static so the pattern is compiled once; an odd digit count or any other character rejects the
  // whole word.
  static const QRegularExpression pairs(QStringLiteral("^([0-9A-Fa-f]{2})+$"));
  const QString& text = words[index];
  return pairs.match(text).hasMatch() ? QByteArray::fromHex(text.toLatin1()) : QByteArray();
}

std::optional<double> number(const QStringList& words, int index) {
  if (index >= words.size()) return std::nullopt;
  bool ok = false;
  const double value = words[index].toDouble(&ok);
  return ok ? std::optional<double>(value) : std::nullopt;
}

// words[0] is the verb and words[1] the address, so two words mean a constant model with base 0.
// Each shape needs exactly its own word count, and "sine 10 5 0" fails on the period.
std::optional<ValueModel> model(const QStringList& words) {
  ValueModel m;
  if (words.size() == 2) return m;
  const QString& shape = words[2];
  const auto base = number(words, 3);
  if (!base) return std::nullopt;
  m.base = *base;
  // For example "device 4 ramp 100 0.5" has five words and gives base 100 and step 0.5.
  if (shape == QLatin1String("const") && words.size() == 4) return m;
  if (shape == QLatin1String("ramp") && words.size() == 5) {
    m.shape = ValueModel::Shape::Ramp;
    if (const auto step = number(words, 4)) {
      m.step = *step;
      return m;
    }
  }
  if (shape == QLatin1String("sine") && words.size() == 6) {
    m.shape = ValueModel::Shape::Sine;
    const auto amplitude = number(words, 4);
    const auto period = number(words, 5);
    if (amplitude && period && *period > 0) {
      m.amplitude = *amplitude;
      m.periodSeconds = *period;
      return m;
    }
  }
  return std::nullopt;
}

QString error(const QString& reason) { return QStringLiteral("error: ") + reason; }

}  // namespace

QString GaugeSimulator::execute(const QString& line) {
  // Skipping empty parts collapses repeated spaces; tabs are not separators.
  const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (words.isEmpty()) return error(QStringLiteral("empty command"));
  const QString& verb = words[0];
  // Every verb takes the address second, so it is checked before the verb; an unknown verb with a
  // bad address reports the address.
  const auto address = integer(words, 1, 0, 255);
  if (!address) return error(QStringLiteral("address 0-255 expected"));
  const auto key = static_cast<std::uint8_t>(*address);

  if (verb == QLatin1String("device")) {
    const auto m = model(words);
    if (!m)
      return error(QStringLiteral("value model expected: const BASE | ramp BASE STEP | sine BASE AMPLITUDE PERIOD"));
    // insert_or_assign puts a fresh device in place of an existing one, dropping its faults,
    // missing codes and answer count.
    m_devices.insert_or_assign(key, GaugeDevice(key, *m));
    return QStringLiteral("ok");
  }
  const auto found = m_devices.find(key);
  if (found == m_devices.end()) return error(QStringLiteral("no device %1").arg(key));
  GaugeDevice& device = found->second;

  if (verb == QLatin1String("remove")) {
    // Returns at once, since device refers to the erased entry.
    m_devices.erase(found);
    return QStringLiteral("ok");
  }
  if (verb == QLatin1String("missing") || verb == QLatin1String("present")) {
    const auto code = integer(words, 2, 0, 255);
    // Exactly three words: verb, address and code.
    if (!code || words.size() != 3) return error(QStringLiteral("code 0-255 expected"));
    device.setMissing(static_cast<std::uint8_t>(*code), verb == QLatin1String("missing"));
    return QStringLiteral("ok");
  }
  if (verb == QLatin1String("normal")) {
    device.clearFaults();
    return QStringLiteral("ok");
  }
  if (verb == QLatin1String("silent")) return applyFault(device, Fault::Kind::Silent, words);
  if (verb == QLatin1String("badsum")) return applyFault(device, Fault::Kind::BadChecksum, words);
  if (verb == QLatin1String("garbage")) return applyFault(device, Fault::Kind::Garbage, words);
  if (verb == QLatin1String("late")) return applyFault(device, Fault::Kind::Late, words);
  if (verb == QLatin1String("split")) return applyFault(device, Fault::Kind::Split, words);
  if (verb == QLatin1String("command")) return applyFault(device, Fault::Kind::Command, words);
  if (verb == QLatin1String("prefix")) return applyFault(device, Fault::Kind::Prefix, words);
  return error(QStringLiteral("unknown command ") + verb);
}

QString GaugeSimulator::applyFault(GaugeDevice& device, Fault::Kind kind, const QStringList& words) {
  Fault fault;
  fault.kind = kind;
  // Starts as 0 so kinds without a parameter pass the check below; each kind that takes one
  // replaces it with its parse result, which may be empty.
  std::optional<int> parameter = 0;
  int next = 2;
  switch (kind) {
    case Fault::Kind::Late: parameter = integer(words, next++, 1, 600000); break;
    case Fault::Kind::Split: parameter = integer(words, next++, 1, kMaxFrameBytes); break;
    // Read as hex: "command 4 0x82" and "command 4 82" both send 0x82 in place of kAnswerCommand.
    case Fault::Kind::Command: parameter = integer(words, next++, 0, 255, 16); break;
    case Fault::Kind::Prefix:
      fault.bytes = hexBytes(words, next++);
      // An empty or malformed hex word clears the parameter, so prefix gives the same error as a
      // missing number.
      if (fault.bytes.isEmpty()) parameter.reset();
      break;
    default: break;
  }
  if (!parameter) return error(QStringLiteral("parameter expected"));
  fault.parameter = *parameter;
  // next now points past the parameter, leaving room for one more word, the count: "late 4 200 3"
  // has four words and lasts three answers, while without a count remaining stays -1 until
  // "normal".
  if (words.size() > next + 1) return error(QStringLiteral("too many words"));
  if (words.size() == next + 1) {
    const auto count = integer(words, next, 1, 1000000);
    if (!count) return error(QStringLiteral("answer count expected"));
    fault.remaining = *count;
  }
  device.addFault(fault);
  return QStringLiteral("ok");
}

std::vector<Reply> GaugeSimulator::receive(const std::uint8_t* bytes, std::size_t count, double elapsedSeconds) {
  std::vector<Reply> replies;
  // Assembly state lives in m_request, so the bytes of one request may arrive over several calls,
  // and the replies of one call are collected in order.
  AssembleBytes(m_request, bytes, count, [&] {
    const std::uint8_t* frame = m_request.rxBuffer;
    // Layout used here: [1] address, [2] number of codes, [3] command, codes from [4]; bad
    // checksums and other commands are dropped before the observer hears of them.
    if (!FrameChecksumMatches(m_request) || frame[3] != RequestCommand) return;
    // Reported before the device lookup, so requests to absent addresses are seen too.
    if (m_onRequest) m_onRequest(frame[1]);
    const auto device = m_devices.find(frame[1]);
    if (device == m_devices.end()) return;
    const std::vector<std::uint8_t> codes(frame + 4, frame + 4 + frame[2]);
    for (Reply& reply : device->second.answer(codes, elapsedSeconds)) replies.push_back(std::move(reply));
  });
  return replies;
}

}  // namespace kvel::sim
