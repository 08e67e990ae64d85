// HardwareAccess: PCI configuration space through the memory-mapped window, and the
// discovery of the window's base.
#include "hw/hardware_access.h"

#include "formats/pci_config_header.h"

namespace trevlo::hw {

namespace {

using Header = formats::PciConfigHeader;

// Doubles as the "nothing found yet" marker in DiscoverEcamBase, because an absent function reads
// all ones.
constexpr std::uint32_t kAbsentDword = 0xFFFFFFFF;
// Window bases tried by discovery, from the top down; the lowest one is never tried.
constexpr std::uint32_t kHighestCandidate = 0xFE000000;
// 32 MiB, the window space of 32 buses at 1 MiB each. The distance from the highest candidate to
// the floor is exactly 39 steps, so the loop lands on the floor and stops there.
constexpr std::uint32_t kCandidateStep = 0x02000000;
constexpr std::uint32_t kCandidateFloor = 0xB0000000;

// Clears one byte of the dword and puts value in its place: 0x11223344 with lane 2 and value 0xAB
// shifts by 16 and gives 0x11AB3344. The lane must be 0..3; a larger one would shift by 32 bits or
// more, which is undefined.
std::uint32_t ReplaceLane(std::uint32_t dword, std::uint8_t lane, std::uint8_t value) {
  const unsigned shift = 8u * lane;
  return (dword & ~(0xFFu << shift)) | (static_cast<std::uint32_t>(value) << shift);
}

// Splits lanes the way EcamReadWord does, so a word is written to the half it is read from.
// 0x11223344 with value 0xABCD becomes 0x1122ABCD at lane 0 and 0xABCD3344 at lane 2.
std::uint32_t ReplaceHalf(std::uint32_t dword, std::uint8_t lane, std::uint16_t value) {
  if (lane == 0)
    return (dword & 0xFFFF0000u) | value;
  return (dword & 0x0000FFFFu) | (static_cast<std::uint32_t>(value) << 16);
}

}  // namespace

// With base 0xE0000000, bus 1, device 2, function 3 and register 0x106 the address is 0xE0113104
// and the lane 2. The parts are added unmasked, so device 32 would land on the next bus; register
// bits above 11 are dropped.
bool HardwareAccess::EcamLocate(Bus bus, Device device, Function function, std::uint16_t reg) {
  // Tests ecamBase and not ecamFound, because discovery probes through this method before a match
  // is confirmed.
  if (ecamBase == kNoEcamBase)
    return false;
  ecamAddress = ecamBase + (static_cast<std::uint32_t>(bus.value) << 20) +
                (static_cast<std::uint32_t>(device.value) << 15) +
                (static_cast<std::uint32_t>(function.value) << 12) + (reg & 0xFFCu);
  ecamLane = static_cast<std::uint8_t>(reg & 3);
  return true;
}

std::uint8_t HardwareAccess::EcamReadByte(Bus bus, Device device, Function function,
                                          std::uint16_t reg) {
  if (!EcamLocate(bus, device, function, reg))
    return 0xFF;
  // Register 0x0E has lane 2, so the dword at 0x0C is shifted right by 16 and the cast keeps the
  // lowest byte.
  return static_cast<std::uint8_t>(MemReadDword(ecamAddress) >> (8u * ecamLane));
}

std::uint16_t HardwareAccess::EcamReadWord(Bus bus, Device device, Function function,
                                           std::uint16_t reg) {
  if (!EcamLocate(bus, device, function, reg))
    return 0xFFFF;
  const std::uint32_t dword = MemReadDword(ecamAddress);
  return static_cast<std::uint16_t>(ecamLane == 0 ? dword : dword >> 16);
}

std::uint32_t HardwareAccess::EcamReadDword(Bus bus, Device device, Function function,
                                            std::uint16_t reg) {
  if (!EcamLocate(bus, device, function, reg))
    return kAbsentDword;
  return MemReadDword(ecamAddress);
}

bool HardwareAccess::EcamWriteByte(Bus bus, Device device, Function function, std::uint16_t reg,
                                   std::uint8_t value) {
  if (!EcamLocate(bus, device, function, reg))
    return false;
  // The other three bytes go back as they were just read, so the device sees a write of the whole
  // dword.
  return MemWriteDword(ecamAddress, ReplaceLane(MemReadDword(ecamAddress), ecamLane, value));
}

bool HardwareAccess::EcamWriteWord(Bus bus, Device device, Function function, std::uint16_t reg,
                                   std::uint16_t value) {
  if (!EcamLocate(bus, device, function, reg))
    return false;
  return MemWriteDword(ecamAddress, ReplaceHalf(MemReadDword(ecamAddress), ecamLane, value));
}

bool HardwareAccess::EcamWriteDword(Bus bus, Device device, Function function, std::uint16_t reg,
                                    std::uint32_t value) {
  if (!EcamLocate(bus, device, function, reg))
    return false;
  // The lane is not used here: register 0x12 writes the dword at 0x10.
  return MemWriteDword(ecamAddress, value);
}

bool HardwareAccess::EcamReadConfig256(Bus bus, Device device, Function function,
                                       std::span<std::uint32_t, 64> destination) {
  for (std::size_t i = 0; i < destination.size(); ++i) {
    destination[i] = EcamReadDword(bus, device, function, static_cast<std::uint16_t>(i * 4));
  }
  // The result does not tell whether a window exists; a caller learns that from ecamFound.
  return true;
}

bool HardwareAccess::EcamReadConfig4K(Bus bus, Device device, Function function,
                                      std::span<std::uint32_t, 1024> destination) {
  for (std::size_t i = 0; i < destination.size(); ++i) {
    destination[i] = EcamReadDword(bus, device, function, static_cast<std::uint16_t>(i * 4));
  }
  return true;
}

// MemWriteDword always returns true, so the one cause of refusal is a missing window, and that
// shows at register 0x00 before anything is written.
bool HardwareAccess::EcamWriteConfig4K(Bus bus, Device device, Function function,
                                       std::span<const std::uint32_t, 1024> source) {
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (!EcamWriteDword(bus, device, function, static_cast<std::uint16_t>(i * 4), source[i])) {
      return false;
    }
  }
  return true;
}

// The range tests come first so that the unsigned subtraction cannot wrap. 0xE0000000 lies 15
// whole steps below the top and passes; 0xE1000000 leaves a remainder and fails.
bool HardwareAccess::EcamCandidate(std::uint32_t base) {
  return base > kCandidateFloor && base <= kHighestCandidate &&
         (kHighestCandidate - base) % kCandidateStep == 0;
}

// Uses the port path as the reference and looks for a base where the window agrees with it. The
// earlier result is cleared first, so a repeated run that finds nothing leaves no old base behind.
void HardwareAccess::DiscoverEcamBase() {
  ecamFound = false;
  ecamBase = kNoEcamBase;

  // The first present function 0 and its two registers, through the ports.
  Bus bus;
  Device device;
  std::uint32_t id = kAbsentDword;
  // The counter is wider than a bus number because an 8-bit one could never reach 256. The test of
  // id ends the outer loop after the inner break.
  for (unsigned b = 0; b < 256 && id == kAbsentDword; ++b) {
    for (std::uint8_t d = 0; d < 32; ++d) {
      id = PciReadDword(Bus{static_cast<std::uint8_t>(b)}, Device{d}, Function{0},
                        Header::kVendorId);
      if (id != kAbsentDword) {
        bus = Bus{static_cast<std::uint8_t>(b)};
        device = Device{d};
        break;
      }
    }
  }
  // Without a function to compare against, no candidate address is read.
  if (id == kAbsentDword)
    return;
  // A second register makes it less likely that unrelated memory holding the same id is taken for
  // the window.
  const std::uint32_t classDword = PciReadDword(bus, device, Function{0}, Header::kRevisionId);

  for (std::uint32_t candidate = kHighestCandidate; candidate > kCandidateFloor;
       candidate -= kCandidateStep) {
    // Must be set before the reads below, since EcamLocate builds their addresses from it.
    ecamBase = candidate;
    // id is not all ones at this point, so an address that reads as all ones cannot match.
    if (EcamReadDword(bus, device, Function{0}, Header::kVendorId) == id &&
        EcamReadDword(bus, device, Function{0}, Header::kRevisionId) == classDword) {
      ecamFound = true;
      return;
    }
  }
  // The last failed candidate is still stored; left there, EcamLocate would accept it and later
  // accesses would go to that memory.
  ecamBase = kNoEcamBase;
}

}  // namespace trevlo::hw
