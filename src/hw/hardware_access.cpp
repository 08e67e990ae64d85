#include "hw/hardware_access.h"

namespace trevlo::hw {

namespace {

constexpr Bus AmdNbBus{0};
constexpr Device AmdNbDevice{0x18};
constexpr Function AmdNbFunction{0};
// Bits 46 and 50 of the northbridge configuration register, as bits of its high half.
constexpr std::uint32_t ExtendedCf8InEdx = 1u << 14;
constexpr std::uint32_t Bit50InEdx = 1u << 18;

}  // namespace

HardwareAccess::HardwareAccess(platform::Platform& platform, SetUp setUp, SetUpParts parts)
    : FlatMemory(platform), bios(platform.bios()) {
  if (parts.discovery)
    DiscoverEcamBase();
  if (parts.amdExtendedCf8 &&
      PciReadDword(AmdNbBus, AmdNbDevice, AmdNbFunction, 0x00) == AmdNorthbridgeId) {
    extendedCf8 = setUp == SetUp::kFull ? EnableExtendedCf8() : ExtendedCf8AlreadyEnabled();
  }
}

bool HardwareAccess::ReadMsr(CpuRegisters& regs) {
  return processor.ReadMsr(regs, MsrEsi, MsrEdi);
}

bool HardwareAccess::WriteMsr(const CpuRegisters& regs) {
  return processor.WriteMsr(regs, MsrEsi, MsrEdi);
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
  regs.ecx = AmdNbConfigMsr;
  if (!ReadMsr(regs))
    return false;
  regs.edx = (regs.edx | setInEdx) & ~clearInEdx;
  return WriteMsr(regs);
}

bool HardwareAccess::EnableExtendedCf8() {
  return UpdateNbConfig(ExtendedCf8InEdx, 0);
}

bool HardwareAccess::ExtendedCf8AlreadyEnabled() {
  CpuRegisters regs;
  regs.ecx = AmdNbConfigMsr;
  return ReadMsr(regs) && (regs.edx & ExtendedCf8InEdx) != 0;
}

bool HardwareAccess::ClearNbConfigBit50() {
  return UpdateNbConfig(0, Bit50InEdx);
}

}  // namespace trevlo::hw
