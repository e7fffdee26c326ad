/*
 * Exercises TComPort against simulated gauge lines, opened by path or through symbolic links. It
 * covers line settings on open, repeated open and close, exclusive opening, errors from a missing
 * device, receive events, writes, and a line that vanishes and returns. It then checks how
 * EnumComPorts names, sorts, limits and rejects registered and kernel ports. Receive events and a
 * vanished line need the event loop, so those tests wait with QTest::qWaitFor for up to kWaitMs.
 */
#include "acquisition/EnumComPorts.h"
#include "acquisition/TComPort.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TempFolder.h"
#include "tools/simulator/GaugeLine.h"

#include <QFile>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <memory>

namespace kvel {
namespace {

using ::testing::ElementsAre;

// Upper bound for the event-loop waits, which return as soon as their condition holds.
constexpr int kWaitMs = 20000;

TEST(TComPortTest, OpensAtTheGaugeLineSettingsWhateverTheLineHeldBefore) {
  sim::GaugeLine line;
  const int probe = ::open(line.path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
  ASSERT_GE(probe, 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(probe, &before), 0);
  ::cfsetspeed(&before, B9600);
  before.c_cflag = (before.c_cflag & ~(CSIZE | CSTOPB)) | CS7 | PARENB | CRTSCTS;
  before.c_iflag |= IXON | IXOFF;
  ASSERT_EQ(::tcsetattr(probe, TCSANOW, &before), 0);

  TComPort port;
  port.SetPort(line.path());
  // These getters are read before opening, so they come from TComPort itself, not from the line.
  EXPECT_EQ(port.BaudRate(), 9);
  EXPECT_EQ(port.DataBits(), 3);
  EXPECT_EQ(port.Parity(), 0);
  EXPECT_EQ(port.StopBits(), 2);
  port.SetConnected(true);
  ASSERT_TRUE(port.Connected());

  termios after{};
  ASSERT_EQ(::tcgetattr(probe, &after), 0);
  ::close(probe);
  // After opening: 19200 baud both ways, 8 data bits, two stop bits, no parity and no flow control
  // of either kind.
  EXPECT_EQ(::cfgetospeed(&after), speed_t{B19200});
  EXPECT_EQ(::cfgetispeed(&after), speed_t{B19200});
  EXPECT_EQ(after.c_cflag & CSIZE, tcflag_t{CS8});
  EXPECT_TRUE(after.c_cflag & CSTOPB);
  EXPECT_FALSE(after.c_cflag & PARENB);
  EXPECT_FALSE(after.c_cflag & CRTSCTS);
  EXPECT_FALSE(after.c_iflag & (IXON | IXOFF));
}

TEST(TComPortTest, OpeningAnOpenPortOrClosingAClosedOneDoesNothing) {
  sim::GaugeLine line;
  TComPort port;
  port.SetPort(line.path());
  port.SetConnected(false);
  EXPECT_FALSE(port.Connected());
  // Opening an open port or closing a closed one neither throws nor changes the state.
  port.SetConnected(true);
  port.SetConnected(true);
  EXPECT_TRUE(port.Connected());
  port.SetConnected(false);
  port.SetConnected(false);
  EXPECT_FALSE(port.Connected());
}

TEST(TComPortTest, ASecondOpenerFailsUntilTheFirstLetsGo) {
  sim::GaugeLine line;
  test::TempFolder folder;
  const QString link = folder.file(QStringLiteral("vcom0"));
  ASSERT_TRUE(QFile::link(line.path(), link));

  TComPort first;
  first.SetPort(line.path());
  first.SetConnected(true);
  // Opening the same line again fails both by its path and through a link to it. Each failure
  // throws an EComPort with a message and leaves the second port closed.
  for (const QString& name : {line.path(), link}) {
    TComPort second;
    second.SetPort(name);
    try {
      second.SetConnected(true);
      ADD_FAILURE() << "opened twice through " << name.toStdString();
    } catch (const EComPort& error) {
      EXPECT_FALSE(error.message().isEmpty());
    }
    EXPECT_FALSE(second.Connected());
  }
  // Once the first port closes, the line opens through the link.
  first.SetConnected(false);
  TComPort second;
  second.SetPort(link);
  second.SetConnected(true);
  EXPECT_TRUE(second.Connected());
}

TEST(TComPortTest, MissingDeviceRaisesWithTheSystemText) {
  TComPort port;
  port.SetPort(QStringLiteral("/dev/kvel-no-such-port"));
  try {
    port.SetConnected(true);
    ADD_FAILURE() << "opened a missing device";
  } catch (const EComPort& error) {
    // The message carries the system's error text.
    EXPECT_THAT(error.message().toStdString(), ::testing::HasSubstr("No such file"));
  }
  EXPECT_FALSE(port.Connected());
  std::uint8_t byte = 0;
  // Writing to a port that never opened throws as well.
  EXPECT_THROW(port.Write(&byte, 1), EComPort);
}

TEST(TComPortTest, EachBurstRaisesOneEventWithTheCountWaiting) {
  sim::GaugeLine line;
  TComPort port;
  port.SetPort(line.path());
  std::vector<int> counts;
  QByteArray received;
  // The handler reads exactly the count it is given; the bursts here are a few bytes, well under
  // its 64-byte buffer.
  port.SetOnRxChar([&](SerialLine& source, int count) {
    EXPECT_EQ(&source, &port);
    EXPECT_EQ(count, port.InputCount());
    counts.push_back(count);
    std::uint8_t buffer[64];
    const int read = source.Read(buffer, count);
    received.append(reinterpret_cast<const char*>(buffer), read);
  });
  port.SetConnected(true);

  line.write(QByteArray::fromHex("B50102"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 3; }, kWaitMs));
  line.write(QByteArray::fromHex("2F000234"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 7; }, kWaitMs));
  EXPECT_EQ(received, QByteArray::fromHex("B501022F000234"));
  // Two writes, a wait apart, give two events with counts 3 and 4, each equal to InputCount when
  // raised.
  EXPECT_THAT(counts, ElementsAre(3, 4));
}

TEST(TComPortTest, WritesReachTheLine) {
  sim::GaugeLine line;
  TComPort port;
  port.SetPort(line.path());
  port.SetConnected(true);
  const std::uint8_t frame[] = {0xB5, 0x01, 0x02, 0x2F, 0x00, 0x02, 0x34};
  // Write returns the number of bytes written, and all seven are read back from the line's own
  // descriptor.
  EXPECT_EQ(port.Write(frame, 7), 7);
  std::uint8_t buffer[16];
  EXPECT_EQ(::read(line.descriptor(), buffer, sizeof buffer), 7);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer), 7), QByteArray::fromHex("B501022F000234"));
}

TEST(TComPortTest, PortWhoseLineVanishesClosesAndOpensAgainWhenItIsBack) {
  test::TempFolder folder;
  const QString link = folder.file(QStringLiteral("vcom0"));
  auto line = std::make_unique<sim::GaugeLine>();
  ASSERT_TRUE(QFile::link(line->path(), link));
  TComPort port;
  port.SetPort(link);
  port.SetConnected(true);

  // Destroying only the line makes the port close itself, which is seen within the wait.
  line.reset();  // the adapter is unplugged
  EXPECT_TRUE(QTest::qWaitFor([&] { return !port.Connected(); }, kWaitMs));

  line = std::make_unique<sim::GaugeLine>();
  QFile::remove(link);
  ASSERT_TRUE(QFile::link(line->path(), link));
  // A new line behind the same link opens again, and a byte written reaches it.
  port.SetConnected(true);
  const std::uint8_t byte = 0xB5;
  EXPECT_EQ(port.Write(&byte, 1), 1);
  std::uint8_t echo = 0;
  EXPECT_EQ(::read(line->descriptor(), &echo, 1), 1);
}

// A registered path that fits a point is its own name, as always; a longer one goes by its
// key; one with neither, or with a name already taken, is left out with a log line.
TEST(EnumComPortsTest, SortsWithoutRegardToCaseAndNamesLongPathsByTheirKeys) {
  test::RecordingLog log;
  const QString twenty = QStringLiteral("/tmp/vcom-twenty-chr");
  ASSERT_EQ(twenty.size(), 20);
  const QString byId = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
  // Entries are key then path. Paths of up to 19 characters, counted as characters not bytes, are
  // listed under the path. The 20-character path is listed under its 19-character key. The
  // 20-character key is too long, and com2 clashes with the kernel's COM2, so both are left out.
  const QList<RegisteredPort> registered{{QStringLiteral("a"), QStringLiteral("com1")},
                                         {QStringLiteral("LINE1"), byId},
                                         {QStringLiteral("b"), QStringLiteral("/tmp/vcom-nineteen1")},
                                         {QStringLiteral("c"), QStringLiteral("/tmp/порт-девятнадц")},
                                         {QStringLiteral("key-of-twenty-chars"), twenty},
                                         {QStringLiteral("a-key-of-twenty-char"), twenty + u'x'},
                                         {QStringLiteral("com2"), byId + u'2'}};
  // Order ignores case: the two /tmp paths, com1, COM10, COM2, then the key and LINE1.
  const QList<SerialPortEntry> ports = EnumComPorts({QStringLiteral("COM2"), QStringLiteral("COM10")}, registered, log);
  EXPECT_THAT(portNames(ports), ElementsAre("/tmp/vcom-nineteen1", "/tmp/порт-девятнадц", "com1", "COM10", "COM2",
                                            "key-of-twenty-chars", "LINE1"));
  // Kernel names get their path under /dev.
  EXPECT_EQ(ports[4].path, QStringLiteral("/dev/COM2"));
  EXPECT_EQ(ports[5].path, twenty);
  EXPECT_EQ(ports[6].path, byId);
  ASSERT_EQ(log.lines.size(), 2);
  EXPECT_TRUE(log.lines[0].endsWith(twenty + u'x'));
  // Each entry left out gives one log line ending with its path.
  EXPECT_TRUE(log.lines[1].endsWith(byId + u'2'));
}

TEST(EnumComPortsTest, TableHoldsAtMost255Ports) {
  QStringList many;
  // Of 300 names only 255 are kept, and the first in order is ttyS0.
  for (int i = 0; i < 300; ++i) many.append(QStringLiteral("ttyS%1").arg(i));
  NullLogSink log;
  const QStringList names = portNames(EnumComPorts(many, {}, log));
  ASSERT_EQ(names.size(), 255);
  EXPECT_EQ(names.first(), "ttyS0");
}

TEST(EnumComPortsTest, KernelPortsAreListedUnderTheirNames) {
  NullLogSink log;
  // The overload without a name list reads the system's own ports; each must be a bare name of at
  // most 19 characters.
  for (const QString& name : portNames(EnumComPorts({}, log))) {
    EXPECT_FALSE(name.contains(QLatin1Char('/'))) << name.toStdString();
    EXPECT_LE(name.size(), 19);
  }
}

}  // namespace
}  // namespace kvel
