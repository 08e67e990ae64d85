/*
 * Emulates a clock chip whose registers are reached by writing a register number to one port and
 * moving the byte through the next. Write8 latches the number, and later data accesses use that
 * latch until another index write replaces it. Time registers are computed from the board clock on
 * each read, while the rest comes from bytes_, which is also what gets saved. Writes reach bytes_
 * through WriteRegister, which sets dirty_ when a byte changes.
 */
#include "board/devices/cmos_rtc.h"

#include <ctime>

namespace trevlo::board::devices {
namespace {

// Packs two decimal digits into nibbles, so 59 becomes 0x59. The value must be 0 to 99.
std::uint8_t ToBcd(int value) {
  return static_cast<std::uint8_t>(((value / 10) << 4) | (value % 10));
}

}  // namespace

CmosRtc::Contents CmosRtc::PowerOnContents() {
  Contents contents{};
  contents[kStatusA] = 0x26;
  contents[kStatusB] = 0x02;
  return contents;
}

CmosRtc::CmosRtc(platform::Clock& clock, description::CmosBank bank,
                 description::UpdateFlag updateFlag, const Contents& contents)
    : clock_(clock), updateFlag_(updateFlag), bytes_(contents) {
  if (bank == description::CmosBank::kPorts72)
    extendedPort_ = 0x72;
  if (bank == description::CmosBank::kPorts74)
    extendedPort_ = 0x74;
}

std::uint8_t CmosRtc::Read8(std::uint16_t port) {
  if (port == kDataPort)
    return ReadRegister(index_);
  if (extendedPort_ != 0 && port == extendedPort_ + 1)
    return ReadRegister(extendedIndex_);
  return 0xFF;  // the index ports are write-only
}

void CmosRtc::Write8(std::uint16_t port, std::uint8_t byte) {
  if (port == kIndexPort) {
    index_ = byte & 0x7F;
  } else if (port == kDataPort) {
    WriteRegister(index_, byte);
  } else if (extendedPort_ != 0 && port == extendedPort_) {
    // Forcing bit 7 keeps the extended index in the upper bank: writing 0x05 or 0x85 both select
    // register 0x85, so this pair never reaches the clock registers.
    extendedIndex_ = static_cast<std::uint8_t>(0x80 | (byte & 0x7F));
  } else if (extendedPort_ != 0 && port == extendedPort_ + 1) {
    WriteRegister(extendedIndex_, byte);
  }
}

std::uint8_t CmosRtc::ReadRegister(std::uint8_t reg) {
  switch (reg) {
    case 0x00:
    case 0x02:
    case 0x04:
    case 0x06:
    case 0x07:
    case 0x08:
    case 0x09:
      return TimeRegister(reg);
    case kStatusA: {
      // Counting reads instead of time keeps the flag deterministic: phases 0 to 13 read clear, 14
      // and 15 read set. A program polling for either edge therefore finishes within a bounded
      // number of reads.
      const unsigned phase = statusReads_++ % kUpdateCycle;
      const bool updating =
          updateFlag_ == description::UpdateFlag::kStuck || phase >= kUpdateCycle - 2;
      return static_cast<std::uint8_t>((bytes_[reg] & 0x7F) | (updating ? 0x80 : 0x00));
    }
    case 0x0C:
      return 0x00;
    case 0x0D:
      return 0x80;
    default:
      return bytes_[reg];
  }
}

void CmosRtc::WriteRegister(std::uint8_t reg, std::uint8_t value) {
  if (reg == 0x0C || reg == 0x0D)
    return;  // read-only status
  // Bit 7 is computed on reads, so the stored one is kept and a program cannot change it.
  if (reg == kStatusA)
    value = static_cast<std::uint8_t>((bytes_[reg] & 0x80) | (value & 0x7F));
  // Rewriting the same value leaves dirty_ alone, so it does not cause a save.
  if (bytes_[reg] != value) {
    bytes_[reg] = value;
    dirty_ = true;
  }
}

// Values follow the format bits in register 0x0B at the time of the read, so changing the mode
// takes effect at once.
std::uint8_t CmosRtc::TimeRegister(std::uint8_t reg) {
  const std::tm t = clock_.LocalTime(clock_.Now());
  const bool binary = (bytes_[kStatusB] & 0x04) != 0;
  const bool hours24 = (bytes_[kStatusB] & 0x02) != 0;
  const auto encode = [binary](int value) {
    return binary ? static_cast<std::uint8_t>(value) : ToBcd(value);
  };
  switch (reg) {
    case 0x00:
      // tm_sec can be 60 in a leap second, which the register range does not include.
      return encode(t.tm_sec > 59 ? 59 : t.tm_sec);
    case 0x02:
      return encode(t.tm_min);
    case 0x04: {
      if (hours24)
        return encode(t.tm_hour);
      const int hour = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
      // Bit 7 marks PM and is added after encoding. In BCD, 15:00 gives 0x03 | 0x80 = 0x83, and
      // midnight gives 0x12.
      return static_cast<std::uint8_t>(encode(hour) | (t.tm_hour >= 12 ? 0x80 : 0x00));
    }
    case 0x06:
      // tm_wday counts from Sunday as 0, the register from Sunday as 1.
      return encode(t.tm_wday + 1);
    case 0x07:
      return encode(t.tm_mday);
    case 0x08:
      return encode(t.tm_mon + 1);
    default:
      // tm_year counts from 1900, so 2025 is 125 and gives 25.
      return encode(t.tm_year % 100);
  }
}

}  // namespace trevlo::board::devices
