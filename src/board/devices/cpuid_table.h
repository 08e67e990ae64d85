#pragma once

#include <string>
#include <vector>

#include "board/description/board_description.h"
#include "platform/processor.h"

namespace trevlo::board::devices {

// CPUID answers. Leaf 0 gives the highest standard leaf in EAX and the vendor text in
// EBX, EDX, ECX; leaf 0x80000000 the highest extended leaf when the table has extended
// leaves and no entry of its own for it. A leaf the table does not hold answers zeros.
// An entry without a sub-leaf answers every sub-leaf of its leaf.
class CpuidTable {
 public:
  CpuidTable(const std::string& vendor, const std::vector<description::CpuidLeafDesc>& leaves);

  void Query(platform::CpuRegisters& regs) const;
  const std::string& vendor() const { return vendor_; }

 private:
  const description::CpuidLeafDesc* Find(std::uint32_t leaf, std::uint32_t subleaf) const;

  std::string vendor_;
  std::vector<description::CpuidLeafDesc> leaves_;
};

}  // namespace trevlo::board::devices
