#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "board_fixture.h"

namespace trevlo::board {
namespace {

using testing::MakeBoard;

// Records every access it is given, as "r8 0x0300" or "w32 0x0300=0x12345678", and reads
// the low byte of the port number (or, for a wider access, the port's bytes in turn).
struct Recorder : devices::IoDevice {
  std::uint32_t Read(std::uint16_t port, unsigned width) override {
    Note("r", width, port, "");
    std::uint32_t value = 0;
    for (unsigned i = 0; i < width / 8; ++i)
      value |= std::uint32_t{static_cast<std::uint8_t>(port + i)} << (8 * i);
    return value;
  }
  void Write(std::uint16_t port, unsigned width, std::uint32_t value) override {
    char text[16];
    std::snprintf(text, sizeof text, "=0x%X", value);
    Note("w", width, port, text);
  }
  void Note(const char* dir, unsigned width, std::uint16_t port, const char* tail) {
    char text[48];
    std::snprintf(text, sizeof text, "%s%u 0x%04X%s", dir, width, port, tail);
    seen.emplace_back(text);
  }
  std::vector<std::string> seen;
};

// A bare board whose ports 0x300-0x301 are a byte-wide recorder's and 0x310-0x313 a whole one's.
struct RecordedBus {
  RecordedBus() {
    devices::IoBus& bus = board->machine().io;
    bus.Attach(0x300, 2, bytes);
    bus.Attach(0x310, 4, whole, false);
  }

  std::unique_ptr<instance::VirtualBoard> board = MakeBoard("");
  Recorder bytes, whole;
  platform::Ports& ports = board->ports();
};

// What the program's IN and OUT reach: the owner of each port, whole or byte by byte as it was
// attached, all ones where no device answers. Ports 0x300-0x301 are a byte-wide device's,
// 0x310-0x313 a whole one's; 0x302 onwards and 0x314 onwards belong to no one.
TEST(PortBusTest, EachAccessReachesItsOwnersAsAttached) {
  struct Case {
    const char* what;
    std::uint16_t port;
    unsigned width;
    std::uint32_t expected;
    std::vector<std::string> bytes;  // what the byte-wide device saw
    std::vector<std::string> whole;  // what the whole device saw
  };
  const Case cases[] = {
      {"byte of a byte-wide device", 0x300, 8, 0x00, {"r8 0x0300"}, {}},
      {"word split into its two ports", 0x300, 16, 0x0100, {"r8 0x0300", "r8 0x0301"}, {}},
      {"dword half on no device", 0x300, 32, 0xFFFF0100, {"r8 0x0300", "r8 0x0301"}, {}},
      {"dword wrapping the port space", 0xFFFE, 32, 0xFFFFFFFF, {}, {}},
      {"byte of a whole device", 0x311, 8, 0x11, {}, {"r8 0x0311"}},
      {"word of a whole device", 0x312, 16, 0x1312, {}, {"r16 0x0312"}},
      {"dword of a whole device", 0x310, 32, 0x13121110, {}, {"r32 0x0310"}},
      {"byte on no device", 0x302, 8, 0xFF, {}, {}},
      {"word on no device", 0x314, 16, 0xFFFF, {}, {}},
      {"dword on no device", 0x314, 32, 0xFFFFFFFF, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordedBus bus;
    const std::uint32_t value = c.width == 8    ? bus.ports.In8(c.port)
                                : c.width == 16 ? bus.ports.In16(c.port)
                                                : bus.ports.In32(c.port);
    EXPECT_EQ(value, c.expected);
    EXPECT_EQ(bus.bytes.seen, c.bytes);
    EXPECT_EQ(bus.whole.seen, c.whole);
  }
}

TEST(PortBusTest, WritesReachTheOwnersAsAttachedAndNoDeviceTakesNothing) {
  RecordedBus bus;
  bus.ports.Out8(0x301, 0xA5);
  bus.ports.Out32(0x300, 0x12345678);  // 0x302 and 0x303 are no one's
  bus.ports.Out16(0x312, 0xBEEF);
  bus.ports.Out8(0x310, 0x42);
  bus.ports.Out32(0x320, 0xFFFFFFFF);
  EXPECT_EQ(bus.bytes.seen,
            (std::vector<std::string>{"w8 0x0301=0xA5", "w8 0x0300=0x78", "w8 0x0301=0x56"}));
  EXPECT_EQ(bus.whole.seen, (std::vector<std::string>{"w16 0x0312=0xBEEF", "w8 0x0310=0x42"}));
}

// Ports given back answer as no device's again, and may be taken by another device; a port
// is never decoded by two.
TEST(PortBusTest, DetachedPortsAreNoOnesUntilTakenAgain) {
  auto board = MakeBoard("");
  Recorder first, second;
  devices::IoBus& bus = board->machine().io;
  platform::Ports& ports = board->ports();
  bus.Attach(0x300, 4, first);
  EXPECT_THROW(bus.Attach(0x303, 1, second), BoardFault);
  EXPECT_TRUE(bus.Claimed(0x303));
  bus.Detach(0x302, 2);
  EXPECT_TRUE(bus.Claimed(0x301));
  EXPECT_FALSE(bus.Claimed(0x302));
  EXPECT_EQ(ports.In16(0x302), 0xFFFF);
  ports.Out8(0x303, 0x01);
  EXPECT_TRUE(first.seen.empty());
  bus.Attach(0x302, 1, second);
  EXPECT_EQ(ports.In8(0x302), 0x02);
  EXPECT_EQ(second.seen, (std::vector<std::string>{"r8 0x0302"}));
  bus.Detach(0x300, 4);
  EXPECT_FALSE(bus.Claimed(0x300));
  EXPECT_EQ(ports.In32(0x300), 0xFFFFFFFF);
  EXPECT_TRUE(first.seen.empty());
}

}  // namespace
}  // namespace trevlo::board
