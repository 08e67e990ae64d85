#include "hw/hardware_access.h"

#include "formats/pci_config_header.h"

namespace trevlo::hw {

namespace {

constexpr Bus kAmdNbBus{0};
constexpr Device kAmdNbDevice{0x18};
constexpr Function kAmdNbFunction{0};
// Bits 46 and 50 of the northbridge configuration register, as bits of its high half.
constexpr std::uint32_t kExtendedCf8InEdx = 1u << 14;
constexpr std::uint32_t kBit50InEdx = 1u << 18;

}  // namespace

HardwareAccess::HardwareAccess(platform::Platform& platform, SetUp setUp, SetUpParts parts)
    : FlatMemory(platform), platform_(platform), bios(platform.bios()) {
  if (parts.discovery)
    DiscoverEcamBase();
  if (parts.amdExtendedCf8 &&
      PciReadDword(kAmdNbBus, kAmdNbDevice, kAmdNbFunction, formats::PciConfigHeader::kVendorId) ==
          kAmdNorthbridgeId) {
    extendedCf8 = setUp == SetUp::kFull ? EnableExtendedCf8() : ExtendedCf8AlreadyEnabled();
  }
}

bool HardwareAccess::ReadMsr(CpuRegisters& regs) {
  return processor.ReadMsr(regs, kMsrEsi, kMsrEdi);
}

bool HardwareAccess::WriteMsr(const CpuRegisters& regs) {
  return processor.WriteMsr(regs, kMsrEsi, kMsrEdi);
}

bool HardwareAccess::Cpuid(CpuRegisters& regs) {
  processor.Cpuid(regs);
  return true;
}

// Read-modify-write of the northbridge configuration register. A register that cannot be
// read is not written: writing back slots that hold no read value would change every other
// bit of it.
bool HardwareAccess::UpdateNbConfig(std::uint32_t setInEdx, std::uint32_t clearInEdx) {
  CpuRegisters regs;
  regs.ecx = kAmdNbConfigMsr;
  if (!ReadMsr(regs))
    return false;
  regs.edx = (regs.edx | setInEdx) & ~clearInEdx;
  return WriteMsr(regs);
}

bool HardwareAccess::EnableExtendedCf8() {
  return UpdateNbConfig(kExtendedCf8InEdx, 0);
}

bool HardwareAccess::ExtendedCf8AlreadyEnabled() {
  CpuRegisters regs;
  regs.ecx = kAmdNbConfigMsr;
  return ReadMsr(regs) && (regs.edx & kExtendedCf8InEdx) != 0;
}

bool HardwareAccess::ClearNbConfigBit50() {
  return UpdateNbConfig(0, kBit50InEdx);
}

}  // namespace trevlo::hw
