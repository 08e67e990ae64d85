/*
 * Answers CPUID from a list of leaves taken from the board description. The constructor copies the
 * list and adds the two leaves that report the highest leaf numbers where the description leaves
 * them out, so Query needs no special cases. Query then looks up EAX and ECX through Find and
 * overwrites all four registers.
 */
#include "board/devices/cpuid_table.h"

#include <algorithm>

namespace trevlo::board::devices {
namespace {

// Packs up to four characters with the first in the low byte, so "ABCD" gives 0x44434241. Text
// that ends early leaves the remaining bytes zero.
std::uint32_t TextWord(const std::string& text, std::size_t offset) {
  std::uint32_t word = 0;
  for (std::size_t i = 0; i < 4 && offset + i < text.size(); ++i) {
    word |= static_cast<std::uint32_t>(static_cast<unsigned char>(text[offset + i])) << (8 * i);
  }
  return word;
}

}  // namespace

CpuidTable::CpuidTable(const std::string& vendor,
                       const std::vector<description::CpuidLeafDesc>& leaves)
    : vendor_(vendor), leaves_(leaves) {
  const bool hasLeafZero =
      std::any_of(leaves_.begin(), leaves_.end(),
                  [](const description::CpuidLeafDesc& l) { return l.leaf == 0; });
  if (!hasLeafZero) {
    std::uint32_t highest = 0;
    for (const description::CpuidLeafDesc& l : leaves_) {
      // Extended leaves have their own maximum and must not raise this one: leaves 1, 7 and
      // 0x80000001 give 7.
      if (l.leaf < 0x80000000u)
        highest = std::max(highest, l.leaf);
    }
    // The registers are listed as EAX, EBX, ECX, EDX, but the text runs EBX, EDX, ECX, hence
    // offsets 0, 8, 4.
    leaves_.push_back(description::CpuidLeafDesc{0, std::nullopt, highest, TextWord(vendor_, 0),
                                                 TextWord(vendor_, 8), TextWord(vendor_, 4)});
  }
  std::uint32_t highestExtended = 0;
  bool hasExtendedZero = false;
  for (const description::CpuidLeafDesc& l : leaves_) {
    if (l.leaf > 0x80000000u)
      highestExtended = std::max(highestExtended, l.leaf);
    hasExtendedZero = hasExtendedZero || l.leaf == 0x80000000u;
  }
  // Without extended leaves nothing is added, and leaf 0x80000000 answers zeros.
  if (highestExtended != 0 && !hasExtendedZero) {
    leaves_.push_back(
        description::CpuidLeafDesc{0x80000000u, std::nullopt, highestExtended, 0, 0, 0});
  }
}

// An exact sub-leaf match wins wherever it stands in the list; an entry without a sub-leaf is only
// remembered as a fallback. Returns null when neither exists.
const description::CpuidLeafDesc* CpuidTable::Find(std::uint32_t leaf,
                                                   std::uint32_t subleaf) const {
  const description::CpuidLeafDesc* any = nullptr;
  for (const description::CpuidLeafDesc& l : leaves_) {
    if (l.leaf != leaf)
      continue;
    if (l.subleaf && *l.subleaf == subleaf)
      return &l;
    if (!l.subleaf)
      any = &l;
  }
  return any;
}

void CpuidTable::Query(platform::CpuRegisters& regs) const {
  const description::CpuidLeafDesc* leaf = Find(regs.eax, regs.ecx);
  if (leaf == nullptr) {
    regs = platform::CpuRegisters{};
    return;
  }
  regs.eax = leaf->eax;
  regs.ebx = leaf->ebx;
  regs.ecx = leaf->ecx;
  regs.edx = leaf->edx;
}

}  // namespace trevlo::board::devices
