/*
 * Converts a Configuration to and from a file image. The image is a header holding the magic,
 * version, CRC, payload length and point count, followed by one fixed-size record per point, and
 * each point record holds fixed-size device records at set offsets. Multi-byte fields are
 * little-endian and go through integer bit patterns, except the CRC, which is stored high byte
 * first. Decoding validates the whole image first, then clears the configuration and reads it
 * back, taking record numbers from positions and leaving run-time state zero. Group records are
 * neither written nor read.
 */
#include "config/ConfigurationCodec.h"

#include "config/Crc16.h"

#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace kvel {
namespace {

// All eight bytes are compared, so the terminating NUL must match as well.
constexpr char kMagic[8] = "KVEL_QL";  // with its NUL
constexpr std::uint16_t kVersion = 0x0101;
constexpr int kVersionOffset = 8;
constexpr int kChecksumOffset = 10;
constexpr int kPayloadOffset = 12;
constexpr int kPointCountOffset = 16;
// The writer kept the payload length in a 16-bit counter while summing.
constexpr std::uint32_t kCoveredModulus = 65536;

namespace pointAt {
// Byte offsets of the fields inside one point record of the image.
constexpr int number = 0;
constexpr int name = 2;
constexpr int portName = 105;
constexpr int baudRate = 125;
constexpr int dataBits = 126;
constexpr int parity = 127;
constexpr int stopBits = 128;
constexpr int devices = 136;
constexpr int deviceCount = 90248;
constexpr int pollPeriod = 90252;
constexpr int pollIndex = 90256;
constexpr int enabled = 90257;
constexpr int rxBuffer = 90258;
constexpr int rxExpected = 90514;
constexpr int rxCount = 90515;
}  // namespace pointAt

namespace deviceAt {
// Byte offsets inside one device record, which begins at pointAt::devices plus its index times
// kDeviceRecordBytes.
constexpr int number = 0;
constexpr int pointNumber = 4;
constexpr int name = 8;
constexpr int typeIndex = 110;
constexpr int address = 111;
constexpr int paramMask = 112;
constexpr int values = 116;
constexpr int qualities = 244;
constexpr int itemNumbers = 308;
constexpr int readTimes = 440;
constexpr int answered = 696;
constexpr int missCount = 697;
}  // namespace deviceAt

// The device slots must end exactly where the device count begins, and the last fields of both
// records must lie inside them, or fields would overlap their neighbours.
static_assert(pointAt::devices + kMaxDevices * kDeviceRecordBytes == pointAt::deviceCount);
static_assert(deviceAt::missCount < kDeviceRecordBytes && pointAt::rxCount < kPointRecordBytes);

// Floating types map to unsigned integers of the same size, 32 bits for float and 64 for double,
// so the endian helpers can swap them as integers; every other type passes through unchanged.
template <class T>
using BitsOf = std::conditional_t<std::is_floating_point_v<T>,
                                  std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>, T>;

template <class T>
void put(char* at, T value) {
  // For example, 1.0f has the bits 0x3F800000 and is written as the bytes 00 00 80 3F.
  qToLittleEndian(std::bit_cast<BitsOf<T>>(value), at);
}

template <class T>
T get(const char* at) {
  return std::bit_cast<T>(qFromLittleEndian<BitsOf<T>>(at));
}

template <class T, std::size_t N>
void putEach(char* at, const T (&items)[N]) {
  for (std::size_t i = 0; i < N; ++i) put(at + i * sizeof(T), items[i]);
}

template <class T, std::size_t N>
void getEach(const char* at, T (&items)[N]) {
  for (std::size_t i = 0; i < N; ++i) items[i] = get<T>(at + i * sizeof(T));
}

// Units up to the terminator, at most N-1 of them; everything after stays zero on both sides.
template <class Unit, std::size_t N>
void putText(char* at, const Unit (&text)[N]) {
  for (std::size_t i = 0; i + 1 < N && text[i] != 0; ++i) put(at + i * sizeof(Unit), text[i]);
}

template <class Unit, std::size_t N>
void getText(const char* at, Unit (&text)[N]) {
  for (std::size_t i = 0; i + 1 < N; ++i) {
    const auto unit = get<Unit>(at + i * sizeof(Unit));
    // Stopping at the first zero leaves the rest of text as it was; decodeConfiguration clears the
    // configuration first, so that rest is zero.
    if (unit == 0) break;
    text[i] = unit;
  }
}

// Every field is written, including the measurement store and the answered and miss counters.
void writeDevice(char* at, const Device& device) {
  put(at + deviceAt::number, device.number);
  put(at + deviceAt::pointNumber, device.pointNumber);
  putText(at + deviceAt::name, device.name);
  put(at + deviceAt::typeIndex, device.typeIndex);
  put(at + deviceAt::address, device.address);
  put(at + deviceAt::paramMask, device.paramMask);
  putEach(at + deviceAt::values, device.values);
  putEach(at + deviceAt::qualities, device.qualities);
  putEach(at + deviceAt::itemNumbers, device.itemNumbers);
  putEach(at + deviceAt::readTimes, device.readTimes);
  put(at + deviceAt::answered, device.answered);
  put(at + deviceAt::missCount, device.missCount);
}

// `port` and `pollTimer` are left as the zeros the image starts with.
void writePoint(char* at, const ConnectionPoint& point) {
  put(at + pointAt::number, point.number);
  putText(at + pointAt::name, point.name);
  putText(at + pointAt::portName, point.portName);
  put(at + pointAt::baudRate, point.baudRate);
  put(at + pointAt::dataBits, point.dataBits);
  put(at + pointAt::parity, point.parity);
  put(at + pointAt::stopBits, point.stopBits);
  // Only the counted devices are written, so the slots past deviceCount stay zero.
  for (int j = 0; j < point.deviceCount; ++j)
    writeDevice(at + pointAt::devices + j * kDeviceRecordBytes, point.devices[j]);
  put(at + pointAt::deviceCount, point.deviceCount);
  put(at + pointAt::pollPeriod, point.pollPeriod);
  put(at + pointAt::pollIndex, point.pollIndex);
  put(at + pointAt::enabled, point.enabled);
  // The receive-assembly state is written as it stands, but readPoint never reads it back.
  putEach(at + pointAt::rxBuffer, point.rxBuffer);
  put(at + pointAt::rxExpected, point.rxExpected);
  put(at + pointAt::rxCount, point.rxCount);
}

// Numbers come from the position and run-time fields stay zero: no uncovered byte of the
// file may steer this process.
void readDevice(const char* at, int pointIndex, int deviceIndex, Device& device) {
  device.number = static_cast<std::uint8_t>(deviceIndex);
  device.pointNumber = static_cast<std::uint32_t>(pointIndex);
  getText(at + deviceAt::name, device.name);
  device.typeIndex = get<std::uint8_t>(at + deviceAt::typeIndex);
  device.address = get<std::uint8_t>(at + deviceAt::address);
  device.paramMask = get<std::uint32_t>(at + deviceAt::paramMask);
  // Item numbers belong to the run that built the address space, never to a file.
  std::fill(std::begin(device.itemNumbers), std::end(device.itemNumbers), NoItem);
}

void readPoint(const char* at, int pointIndex, ConnectionPoint& point) {
  // The poll index, the receive-assembly state, port and pollTimer are not read; they keep the
  // zeros that clear() left.
  point.number = static_cast<std::uint8_t>(pointIndex);
  getText(at + pointAt::name, point.name);
  getText(at + pointAt::portName, point.portName);
  point.baudRate = get<std::uint8_t>(at + pointAt::baudRate);
  point.dataBits = get<std::uint8_t>(at + pointAt::dataBits);
  point.parity = get<std::uint8_t>(at + pointAt::parity);
  point.stopBits = get<std::uint8_t>(at + pointAt::stopBits);
  // The count is read before the loop that it bounds, and isConfigurationImage has already checked
  // that it is at most kMaxDevices.
  point.deviceCount = get<std::uint8_t>(at + pointAt::deviceCount);
  for (int j = 0; j < point.deviceCount; ++j)
    readDevice(at + pointAt::devices + j * kDeviceRecordBytes, pointIndex, j, point.devices[j]);
  point.pollPeriod = get<float>(at + pointAt::pollPeriod);
  point.enabled = get<std::uint8_t>(at + pointAt::enabled);
}

std::uint16_t storedChecksum(const char* image) {
  // The checksum is read high byte first, unlike the little-endian fields around it.
  return static_cast<std::uint16_t>(get<std::uint8_t>(image + kChecksumOffset) << 8 |
                                    get<std::uint8_t>(image + kChecksumOffset + 1));
}

bool isConfigurationImage(QByteArrayView image) {
  // Each check returns false at the first failure. The checks run in an order that keeps every
  // read inside the image: the header size before any header field, and the record length before
  // any device count.
  if (image.size() < kFileHeaderBytes) return false;
  const char* bytes = image.data();
  if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return false;
  // Only the low 16 bits of the stored length count: a length of 70000 covers 4464 bytes from
  // kPayloadOffset.
  const qsizetype covered = get<std::uint32_t>(bytes + kPayloadOffset) % kCoveredModulus;
  if (kPayloadOffset + covered > image.size()) return false;
  // Bytes past the covered range are not checked by the CRC.
  if (crc16Modbus(image.sliced(kPayloadOffset, covered)) != storedChecksum(bytes)) return false;
  const int pointCount = get<std::uint8_t>(bytes + kPointCountOffset);
  if (pointCount > kMaxPoints) return false;
  // Every counted point record must be present in full.
  if (image.size() < kFileHeaderBytes + qsizetype{pointCount} * kPointRecordBytes) return false;
  for (int i = 0; i < pointCount; ++i) {
    const char* point = bytes + kFileHeaderBytes + i * kPointRecordBytes;
    // Device counts are checked here, so readPoint can loop on them without checking bounds again.
    if (get<std::uint8_t>(point + pointAt::deviceCount) > kMaxDevices) return false;
  }
  return true;
}

}  // namespace

QByteArray encodeConfiguration(const Configuration& configuration) {
  const int pointCount = configuration.pointCount;
  // The 5 counts the four-byte length field at offset 12 and the one-byte point count at offset
  // 16.
  const auto payloadLength = static_cast<std::uint32_t>(5 + pointCount * kPointRecordBytes);
  // The image starts zero-filled, so unused device slots, text tails, port and pollTimer stay zero
  // bytes.
  QByteArray image(kFileHeaderBytes + pointCount * kPointRecordBytes, '\0');
  char* bytes = image.data();
  std::memcpy(bytes, kMagic, sizeof kMagic);
  put(bytes + kVersionOffset, kVersion);
  put(bytes + kPayloadOffset, payloadLength);
  put(bytes + kPointCountOffset, configuration.pointCount);
  for (int i = 0; i < pointCount; ++i)
    writePoint(bytes + kFileHeaderBytes + i * kPointRecordBytes, configuration.points[i]);
  // The CRC is computed after all records are written. The checksum bytes lie before
  // kPayloadOffset, so storing it afterwards does not change the covered bytes.
  const std::uint16_t crc = crc16Modbus(QByteArrayView(image).sliced(kPayloadOffset, payloadLength % kCoveredModulus));
  put(bytes + kChecksumOffset, static_cast<std::uint8_t>(crc >> 8));
  put(bytes + kChecksumOffset + 1, static_cast<std::uint8_t>(crc & 0xFF));
  return image;
}

bool decodeConfiguration(QByteArrayView image, Configuration& configuration) {
  // Validation comes first, so a rejected image leaves the configuration as it was.
  if (!isConfigurationImage(image)) return false;
  // clear() deletes the existing poll timers and zeroes every point, giving readPoint the zeros it
  // relies on; the groups keep their bytes, but groupCount becomes 0.
  configuration.clear();
  configuration.pointCount = get<std::uint8_t>(image.data() + kPointCountOffset);
  for (int i = 0; i < configuration.pointCount; ++i)
    readPoint(image.data() + kFileHeaderBytes + i * kPointRecordBytes, i, configuration.points[i]);
  return true;
}

}  // namespace kvel
