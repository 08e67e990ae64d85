// trevlo-kit pci dump: configuration spaces as lspci -n -xxxx prints them.
#include "kit_pci_dump.h"

#include <array>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "base/hex_text.h"
#include "formats/little_endian.h"
#include "formats/pci_config_header.h"
#include "kit_output.h"
#include "kit_parse.h"
#include "kit_session.h"

namespace trevlo::kit {
namespace {

constexpr std::uint16_t kConventionalSize = 0x100;
constexpr std::uint16_t kExtendedSize = 0x1000;
constexpr std::uint8_t kPciExpressCapability = 0x10;
constexpr int kMaxCapabilities = 48;  // the longest list 192 bytes hold: a loop ends there

// What is read of one function.
struct DumpedSpace {
  hw::Bdf bdf;
  std::vector<std::uint8_t> bytes;  // 256 or 4096
};

bool Present(hw::HardwareAccess& hardware, hw::Bdf bdf) {
  const std::uint16_t vendor = hardware.PciReadWord(bdf, formats::PciConfigHeader::kVendorId);
  return vendor != 0xFFFF && vendor != 0x0000;
}

// Whether the function has a PCI Express capability in its list.
bool HasPciExpressCapability(const std::vector<std::uint8_t>& bytes) {
  if ((bytes[formats::PciConfigHeader::kStatus] &
       formats::PciConfigHeader::kStatusCapabilityList) == 0)
    return false;
  std::uint8_t at = bytes[formats::PciConfigHeader::kCapabilitiesPointer] & 0xFC;
  for (int i = 0; i < kMaxCapabilities && at >= 0x40; ++i) {
    if (bytes[at] == kPciExpressCapability)
      return true;
    at = bytes[at + 1u] & 0xFC;
  }
  return false;
}

// The extended part of a function's space, as the kernel sizes it: only a PCI Express
// function has one, only a path to registers 0x100 and above reaches it, and one whose first
// register reads all ones has none.
bool ReadExtended(hw::HardwareAccess& hardware, DumpedSpace& space) {
  const bool window = hardware.ecamBase != hw::HardwareAccess::kNoEcamBase;
  if (!HasPciExpressCapability(space.bytes) || (!window && !hardware.ExtendedCf8Enabled()))
    return false;
  const auto read = [&](std::uint16_t reg) {
    return window ? hardware.EcamReadDword(space.bdf.bus(), space.bdf.device(),
                                           space.bdf.function(), reg)
                  : hardware.PciReadDword(space.bdf, reg);
  };
  if (read(kConventionalSize) == 0xFFFFFFFF)
    return false;
  space.bytes.resize(kExtendedSize);
  for (std::uint16_t reg = kConventionalSize; reg < kExtendedSize; reg += 4)
    formats::StoreLe32(space.bytes, reg, read(reg));
  return true;
}

DumpedSpace ReadSpace(hw::HardwareAccess& hardware, hw::Bdf bdf) {
  DumpedSpace space{bdf, std::vector<std::uint8_t>(kConventionalSize)};
  for (std::uint16_t reg = 0; reg < kConventionalSize; reg += 4)
    formats::StoreLe32(space.bytes, reg, hardware.PciReadDword(bdf, reg));
  ReadExtended(hardware, space);
  return space;
}

// Every function present, bus by bus, as the kernel finds them: functions 1 to 7 of a device
// only when its function 0 is present and says it has several.
std::vector<hw::Bdf> PresentFunctions(hw::HardwareAccess& hardware) {
  std::vector<hw::Bdf> found;
  for (unsigned bus = 0; bus < 256; ++bus) {
    for (unsigned device = 0; device < 32; ++device) {
      const auto at = [&](unsigned function) {
        return hw::Bdf::Of(hw::Bus{static_cast<std::uint8_t>(bus)},
                           hw::Device{static_cast<std::uint8_t>(device)},
                           hw::Function{static_cast<std::uint8_t>(function)});
      };
      if (!Present(hardware, at(0)))
        continue;
      found.push_back(at(0));
      const std::uint8_t header =
          hardware.PciReadByte(at(0), formats::PciConfigHeader::kHeaderType);
      if ((header & formats::PciConfigHeader::kMultiFunction) == 0)
        continue;
      for (unsigned function = 1; function < 8; ++function) {
        if (Present(hardware, at(function)))
          found.push_back(at(function));
      }
    }
  }
  return found;
}

// "00:1f.3 0403: 8086:a348 (rev 10)", then the bytes 16 a line, then an empty line.
void PrintSpace(const DumpedSpace& space, std::ostream& out) {
  using Header = formats::PciConfigHeader;
  const std::vector<std::uint8_t>& b = space.bytes;
  char line[96];
  std::snprintf(line, sizeof line, "%s %02x%02x: %02x%02x:%02x%02x",
                hw::FormatPciAddress(space.bdf).c_str(), b[Header::kClassCode + 2],
                b[Header::kClassCode + 1], b[Header::kVendorId + 1], b[Header::kVendorId],
                b[Header::kDeviceId + 1], b[Header::kDeviceId]);
  std::string text = line;
  if (b[Header::kRevisionId] != 0) {
    std::snprintf(line, sizeof line, " (rev %02x)", b[Header::kRevisionId]);
    text += line;
  }
  text += '\n';
  for (std::size_t at = 0; at < b.size(); at += 16) {
    std::snprintf(line, sizeof line, "%02zx:", at);
    text += line;
    for (std::size_t i = at; i < at + 16; ++i) {
      std::snprintf(line, sizeof line, " %02x", b[i]);
      text += line;
    }
    text += '\n';
  }
  out << text << '\n';
}

}  // namespace

void AddPciDump(CLI::App& pci, const GlobalOptions& options) {
  auto functions = std::make_shared<std::vector<std::string>>();
  CLI::App* dump = pci.add_subcommand(
      "dump",
      "Print the configuration space of every function, or of the functions named, as "
      "lspci -n -xxxx does (lspci -F reads it)");
  dump->add_option("BDF", *functions, "Functions as bus:device.function in hex (00:1f.3)");
  dump->callback([&options, functions] {
    std::vector<hw::Bdf> named;
    for (const std::string& text : *functions) {
      const std::optional<hw::Bdf> bdf = ParseBdf(text);
      if (!bdf) {
        ExitStatus() =
            KitSession::Fail("bad function '" + text + "': expected bus:device.function in hex");
        return;
      }
      named.push_back(*bdf);
    }
    KitSession::RunReading(options, KitReach::PciWindow(), [&](KitSession& session) {
      hw::HardwareAccess& hardware = session.hardware();
      for (const hw::Bdf bdf : named) {
        if (!Present(hardware, bdf))
          return KitSession::Fail("no function at " + hw::FormatPciAddress(bdf));
      }
      std::vector<DumpedSpace> spaces;
      for (const hw::Bdf bdf : named.empty() ? PresentFunctions(hardware) : named)
        spaces.push_back(ReadSpace(hardware, bdf));
      if (JsonOutput()) {
        Json list = Json::array();
        for (const DumpedSpace& space : spaces)
          list.push_back({{"function", hw::FormatPciAddress(space.bdf)},
                          {"data", base::HexBytesText(space.bytes)}});
        return PrintJson({{"functions", list}});
      }
      for (const DumpedSpace& space : spaces)
        PrintSpace(space, std::cout);
      return 0;
    });
  });
}

}  // namespace trevlo::kit
