#include "hw/cmos_access.h"

#include <bit>

#include "hw/poll_limits.h"

namespace trevlo::hw {

namespace {

constexpr std::uint8_t kUpdateInProgressFlag = 0x80;
constexpr std::uint8_t kFirstBankRegister = 0x80;
constexpr std::uint8_t kChecksum1High = 0x2E;
constexpr std::uint8_t kChecksum2High = 0x3E;
constexpr std::uint8_t kFirstCoveredRegister = 0x10;

struct PortPair {
  std::uint16_t index;
  std::uint16_t data;
};

constexpr PortPair kBankPorts[] = {
    {CmosAccess::kStandardIndexPort, CmosAccess::kStandardDataPort}, {0x72, 0x73}, {0x74, 0x75}};

// A field is the bits of its mask, which need not be contiguous: the field's value packs
// them together in their order, the mask's lowest bit becoming bit 0.
std::uint8_t ExtractField(std::uint8_t byteIn, std::uint8_t maskIn) {
  const unsigned byte = byteIn, mask = maskIn;
  std::uint8_t value = 0;
  unsigned out = 0;
  for (unsigned bit = 0; bit < 8; ++bit) {
    if ((unsigned{mask} >> bit) & 1u) {
      value = static_cast<std::uint8_t>(value | (((unsigned{byte} >> bit) & 1u) << out));
      ++out;
    }
  }
  return value;
}

// The reverse: spreads value's low bits over the mask's bits, lowest first.
std::uint8_t DepositField(std::uint8_t valueIn, std::uint8_t maskIn) {
  const unsigned value = valueIn, mask = maskIn;
  std::uint8_t byte = 0;
  unsigned in = 0;
  for (unsigned bit = 0; bit < 8; ++bit) {
    if ((unsigned{mask} >> bit) & 1u) {
      byte = static_cast<std::uint8_t>(byte | (((unsigned{value} >> in) & 1u) << bit));
      ++in;
    }
  }
  return byte;
}

// The first checksum covers the RAM registers 0x10-0x2D; the clock and status registers
// below are not part of it (their contents change by themselves). The second covers 0x2E
// upward, apart from its own two bytes.
enum class Cover { kNone, kFirst, kSecond };

Cover CoveringChecksum(std::uint8_t reg) {
  if (reg < kFirstCoveredRegister)
    return Cover::kNone;
  if (reg < kChecksum1High)
    return Cover::kFirst;
  if (reg == kChecksum2High || reg == kChecksum2High + 1)
    return Cover::kNone;
  return Cover::kSecond;
}

}  // namespace

bool CmosAccess::HasChecksum(std::uint8_t reg) {
  return CoveringChecksum(reg) != Cover::kNone;
}

CmosAccess::CmosAccess(HardwareAccess& access) : hardware(access) {
  bool timedOut = false;
  if (ProbeBank(kBankPorts[kBank72].index, kBankPorts[kBank72].data, timedOut)) {
    bank = kBank72;
  } else if (ProbeBank(kBankPorts[kBank74].index, kBankPorts[kBank74].data, timedOut)) {
    bank = kBank74;
  }
  detectionTimedOut = bank == kNoBank && timedOut;
}

// A pair answers when the probe value reads back. The probe register gets its old value
// back whatever happened after it was read; if the flag wait fails for that restore, the
// value is written without waiting rather than leaving the probe value behind. timedOut is
// set when a wait on the update flag gave up, so that the pair's answer is unknown.
bool CmosAccess::ProbeBank(std::uint16_t indexPort, std::uint16_t dataPort, bool& timedOut) {
  std::uint8_t saved = 0;
  if (!ReadStable(indexPort, dataPort, kProbeRegister, saved)) {
    timedOut = true;
    return false;
  }
  std::uint8_t probe = 0;
  const bool probed = WriteStable(indexPort, dataPort, kProbeRegister, kProbeValue) &&
                      ReadStable(indexPort, dataPort, kProbeRegister, probe);
  if (!probed)
    timedOut = true;
  if (!WriteStable(indexPort, dataPort, kProbeRegister, saved)) {
    hardware.IndexedWrite(indexPort, dataPort, kProbeRegister, saved);
  }
  return probed && probe == kProbeValue;
}

bool CmosAccess::HasBank() const {
  return bank == kBank72 || bank == kBank74;
}

std::uint8_t CmosAccess::Read(std::uint8_t reg) {
  const PortPair ports =
      reg >= kFirstBankRegister && HasBank() ? kBankPorts[bank] : kBankPorts[kNoBank];
  return hardware.IndexedRead(ports.index, ports.data, reg);
}

bool CmosAccess::Write(std::uint8_t reg, std::uint8_t value) {
  const bool bankRegister = reg >= kFirstBankRegister;
  if (bankRegister && !HasBank())
    return false;
  const PortPair ports = bankRegister ? kBankPorts[bank] : kBankPorts[kNoBank];
  hardware.IndexedWrite(ports.index, ports.data, reg, value);
  return true;
}

std::uint16_t CmosAccess::ReadChecksumAt(std::uint8_t high) {
  const std::uint8_t highByte = hardware.IndexedRead(kStandardIndexPort, kStandardDataPort, high);
  const std::uint8_t lowByte = hardware.IndexedRead(kStandardIndexPort, kStandardDataPort,
                                                    static_cast<std::uint8_t>(high + 1));
  return static_cast<std::uint16_t>((highByte << 8) | lowByte);
}

void CmosAccess::WriteChecksumAt(std::uint8_t high, std::uint16_t value) {
  hardware.IndexedWrite(kStandardIndexPort, kStandardDataPort, high,
                        static_cast<std::uint8_t>(value >> 8));
  hardware.IndexedWrite(kStandardIndexPort, kStandardDataPort, static_cast<std::uint8_t>(high + 1),
                        static_cast<std::uint8_t>(value));
}

std::uint16_t CmosAccess::ReadChecksum() {
  return ReadChecksumAt(kChecksum1High);
}

void CmosAccess::WriteChecksum(std::uint16_t value) {
  WriteChecksumAt(kChecksum1High, value);
}

std::uint16_t CmosAccess::ReadChecksum2() {
  return ReadChecksumAt(kChecksum2High);
}

void CmosAccess::WriteChecksum2(std::uint16_t value) {
  WriteChecksumAt(kChecksum2High, value);
}

bool CmosAccess::WriteWithChecksum(std::uint8_t reg, std::uint8_t value) {
  const std::uint8_t old = Read(reg);
  if (!Write(reg, value))
    return false;
  switch (CoveringChecksum(reg)) {
    case Cover::kFirst:
      WriteChecksum(static_cast<std::uint16_t>(ReadChecksum() - old + value));
      break;
    case Cover::kSecond:
      WriteChecksum2(static_cast<std::uint16_t>(ReadChecksum2() - old + value));
      break;
    case Cover::kNone:
      break;
  }
  return true;
}

std::uint8_t CmosAccess::ReadField(std::uint8_t reg, std::uint8_t mask) {
  return ExtractField(Read(reg), mask);
}

bool CmosAccess::WriteField(std::uint8_t reg, std::uint8_t mask, std::uint8_t value) {
  const unsigned width = static_cast<unsigned>(std::popcount(mask));
  if (value >> width != 0)
    return false;
  const std::uint8_t old = Read(reg);
  return WriteWithChecksum(reg,
                           static_cast<std::uint8_t>((old & ~mask) | DepositField(value, mask)));
}

bool CmosAccess::UpdateInProgress() {
  return (hardware.IndexedRead(kStandardIndexPort, kStandardDataPort, kStatusA) &
          kUpdateInProgressFlag) != 0;
}

// Reads the flag until it is clear, spending from the operation's budget of flag reads.
bool CmosAccess::WaitUpdateClear(std::uint32_t& polls) {
  while (polls != 0) {
    --polls;
    if (!UpdateInProgress())
      return true;
  }
  return false;
}

bool CmosAccess::ReadStable(std::uint16_t indexPort, std::uint16_t dataPort, std::uint8_t reg,
                            std::uint8_t& value) {
  std::uint32_t polls = kCmosUpdatePolls;
  while (WaitUpdateClear(polls)) {
    const std::uint8_t read = hardware.IndexedRead(indexPort, dataPort, reg);
    if (polls == 0)
      return false;
    --polls;
    if (!UpdateInProgress()) {
      value = read;
      return true;
    }
  }
  return false;
}

bool CmosAccess::ReadStable(std::uint8_t reg, std::uint8_t& value) {
  return ReadStable(kStandardIndexPort, kStandardDataPort, reg, value);
}

bool CmosAccess::WriteStable(std::uint16_t indexPort, std::uint16_t dataPort, std::uint8_t reg,
                             std::uint8_t value) {
  std::uint32_t polls = kCmosUpdatePolls;
  while (WaitUpdateClear(polls)) {
    hardware.IndexedWrite(indexPort, dataPort, reg, value);
    if (polls == 0)
      return false;
    --polls;
    if (!UpdateInProgress())
      return true;
  }
  return false;
}

bool CmosAccess::WriteStable(std::uint8_t reg, std::uint8_t value) {
  return WriteStable(kStandardIndexPort, kStandardDataPort, reg, value);
}

}  // namespace trevlo::hw
