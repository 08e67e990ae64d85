/*
 * Assembles the board from its description and the files read for it. The constructor builds the
 * devices, then places images in RAM or behind it, adds the PCI functions, maps the configuration
 * window and claims the I/O ports. Address conflicts surface as BoardFault from the checks here or
 * from MemoryMap and IoBus. The memory map and port bus refer to devices that the Machine itself
 * owns.
 */
#include "board/devices/machine.h"

#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "board/board_fault.h"
#include "board/devices/pci_function_models.h"
#include "formats/little_endian.h"
#include "formats/pci_config_header.h"

namespace trevlo::board::devices {
namespace {

std::string Hex32(std::uint64_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

// Works on its own copy of base: a field the description leaves out keeps the byte already there,
// so a dumped function can be changed in its revision alone.
PciConfigSpace::Bytes BuildPciFunction(const description::PciFunctionDesc& desc,
                                       PciConfigSpace::Bytes base) {
  using Header = formats::PciConfigHeader;
  if (desc.vendor)
    formats::StoreLe16(base, Header::kVendorId, *desc.vendor);
  if (desc.device)
    formats::StoreLe16(base, Header::kDeviceId, *desc.device);
  if (desc.revision)
    base[Header::kRevisionId] = *desc.revision;
  if (desc.classCode)
    formats::StoreLe24(base, Header::kClassCode, *desc.classCode);
  if (desc.headerType)
    base[Header::kHeaderType] = *desc.headerType;
  if (desc.subsystemVendor)
    formats::StoreLe16(base, Header::kSubsystemVendorId, *desc.subsystemVendor);
  if (desc.subsystemDevice)
    formats::StoreLe16(base, Header::kSubsystemId, *desc.subsystemDevice);
  // Raw byte runs are laid down last, so they win over the named fields above where both cover an
  // offset, and a later run wins over an earlier one.
  for (const description::ByteRun& run : desc.bytes) {
    for (std::size_t i = 0; i < run.values.size(); ++i)
      base[run.start + i] = run.values[i];
  }
  return base;
}

// Members are initialised in the order the class declares them, not the order listed here. a20
// must stay declared before keyboardController, whose constructor switches the gate off, and msrs
// before pci, which is handed a watch on one of its registers.
Machine::Machine(const description::BoardDescription& description,
                 const description::BoardFiles& files, platform::Clock& clock,
                 const CmosRtc::Contents& cmosContents)
    : memory(description.ramMib << 20),
      firmwareArea(memory),
      msrs(description.msrs),
      cpuid(description.cpuVendor, description.cpuid),
      pci(msrs.Watch(PciHostBridge::kNorthbridgeConfigMsr)),
      keyboardController(a20, description.keyboardControllerResponsive),
      cmos(clock, description.cmosBank, description.cmosUpdateFlag, cmosContents) {
  PlaceImages(description, files);
  // Models receive this Machine while it is still being set up: its members are constructed, but
  // windowBase is empty and no port is attached until the two calls below.
  AddPciFunctions(description, files);
  MapWindow(description);
  AttachPorts();
}

void Machine::PlaceImages(const description::BoardDescription& description,
                          const description::BoardFiles& files) {
  // files.images runs parallel to description.images, so entry i of one must belong to entry i of
  // the other.
  for (std::size_t i = 0; i < description.images.size(); ++i) {
    const std::string key = "memory.image[" + std::to_string(i) + "]";
    const std::uint32_t address = description.images[i].address;
    // An empty image is skipped whatever its address; MemoryMap::Map would reject a size of 0.
    const std::span<const std::uint8_t> bytes = files.images[i]->bytes();
    if (bytes.empty())
      continue;
    // The sum is 64 bits wide, so an image of 0x10000 bytes at 0xFFFF0000 ends at exactly 4 GiB
    // and is accepted instead of wrapping to 0.
    const std::uint64_t end = std::uint64_t{address} + bytes.size();
    if (end > (std::uint64_t{1} << 32)) {
      throw BoardFault(key + " at " + Hex32(address) + " runs past 4 GiB");
    }
    // end is exclusive, so an image whose last byte is the last byte of RAM still counts as
    // inside.
    if (end <= memory.ramSize()) {
      memory.ram().Overlay(address, files.images[i]);
    } else if (address < memory.ramSize()) {
      throw BoardFault(key + " at " + Hex32(address) + "-" + Hex32(end - 1) +
                       " straddles the end of RAM at " + Hex32(memory.ramSize()));
    } else {
      // The memory map keeps a plain pointer to the ROM, so each one has its own allocation, which
      // stays put when roms_ grows.
      roms_.push_back(std::make_unique<RomImage>(files.images[i]));
      memory.Map(address, roms_.back()->size(), *roms_.back(), key);
    }
  }
}

void Machine::AddPciFunctions(const description::BoardDescription& description,
                              const description::BoardFiles& files) {
  // A function the board file describes overrides the dumped one at its address, built on
  // the dumped bytes. The dumps name each address once (ReadBoardFiles).
  std::unordered_set<std::uint16_t> described;
  for (const description::PciFunctionDesc& desc : description.pciFunctions)
    described.insert(desc.address.value);
  // Holds only the dumped functions that a description overrides, to be merged in the second loop;
  // the others go onto the bus at once, as dumped. Adding both would put two functions at one
  // address.
  std::unordered_map<std::uint16_t, const description::DumpedFunction*> dumped;
  for (const description::DumpedFunction& f : files.dumpedFunctions) {
    if (described.contains(f.address.value))
      dumped.emplace(f.address.value, &f);
    else
      pci.Add(f.address, MakePciFunction(f.config, {}, *this, PciFunctionModels()));
  }
  for (const description::PciFunctionDesc& desc : description.pciFunctions) {
    // Without a dump at this address the function starts from zeros.
    PciConfigSpace::Bytes base{};
    if (const auto f = dumped.find(desc.address.value); f != dumped.end())
      base = f->second->config;
    const PciConfigSpace::Bytes bytes = BuildPciFunction(desc, base);
    // The BARs are checked against the merged header type, which may come from the dump rather
    // than the description.
    if (const std::string wrong =
            description::CheckPciBars(desc.bars, bytes[formats::PciConfigHeader::kHeaderType]);
        !wrong.empty())
      throw BoardFault(desc.key + ".bar: " + wrong);
    pci.Add(desc.address, MakePciFunction(bytes, desc.bars, *this, PciFunctionModels()));
  }
}

void Machine::MapWindow(const description::BoardDescription& description) {
  if (!description.pciWindow)
    return;
  const std::uint32_t base = *description.pciWindow;
  std::uint32_t buses = description.pciWindowBuses.value_or(0);
  // A bus takes 1 MiB of the window. With no count given, or 0, the window takes the buses that
  // fit below 4 GiB, up to 256: base 0xF8000000 leaves room for 128, while 0xE0000000 would leave
  // 512 and gets 256.
  if (buses == 0) {
    const std::uint64_t room = ((std::uint64_t{1} << 32) - base) >> 20;
    buses = static_cast<std::uint32_t>(room < 256 ? room : 256);
  }
  windowSize = buses << 20;
  window_ = std::make_unique<PciEcamWindow>(pci);
  memory.Map(base, windowSize, *window_, "pci.window");
  windowBase = base;
}

void Machine::AttachPorts() {
  io.Attach(KeyboardController::kDataPort, 1, keyboardController);
  io.Attach(KeyboardController::kStatusPort, 1, keyboardController);
  io.Attach(SystemControlPort::kPort, 1, systemControl);
  io.Attach(FastA20Port::kPort, 1, fastA20);
  io.Attach(CmosRtc::kIndexPort, 2, cmos);
  if (cmos.extendedIndexPort() != 0)
    io.Attach(cmos.extendedIndexPort(), 2, cmos);
  // Attached without splitting, so a 16-bit or 32-bit access reaches the bridge whole.
  io.Attach(PciHostBridge::kAddressPort, 8, pci, false);
}

}  // namespace trevlo::board::devices
