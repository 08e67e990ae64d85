// HardwareAccess: PCI configuration space through the 0xCF8/0xCFC port pair, and the device
// search.
#include "hw/hardware_access.h"

#include "formats/pci_config_header.h"

namespace trevlo::hw {

namespace {

using Header = formats::PciConfigHeader;
constexpr std::uint32_t kAbsentDword = 0xFFFFFFFF;

// Masks ORed into a class code: 0xFF in one or two of its three bytes matches any value.
constexpr std::uint32_t kClassWildcards[] = {0x000000FF, 0x0000FF00, 0x00FF0000,
                                             0x0000FFFF, 0x00FF00FF, 0x00FFFF00};

}  // namespace

// Packs the location into the 0xCF8 layout: enable bit 31, register bits 11..8 in bits 27..24,
// then bus, device, function and the dword-aligned low register byte. Bus 0, device 0x18, function
// 2, register 0x9C gives 0x8000C29C; register 0x104 of bus 0, device 0, function 0 gives
// 0x81000004. The fields are added without masking, so a device above 31 or a function above 7
// would carry into its neighbour.
void HardwareAccess::BuildCf8Address(Bus bus, Device device, Function function, std::uint16_t reg) {
  cf8Address = 0x80000000u + (static_cast<std::uint32_t>((reg >> 8) & 0xF) << 24) +
               (static_cast<std::uint32_t>(bus.value) << 16) +
               (static_cast<std::uint32_t>(device.value) << 11) +
               (static_cast<std::uint32_t>(function.value) << 8) + (reg & 0xFCu);
  // 0xCF8 selects a whole dword, so the low two register bits pick the byte lane at the data port:
  // register 0x0E selects dword 0x0C and is read at 0xCFE.
  cf8DataPort = static_cast<std::uint16_t>(kConfigDataPort + (reg & 3));
}

// The first step of every port-path access: the configuration address goes to 0xCF8.
void HardwareAccess::SelectCf8Register(Bus bus, Device device, Function function,
                                       std::uint16_t reg) {
  // Leaves cf8Address and cf8DataPort set for the caller, which must move its data before another
  // access selects a different register.
  BuildCf8Address(bus, device, function, reg);
  OutDword(kConfigAddressPort, cf8Address);
}

std::uint8_t HardwareAccess::PciReadByte(Bus bus, Device device, Function function,
                                         std::uint16_t reg) {
  SelectCf8Register(bus, device, function, reg);
  return InByte(cf8DataPort);
}

std::uint16_t HardwareAccess::PciReadWord(Bus bus, Device device, Function function,
                                          std::uint16_t reg) {
  SelectCf8Register(bus, device, function, reg);
  return InWord(cf8DataPort);
}

// Needs a register that is a multiple of 4, so that the access covers exactly ports 0xCFC..0xCFF.
std::uint32_t HardwareAccess::PciReadDword(Bus bus, Device device, Function function,
                                           std::uint16_t reg) {
  SelectCf8Register(bus, device, function, reg);
  return InDword(cf8DataPort);
}

void HardwareAccess::PciWriteByte(Bus bus, Device device, Function function, std::uint16_t reg,
                                  std::uint8_t value) {
  SelectCf8Register(bus, device, function, reg);
  OutByte(cf8DataPort, value);
}

void HardwareAccess::PciWriteWord(Bus bus, Device device, Function function, std::uint16_t reg,
                                  std::uint16_t value) {
  SelectCf8Register(bus, device, function, reg);
  OutWord(cf8DataPort, value);
}

void HardwareAccess::PciWriteDword(Bus bus, Device device, Function function, std::uint16_t reg,
                                   std::uint32_t value) {
  SelectCf8Register(bus, device, function, reg);
  OutDword(cf8DataPort, value);
}

// The Bdf overloads only unpack the location. An unsuccessful search's kNoDevice would unpack to
// bus 255, device 31, function 7, so test Found() before using a search result here.
std::uint8_t HardwareAccess::PciReadByte(Bdf bdf, std::uint16_t reg) {
  return PciReadByte(bdf.bus(), bdf.device(), bdf.function(), reg);
}

std::uint16_t HardwareAccess::PciReadWord(Bdf bdf, std::uint16_t reg) {
  return PciReadWord(bdf.bus(), bdf.device(), bdf.function(), reg);
}

std::uint32_t HardwareAccess::PciReadDword(Bdf bdf, std::uint16_t reg) {
  return PciReadDword(bdf.bus(), bdf.device(), bdf.function(), reg);
}

void HardwareAccess::PciWriteByte(Bdf bdf, std::uint16_t reg, std::uint8_t value) {
  PciWriteByte(bdf.bus(), bdf.device(), bdf.function(), reg, value);
}

void HardwareAccess::PciWriteWord(Bdf bdf, std::uint16_t reg, std::uint16_t value) {
  PciWriteWord(bdf.bus(), bdf.device(), bdf.function(), reg, value);
}

void HardwareAccess::PciWriteDword(Bdf bdf, std::uint16_t reg, std::uint32_t value) {
  PciWriteDword(bdf.bus(), bdf.device(), bdf.function(), reg, value);
}

void HardwareAccess::PciReadConfig256(Bus bus, Device device, Function function,
                                      std::span<std::uint32_t, 64> destination) {
  for (std::size_t i = 0; i < destination.size(); ++i) {
    destination[i] = PciReadDword(bus, device, function, static_cast<std::uint16_t>(i * 4));
  }
}

// Dword 1023 is register 0xFFC. Registers from 0x100 up travel in address bits 27..24, so they are
// reached only where the chipset decodes those bits.
void HardwareAccess::PciReadConfig4K(Bus bus, Device device, Function function,
                                     std::span<std::uint32_t, 1024> destination) {
  for (std::size_t i = 0; i < destination.size(); ++i) {
    destination[i] = PciReadDword(bus, device, function, static_cast<std::uint16_t>(i * 4));
  }
}

void HardwareAccess::PciWriteConfig256(Bus bus, Device device, Function function,
                                       std::span<const std::uint32_t, 64> source) {
  for (std::size_t i = 0; i < source.size(); ++i) {
    PciWriteDword(bus, device, function, static_cast<std::uint16_t>(i * 4), source[i]);
  }
}

void HardwareAccess::PciWriteConfig4K(Bus bus, Device device, Function function,
                                      std::span<const std::uint32_t, 1024> source) {
  for (std::size_t i = 0; i < source.size(); ++i) {
    PciWriteDword(bus, device, function, static_cast<std::uint16_t>(i * 4), source[i]);
  }
}

void HardwareAccess::PciReadConfig256(Bdf bdf, std::span<std::uint32_t, 64> destination) {
  PciReadConfig256(bdf.bus(), bdf.device(), bdf.function(), destination);
}

void HardwareAccess::PciWriteConfig256(Bdf bdf, std::span<const std::uint32_t, 64> source) {
  PciWriteConfig256(bdf.bus(), bdf.device(), bdf.function(), source);
}

// A register that reads all ones belongs to an absent function (functions 1..7 of a
// multi-function device need not all exist) and matches nothing, not even a match value of
// all ones.
bool HardwareAccess::PciMatchFunction(Bus bus, Device device, Function function,
                                      std::uint32_t match, std::uint8_t mode) {
  switch (mode) {
    case kPciMatchIdentifier: {
      const std::uint32_t id = PciReadDword(bus, device, function, Header::kVendorId);
      if (id == kAbsentDword)
        return false;
      // ORing one half of the identifier with ones makes it equal a wildcard there: for identifier
      // 0x12345678, the match values 0x1234FFFF and 0xFFFF5678 both hit.
      return match == id || match == (id | 0x0000FFFF) || match == (id | 0xFFFF0000);
    }
    case kPciMatchClass: {
      const std::uint32_t classDword = PciReadDword(bus, device, function, Header::kRevisionId);
      if (classDword == kAbsentDword)
        return false;
      // The low byte is the revision, which takes no part: register value 0x01060102 leaves class
      // code 0x010601. A match value with any of bits 31..24 set therefore equals no class code.
      const std::uint32_t classCode = classDword >> 8;
      if (match == classCode)
        return true;
      // 0x0106FF equals 0x010601 | 0x0000FF, so it hits whatever the programming interface.
      for (const std::uint32_t wildcard : kClassWildcards) {
        if (match == (classCode | wildcard))
          return true;
      }
      return false;
    }
    default:
      return false;
  }
}

// Walks bus, device and function in ascending order and returns match number skip + 1. To list
// every match, call with skip 0, 1, 2 and so on until Found() is false; each call scans from bus 0
// again.
Bdf HardwareAccess::PciFindDevice(std::uint32_t match, std::uint8_t skip, std::uint8_t mode) {
  // An 8-bit counter would wrap from 255 to 0 and keep the loop from ending.
  for (unsigned b = 0; b < 256; ++b) {
    const Bus bus{static_cast<std::uint8_t>(b)};
    for (std::uint8_t d = 0; d < 32; ++d) {
      const Device device{d};
      // Function 0 must exist in a present device, so its absence rules out the other seven.
      if (PciReadDword(bus, device, Function{0}, Header::kVendorId) == kAbsentDword)
        continue;
      // A single-function device may ignore the function number and answer at all eight; without
      // this test it could be counted several times and use up skip.
      const bool multiFunction = (PciReadByte(bus, device, Function{0}, Header::kHeaderType) &
                                  Header::kMultiFunction) != 0;
      const std::uint8_t functions = multiFunction ? 8 : 1;
      for (std::uint8_t f = 0; f < functions; ++f) {
        if (!PciMatchFunction(bus, device, Function{f}, match, mode))
          continue;
        if (skip == 0)
          return Bdf::Of(bus, device, Function{f});
        --skip;
      }
    }
  }
  return Bdf{};
}

// The type of the argument selects the mode, so a class code cannot be compared as an identifier
// by mistake.
Bdf HardwareAccess::PciFindDevice(PciId id, std::uint8_t skip) {
  return PciFindDevice(id.value, skip, kPciMatchIdentifier);
}

Bdf HardwareAccess::PciFindDevice(PciId id) {
  return PciFindDevice(id.value, 0, kPciMatchIdentifier);
}

Bdf HardwareAccess::PciFindDevice(PciClass classCode, std::uint8_t skip) {
  return PciFindDevice(classCode.value, skip, kPciMatchClass);
}

Bdf HardwareAccess::PciFindDevice(PciClass classCode) {
  return PciFindDevice(classCode.value, 0, kPciMatchClass);
}

}  // namespace trevlo::hw
