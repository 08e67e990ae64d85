// HardwareAccess: members only the toolkit modules use — port blocks, index/data port pairs,
// the AMD northbridge's indirect registers, the refresh toggle and the keystroke push.
#include <algorithm>

#include "hw/hardware_access.h"
#include "hw/poll_limits.h"

namespace trevlo::hw {

namespace {

// The indirect register pair is reached through the first node's northbridge; those of further
// processors sit at higher device numbers and are not touched.
constexpr Bus kAmdNbBus{0};
constexpr Device kAmdNbDevice{0x18};
constexpr Function kAmdNbIndirectFunction{2};
// Both flags live in the index register: the hardware sets bit 31 when an access has finished, and
// software sets bit 30 to ask for a write instead of a read.
constexpr std::uint32_t kAmdIndirectDone = 0x80000000;
constexpr std::uint32_t kAmdIndirectWriteRequest = 0x40000000;

constexpr std::uint16_t kSystemControlPort = 0x61;
constexpr std::uint8_t kRefreshToggle = 0x10;

// An index/data pair addresses 256 registers.
constexpr std::uint16_t kIndexCount = 256;

bool Listed(std::span<const std::uint16_t> list, std::uint16_t number) {
  return std::find(list.begin(), list.end(), number) != list.end();
}

}  // namespace

void HardwareAccess::InBlock(std::uint16_t port, std::span<std::uint8_t> destination) {
  InBlockSkipping(port, destination, {});
}

// Port and destination advance together, skipped or not, so byte i belongs to port + i. A skipped
// port is not read at all, since a read can itself change a device's state. From port 0x60 with
// four bytes and 0x62 skipped, destination[2] is 0 and the rest come from 0x60, 0x61 and 0x63.
void HardwareAccess::InBlockSkipping(std::uint16_t port, std::span<std::uint8_t> destination,
                                     std::span<const std::uint16_t> skipped) {
  for (std::uint8_t& byte : destination) {
    byte = Listed(skipped, port) ? 0 : InByte(port);
    ++port;
  }
}

void HardwareAccess::OutBlock(std::uint16_t port, std::span<const std::uint8_t> source) {
  OutBlockSkipping(port, source, {});
}

// A skipped port still uses up its source byte, so a block saved by InBlockSkipping lines up when
// written back with the same list.
void HardwareAccess::OutBlockSkipping(std::uint16_t port, std::span<const std::uint8_t> source,
                                      std::span<const std::uint16_t> skipped) {
  for (const std::uint8_t byte : source) {
    if (!Listed(skipped, port))
      OutByte(port, byte);
    ++port;
  }
}

// The data port shows whichever register was selected last, so nothing else may use the pair
// between the two accesses.
std::uint8_t HardwareAccess::IndexedRead(std::uint16_t indexPort, std::uint16_t dataPort,
                                         std::uint8_t index) {
  OutByte(indexPort, index);
  return InByte(dataPort);
}

// Reads the high byte first, so the low index stays selected afterwards. With 0x34 at index and
// 0x12 at index + 1 the result is 0x1234; index 0xFF wraps to 0 for the high byte.
std::uint16_t HardwareAccess::IndexedReadWord(std::uint16_t indexPort, std::uint16_t dataPort,
                                              std::uint8_t index) {
  const std::uint8_t high = IndexedRead(indexPort, dataPort, static_cast<std::uint8_t>(index + 1));
  const std::uint8_t low = IndexedRead(indexPort, dataPort, index);
  return static_cast<std::uint16_t>((high << 8) | low);
}

std::uint32_t HardwareAccess::IndexedReadDword(std::uint16_t indexPort, std::uint16_t dataPort,
                                               std::uint8_t index) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | IndexedRead(indexPort, dataPort, static_cast<std::uint8_t>(index + i));
  }
  return value;
}

void HardwareAccess::IndexedWrite(std::uint16_t indexPort, std::uint16_t dataPort,
                                  std::uint8_t index, std::uint8_t value) {
  OutByte(indexPort, index);
  OutByte(dataPort, value);
}

// The low byte goes first, the reverse of the read order.
void HardwareAccess::IndexedWriteWord(std::uint16_t indexPort, std::uint16_t dataPort,
                                      std::uint8_t index, std::uint16_t value) {
  IndexedWrite(indexPort, dataPort, index, static_cast<std::uint8_t>(value));
  IndexedWrite(indexPort, dataPort, static_cast<std::uint8_t>(index + 1),
               static_cast<std::uint8_t>(value >> 8));
}

void HardwareAccess::IndexedWriteDword(std::uint16_t indexPort, std::uint16_t dataPort,
                                       std::uint8_t index, std::uint32_t value) {
  for (unsigned i = 0; i < 4; ++i) {
    IndexedWrite(indexPort, dataPort, static_cast<std::uint8_t>(index + i),
                 static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

// Reads from first up to but not including end, stopping early when destination is full, and
// returns the first index not handled. With first 0x10, end 0x20 and eight bytes of room it
// returns 0x18, which continues the range as the next first. Bytes of destination past the stop
// keep their old content.
std::uint16_t HardwareAccess::IndexedReadRange(std::uint16_t indexPort, std::uint16_t dataPort,
                                               std::uint16_t first, std::uint16_t end,
                                               std::span<std::uint8_t> destination,
                                               std::span<const std::uint16_t> skipped) {
  // An index beyond 255 would wrap around on the 8-bit index port.
  end = std::min(end, kIndexCount);
  // Only the low byte of first counts, so a returned 256 passed back in would start again at 0;
  // compare the result with end before continuing.
  std::uint16_t index = first & 0xFF;
  for (std::uint8_t& byte : destination) {
    if (index >= end)
      break;
    byte = Listed(skipped, index)
               ? 0
               : IndexedRead(indexPort, dataPort, static_cast<std::uint8_t>(index));
    ++index;
  }
  return index;
}

std::uint16_t HardwareAccess::IndexedReadRange(std::uint16_t indexPort, std::uint16_t dataPort,
                                               std::uint16_t first, std::uint16_t end,
                                               std::span<std::uint8_t> destination) {
  return IndexedReadRange(indexPort, dataPort, first, end, destination, {});
}

std::uint16_t HardwareAccess::IndexedReadRange(std::uint16_t indexPort, std::uint16_t dataPort,
                                               std::span<std::uint8_t, 256> destination) {
  return IndexedReadRange(indexPort, dataPort, 0, kIndexCount, destination, {});
}

std::uint16_t HardwareAccess::IndexedReadRange(std::uint16_t indexPort, std::uint16_t dataPort,
                                               std::span<std::uint8_t, 256> destination,
                                               std::span<const std::uint16_t> skipped) {
  return IndexedReadRange(indexPort, dataPort, 0, kIndexCount, destination, skipped);
}

// Mirrors the read range: the source byte for a skipped index is consumed but not written, and the
// result is the index after the last one handled.
std::uint16_t HardwareAccess::IndexedWriteRange(std::uint16_t indexPort, std::uint16_t dataPort,
                                                std::uint16_t first, std::uint16_t end,
                                                std::span<const std::uint8_t> source,
                                                std::span<const std::uint16_t> skipped) {
  end = std::min(end, kIndexCount);
  std::uint16_t index = first & 0xFF;
  for (const std::uint8_t byte : source) {
    if (index >= end)
      break;
    if (!Listed(skipped, index)) {
      IndexedWrite(indexPort, dataPort, static_cast<std::uint8_t>(index), byte);
    }
    ++index;
  }
  return index;
}

std::uint16_t HardwareAccess::IndexedWriteRange(std::uint16_t indexPort, std::uint16_t dataPort,
                                                std::uint16_t first, std::uint16_t end,
                                                std::span<const std::uint8_t> source) {
  return IndexedWriteRange(indexPort, dataPort, first, end, source, {});
}

std::uint16_t HardwareAccess::IndexedWriteRange(std::uint16_t indexPort, std::uint16_t dataPort,
                                                std::span<const std::uint8_t, 256> source) {
  return IndexedWriteRange(indexPort, dataPort, 0, kIndexCount, source, {});
}

std::uint16_t HardwareAccess::IndexedWriteRange(std::uint16_t indexPort, std::uint16_t dataPort,
                                                std::span<const std::uint8_t, 256> source,
                                                std::span<const std::uint16_t> skipped) {
  return IndexedWriteRange(indexPort, dataPort, 0, kIndexCount, source, skipped);
}

bool HardwareAccess::WaitAmdIndirectDone(std::uint16_t reg) {
  for (std::uint32_t polls = 0; polls < kAmdIndirectPolls; ++polls) {
    if ((PciReadDword(kAmdNbBus, kAmdNbDevice, kAmdNbIndirectFunction, reg) & kAmdIndirectDone) !=
        0) {
      return true;
    }
  }
  return false;
}

// Writing index with bit 30 clear starts the read, and the result is taken from reg + 4 once bit
// 31 is set. index goes out unchanged, so the caller must leave bit 30 clear. On a timeout value
// becomes all ones, which a register could also hold, so go by the return value.
bool HardwareAccess::AmdIndirectRead(std::uint16_t reg, std::uint32_t index, std::uint32_t& value) {
  PciWriteDword(kAmdNbBus, kAmdNbDevice, kAmdNbIndirectFunction, reg, index);
  if (!WaitAmdIndirectDone(reg)) {
    value = 0xFFFFFFFF;
    return false;
  }
  value = PciReadDword(kAmdNbBus, kAmdNbDevice, kAmdNbIndirectFunction,
                       static_cast<std::uint16_t>(reg + 4));
  return true;
}

bool HardwareAccess::AmdIndirectWrite(std::uint16_t reg, std::uint32_t index, std::uint32_t data) {
  // The data must be in place first, because the index write is what starts the transfer.
  PciWriteDword(kAmdNbBus, kAmdNbDevice, kAmdNbIndirectFunction,
                static_cast<std::uint16_t>(reg + 4), data);
  PciWriteDword(kAmdNbBus, kAmdNbDevice, kAmdNbIndirectFunction, reg,
                index | kAmdIndirectWriteRequest);
  return WaitAmdIndirectDone(reg);
}

// Uses the refresh bit as a clock: at about 15 microseconds a toggle, a count of 66 waits about 1
// ms. The wait starts somewhere within a period, so the first toggle can come early. A count of 0
// succeeds after a single port read.
bool HardwareAccess::WaitRefreshToggles(std::uint32_t count) {
  std::uint8_t last = InByte(kSystemControlPort) & kRefreshToggle;
  for (std::uint32_t toggle = 0; toggle < count; ++toggle) {
    std::uint32_t polls = 0;
    while ((InByte(kSystemControlPort) & kRefreshToggle) == last) {
      // polls starts anew for each toggle, so the limit bounds one toggle, not the whole wait.
      if (++polls == kRefreshTogglePolls)
        return false;
    }
    last ^= kRefreshToggle;
  }
  return true;
}

bool HardwareAccess::PushKeystroke(std::uint16_t keystroke) {
  return bios.PushKeystroke(keystroke);
}

}  // namespace trevlo::hw
