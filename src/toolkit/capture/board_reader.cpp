#include "toolkit/capture/board_reader.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>

#include "base/hex_text.h"
#include "base/shown_text.h"
#include "firmware/acpi_tables.h"
#include "firmware/platform_identity.h"
#include "firmware/variable_service.h"
#include "formats/acpi_table.h"
#include "formats/firmware_area.h"
#include "formats/flash_request.h"
#include "formats/little_endian.h"
#include "formats/pci_config_header.h"
#include "formats/variable_name.h"
#include "hw/poll_limits.h"
#include "toolkit/capture/rtc_time.h"
#include "toolkit/profiles/name_list_profile_store.h"
#include "toolkit/profiles/profile_store.h"
#include "toolkit/profiles/slot_profile_store.h"

namespace trevlo::toolkit::capture {

namespace {

using platform::VariableTransport;

// One past the last 32-bit address, so it needs 64 bits. As an exclusive end it may be reached but
// not passed: a table at 0xFFFFF000 of 0x1000 bytes ends exactly here and is accepted.
constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;
// A variable is read into a buffer of this size first, and once more at the size the
// firmware asks for, up to the largest the capture takes.
constexpr std::uint32_t kFirstVariableRead = 4096;
// Inclusive limit: a variable of exactly 1 MiB is still read. It bounds the buffer that is
// allocated on the firmware's word.
constexpr std::uint32_t kLargestVariable = 1u << 20;
// Status register A of the clock, and below it the bit that is set while the clock updates its
// time registers.
constexpr std::uint8_t kStatusA = 0x0A;
constexpr std::uint8_t kUpdateInProgress = 0x80;

using base::HexText;

// "16 MiB", or a size that is no whole number of MiB in bytes.
std::string SizeText(std::uint32_t bytes) {
  return bytes % (1u << 20) == 0 ? std::to_string(bytes >> 20) + " MiB"
                                 : std::to_string(bytes) + " bytes";
}

// Lowest byte first whatever the host's byte order, so that a byte's index in the result is its
// register offset: 0x12348086 is stored as 86 80 34 12.
void AppendDword(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Holds references to the hardware, platform and options, so all three must outlive it. It serves
// one capture: Read moves the board out, and the set of taken tables is not reset.
class Reader {
 public:
  Reader(hw::HardwareAccess& hardware, platform::Platform& platform, const CaptureOptions& options)
      : hw_(hardware), platform_(platform), options_(options) {}

  CapturedBoard Read() {
    ReadPci();
    ReadFirmwareArea();
    ReadAcpi();
    ReadCmos();
    ReadProcessor();
    ReadVariables();
    return std::move(board_);
  }

 private:
  void ReadPci();
  void ReadFirmwareArea();
  void ReadAcpi();
  // A table at `address` of `length` bytes as a memory image, unless it lies in the firmware
  // area or was taken already. False when it cannot be taken.
  bool TakeTable(std::uint32_t address, std::uint32_t length, const std::string& what);
  std::string SignatureAt(std::uint32_t address);
  void ReadCmos();
  void ReadProcessor();
  void ReadVariables();
  std::optional<CapturedVariable> ReadVariable(firmware::VariableService& service,
                                               const VariableName& variable);

  hw::HardwareAccess& hw_;
  platform::Platform& platform_;
  const CaptureOptions& options_;
  CapturedBoard board_;
  // Start addresses only, not ranges. Tables inside the firmware area never enter the set, so such
  // a table is listed again each time a walk reaches it.
  std::set<std::uint32_t> tablesTaken_;
};

// Probes all 256 x 32 x 8 addresses by their own ID, without consulting function 0's header type
// or the bridges, so a function is found even where a normal bus walk would not look for it.
void Reader::ReadPci() {
  if (hw_.ecamFound)
    board_.windowBase = hw_.ecamBase;
  unsigned window = 0, ports4k = 0;
  std::string compatibleOnly;  // the functions read as 256 bytes
  for (unsigned bus = 0; bus < 256; ++bus) {
    for (unsigned device = 0; device < 32; ++device) {
      for (unsigned function = 0; function < 8; ++function) {
        const hw::Bus b{static_cast<std::uint8_t>(bus)};
        const hw::Device d{static_cast<std::uint8_t>(device)};
        const hw::Function f{static_cast<std::uint8_t>(function)};
        const std::uint32_t id = hw_.PciReadDword(b, d, f, formats::PciConfigHeader::kVendorId);
        // The vendor ID is the low half of the dword. All ones is what a read without a responding
        // function gives, so nothing is recorded.
        if ((id & 0xFFFF) == 0xFFFF)
          continue;
        CapturedFunction captured{hw::Bdf::Of(b, d, f), {}};
        // windowBuses is the first bus the window did not reach, and is empty until such a bus is
        // met. Once it is set to 0x40, buses 0x00-0x3F still use the window and higher ones go
        // straight to the ports.
        const bool covered = !board_.windowBuses || bus < *board_.windowBuses;
        bool throughWindow = false;
        if (hw_.ecamFound && covered) {
          const std::uint32_t windowId =
              hw_.EcamReadDword(b, d, f, formats::PciConfigHeader::kVendorId);
          // The window is used for a function only if it shows the same ID as the ports. A window
          // that shows something else there would otherwise fill the capture with another
          // function's registers.
          throughWindow = windowId == id;
          // A window that reads nothing there ends before this bus.
          if (windowId == 0xFFFFFFFF && !board_.windowBuses)
            board_.windowBuses = bus;
        }
        // The window is preferred for the full 4096 bytes. The ports give as much only if extended
        // access is already enabled, since enabling it here would take an MSR write; otherwise 256
        // bytes are all that can be had.
        if (throughWindow || hw_.ExtendedCf8Enabled()) {
          std::array<std::uint32_t, 1024> config{};
          if (throughWindow)
            hw_.EcamReadConfig4K(b, d, f, config);
          else
            hw_.PciReadConfig4K(b, d, f, config);
          for (const std::uint32_t dword : config)
            AppendDword(captured.config, dword);
          // The conditional picks which of the two counters is incremented; the 256-byte case is
          // counted from its address list instead.
          ++(throughWindow ? window : ports4k);
        } else {
          std::array<std::uint32_t, 64> config{};
          hw_.PciReadConfig256(b, d, f, config);
          for (const std::uint32_t dword : config)
            AppendDword(captured.config, dword);
          compatibleOnly.append(compatibleOnly.empty() ? "" : " ")
              .append(hw::FormatPciAddress(captured.bdf));
        }
        board_.functions.push_back(std::move(captured));
      }
    }
  }
  // The number of 256-byte functions is the number of dots in the address list, which holds only
  // while FormatPciAddress writes exactly one dot per address.
  board_.read.push_back(
      "PCI configuration: " + std::to_string(board_.functions.size()) +
      " present functions found through the ports 0xCF8/0xCFC on buses "
      "00-ff; " +
      std::to_string(window) + " read whole (4096 bytes) through the window, " +
      std::to_string(ports4k) + " whole through the ports, " +
      std::to_string(std::count(compatibleOnly.begin(), compatibleOnly.end(), '.')) +
      " as 256 bytes through the ports");
  if (!compatibleOnly.empty()) {
    board_.leftOut.push_back(
        "PCI registers 0x100-0xFFF of " + compatibleOnly +
        ": no configuration window reaches them, and the ports reach only 0x00-0xFF without "
        "an MSR write; they read 0xFF on the captured board");
  }
  // windowBuses is an exclusive end, so the last covered bus is one less: 0x40 is reported as bus
  // 3F. The substr drops the "0x" prefix to match the "00-" before it.
  if (board_.windowBase) {
    board_.read.push_back(
        "PCI configuration window: base " + HexText(*board_.windowBase, 8) +
        " as discovery finds it" +
        (board_.windowBuses ? ", covering buses 00-" + HexText(*board_.windowBuses - 1, 2).substr(2)
                            : std::string()));
  } else {
    board_.read.push_back("PCI configuration window: none found by discovery");
  }
}

// The image is kept whether or not an identity record is found; the record only changes the
// wording of the report line.
void Reader::ReadFirmwareArea() {
  MemoryImage image{formats::kFirmwareAreaBase,
                    std::vector<std::uint8_t>(formats::kFirmwareAreaSize), "firmware-area.bin"};
  hw_.MemReadBlock(formats::kFirmwareAreaBase, image.bytes);
  board_.images.push_back(std::move(image));
  firmware::PlatformIdentity identity(hw_);
  std::string record = "no valid identity record";
  if (identity.recordFound) {
    record = "identity record of \"" + std::string(identity.modelName.Text()) + "\" " +
             std::string(identity.versionText.Text()) + " " + std::string(identity.dateText.Text());
  } else if (!identity.boardMatches) {
    record = "not one of the maker's boards, so no identity record was looked for";
  }
  board_.read.push_back("memory: the firmware area 0x000E0000-0x000FFFFF (" + record + ")");
}

// Anything but ASCII letters and digits becomes '_', because TakeTable puts the text into a file
// name. A signature "AB!1" comes out as "AB_1".
std::string Reader::SignatureAt(std::uint32_t address) {
  std::array<std::uint8_t, 4> bytes{};
  hw_.MemReadBlock(address, bytes);
  std::string text;
  for (const std::uint8_t b : bytes)
    text += (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')
                ? static_cast<char>(b)
                : '_';
  return text;
}

bool Reader::TakeTable(std::uint32_t address, std::uint32_t length, const std::string& what) {
  const std::uint64_t end = std::uint64_t{address} + length;
  if (address >= formats::kFirmwareAreaBase &&
      end <= formats::kFirmwareAreaBase + formats::kFirmwareAreaSize) {
    board_.read.push_back("ACPI " + what + " at " + HexText(address, 8) + ", " +
                          std::to_string(length) + " bytes, in the firmware area");
    return true;
  }
  if (!tablesTaken_.insert(address).second)
    return true;
  if (length < firmware::AcpiTables::kHeaderLength || length > options_.maxTableLength ||
      end > kFourGiB) {
    board_.leftOut.push_back("ACPI " + what + " at " + HexText(address, 8) + ": its length " +
                             std::to_string(length) + " is below a header's or above " +
                             SizeText(options_.maxTableLength) + ", or it runs past 4 GiB");
    return false;
  }
  MemoryImage image{address, std::vector<std::uint8_t>(length),
                    "acpi-" + (what == "RSDP" ? what : SignatureAt(address)) + "-" +
                        HexText(address, 8).substr(2) + ".bin"};
  hw_.MemReadBlock(address, image.bytes);
  board_.images.push_back(std::move(image));
  board_.read.push_back("ACPI " + what + " at " + HexText(address, 8) + ", " +
                        std::to_string(length) + " bytes");
  return true;
}

void Reader::ReadAcpi() {
  firmware::AcpiTables tables(hw_, options_.maxTableLength);
  if (!tables.RsdpFound) {
    board_.read.push_back(
        "ACPI: no RSDP with a valid checksum in 0xE0000-0xFFFFF, nor where the EFI system table "
        "names one");
    return;
  }
  board_.acpiFound = true;
  std::uint32_t address = 0, length = 0;
  if (tables.rsdpSource == firmware::AcpiTables::RsdpSource::kFirmwareTable &&
      tables.GetEntry(0, address, length))
    board_.efiRsdpAddress = address;
  // Entry 0 is the RSDP, whose signature is eight bytes long.
  for (std::int16_t i = 0; tables.GetEntry(i, address, length); ++i)
    TakeTable(address, length, i == 0 ? std::string("RSDP") : SignatureAt(address));

  // The RSDP of revision 2 names an XSDT too, which the walk above does not follow.
  std::uint32_t rsdp = 0;
  if (tables.GetEntry(0, rsdp, length)) {
    std::array<std::uint8_t, formats::AcpiRsdp::kExtendedSize> bytes{};
    hw_.MemReadBlock(rsdp, bytes);
    const std::uint64_t xsdt = formats::LoadLe64(bytes, formats::AcpiRsdp::kXsdtAddress);
    if (bytes[formats::AcpiRsdp::kRevision] >= 2 && xsdt != 0) {
      std::array<std::uint8_t, 8> header{};
      if (xsdt + header.size() > kFourGiB) {
        board_.leftOut.push_back("ACPI XSDT at " + HexText(xsdt, 16) + ": above 4 GiB");
        return;
      }
      const auto xsdtAddress = static_cast<std::uint32_t>(xsdt);
      hw_.MemReadBlock(xsdtAddress, header);
      const std::uint32_t xsdtLength = formats::LoadLe32(header, formats::AcpiHeader::kLength);
      if (TakeTable(xsdtAddress, xsdtLength, "XSDT") && xsdtLength >= formats::AcpiHeader::kSize) {
        for (std::uint32_t at = formats::AcpiHeader::kSize; at + 8 <= xsdtLength; at += 8) {
          std::array<std::uint8_t, 8> entry{};
          hw_.MemReadBlock(xsdtAddress + at, entry);
          const std::uint64_t table = formats::LoadLe64(entry, 0);
          if (table == 0 || table + 8 > kFourGiB)
            continue;
          std::array<std::uint8_t, 8> tableHeader{};
          hw_.MemReadBlock(static_cast<std::uint32_t>(table), tableHeader);
          TakeTable(static_cast<std::uint32_t>(table),
                    formats::LoadLe32(tableHeader, formats::AcpiHeader::kLength),
                    SignatureAt(static_cast<std::uint32_t>(table)) + " (listed by the XSDT)");
        }
      }
    }
  }
}

// With the CMOS switched off, `cmos`, `clockTime` and `cmosBank` keep their initial values, and
// the return comes before the first port access.
void Reader::ReadCmos() {
  if (!options_.cmos) {
    board_.leftOut.push_back(
        "CMOS: not read (--no-cmos); the captured board starts with the power-on contents "
        "and a clock that runs with the host's");
    return;
  }
  std::array<std::uint8_t, 256> cmos{};
  // The clock's registers are read while no update runs, so that they show one moment.
  std::uint32_t polls = hw::kCmosUpdatePolls;
  bool steady = false;
  // Each pass uses up one poll, whether it found an update running or read the registers and had
  // to discard them, so a stuck flag cannot hang the capture.
  while (!steady && polls-- > 0) {
    if ((hw_.IndexedRead(0x70, 0x71, kStatusA) & kUpdateInProgress) != 0)
      continue;
    for (unsigned reg = 0; reg < 0x80; ++reg)
      cmos[reg] = hw_.IndexedRead(0x70, 0x71, static_cast<std::uint8_t>(reg));
    // Registers 0x00-0x09, the time and date, are read before 0x0A. If the copy of 0x0A shows the
    // flag set, an update may have overlapped them, and the whole set is read again.
    steady = (cmos[kStatusA] & kUpdateInProgress) == 0;
  }
  if (!steady) {
    board_.leftOut.push_back(
        "CMOS: the clock's update flag never cleared; the registers were taken as they read");
    for (unsigned reg = 0; reg < 0x80; ++reg)
      cmos[reg] = hw_.IndexedRead(0x70, 0x71, static_cast<std::uint8_t>(reg));
  }
  cmos[kStatusA] &= static_cast<std::uint8_t>(~kUpdateInProgress);  // the clock's, not stored

  // Which pair reaches the extended bank is found without the write a probe would make: a
  // pair that reads anything but all ones answers.
  static constexpr std::uint16_t kPairs[] = {0x72, 0x74};
  for (const std::uint16_t index : kPairs) {
    // Read into a separate buffer so that a silent pair's 0xFF bytes do not land in the result. If
    // neither pair answers, the upper half of `cmos` stays zero.
    std::array<std::uint8_t, 128> bank{};
    for (unsigned reg = 0; reg < 0x80; ++reg)
      bank[reg] = hw_.IndexedRead(index, static_cast<std::uint16_t>(index + 1),
                                  static_cast<std::uint8_t>(0x80 + reg));
    if (std::any_of(bank.begin(), bank.end(), [](std::uint8_t b) { return b != 0xFF; })) {
      std::copy(bank.begin(), bank.end(), cmos.begin() + 0x80);
      board_.cmosBank = HexText(index, 2);
      // The first pair that answers wins; with 0x72 answering, 0x74 is never touched.
      break;
    }
  }
  // The bank is kept as text, so its index port is parsed back to name the data port one above it:
  // "0x72" becomes 0x72, and 0x73 is printed.
  board_.read.push_back("CMOS: registers 0x00-0x7F through 0x70/0x71" +
                        (board_.cmosBank != "none"
                             ? ", the extended bank 0x80-0xFF through " + board_.cmosBank + "/" +
                                   HexText(std::stoul(board_.cmosBank, nullptr, 16) + 1, 2)
                             : std::string()));
  if (board_.cmosBank == "none") {
    board_.leftOut.push_back(
        "CMOS extended bank: neither 0x72/0x73 nor 0x74/0x75 reads anything but 0xFF (a bank "
        "holding only 0xFF cannot be told from none without a write)");
  }
  board_.clockTime = RtcTime(cmos);
  if (board_.clockTime) {
    board_.read.push_back("clock: the time the RTC registers show, fixed on the captured board");
  } else {
    board_.leftOut.push_back(
        "clock: the RTC registers show no valid time; the captured board's clock runs with the "
        "host's");
  }
  board_.cmos = cmos;
}

// Leaf 0 returns the vendor text in the order EBX, EDX, ECX, lowest byte first: 0x68747541 in EBX
// is "Auth", the start of "AuthenticAMD".
void Reader::ReadProcessor() {
  platform::CpuRegisters regs;
  regs.eax = 0;
  hw_.Cpuid(regs);
  std::string vendor;
  for (const std::uint32_t part : {regs.ebx, regs.edx, regs.ecx})
    for (int i = 0; i < 4; ++i)
      vendor += static_cast<char>(part >> (8 * i));
  if (std::all_of(vendor.begin(), vendor.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) {
    board_.cpuVendor = vendor;
    board_.read.push_back("CPU: vendor \"" + vendor + "\" (CPUID leaf 0)");
  } else {
    board_.leftOut.push_back("CPU vendor: CPUID leaf 0 gives no printable vendor text");
  }
  // Cleared because CPUID left its results in the registers. The MSR number goes in through ECX
  // and the value comes back as EDX:EAX.
  regs = {};
  regs.ecx = hw::HardwareAccess::kAmdNbConfigMsr;
  // A processor without this MSR makes the read return false, which is a normal result here: no
  // entry is added to `msrs`.
  if (hw_.ReadMsr(regs)) {
    const std::uint64_t value = (std::uint64_t{regs.edx} << 32) | regs.eax;
    board_.msrs.push_back({hw::HardwareAccess::kAmdNbConfigMsr, value});
    board_.read.push_back("MSR " + HexText(hw::HardwareAccess::kAmdNbConfigMsr, 8) + " = " +
                          HexText(value, 16) +
                          " (read, not written; whether it takes writes cannot be told "
                          "without one: the captured board's does)");
  } else {
    board_.read.push_back("MSR " + HexText(hw::HardwareAccess::kAmdNbConfigMsr, 8) +
                          ": the processor refuses the read; the captured board has none");
  }
}

// Reads one variable in at most two attempts. A 6000-byte variable fails at 4096, the firmware
// names 6000, and the second attempt succeeds with a buffer of that size. Should it ask for still
// more then, the result is empty.
std::optional<CapturedVariable> Reader::ReadVariable(firmware::VariableService& service,
                                                     const VariableName& variable) {
  std::uint32_t capacity = kFirstVariableRead;
  VariableTransport* transport = platform_.variableTransport();
  for (int attempt = 0; attempt < 2; ++attempt) {
    CapturedVariable captured{variable.name, variable.guid, 0, std::vector<std::uint8_t>(capacity)};
    // Goes in as the buffer's capacity and comes back as the size of the data, or as the size
    // needed when the buffer was too small.
    std::uint32_t size = capacity;
    std::uint32_t needed = 0;
    if (transport != nullptr) {
      const VariableTransport::Status status = transport->Get(
          variable.name, variable.guid.bytes, captured.attributes, captured.data, size);
      if (status == VariableTransport::Status::kSuccess) {
        captured.data.resize(size);
        return captured;
      }
      // Any other failure, such as a variable that does not exist, is an ordinary outcome and
      // leaves no line in the report.
      if (status != VariableTransport::Status::kBufferTooSmall)
        return std::nullopt;
      needed = size;
    } else {
      if (service.GetVariable(variable.name, variable.guid, &captured.attributes, size,
                              captured.data)) {
        board_.smiAnswered = true;
        captured.data.resize(size);
        return captured;
      }
      const std::optional<formats::VariableCallBlock>& answer = service.LastSmiAnswer();
      // No call made, or no handler took it (the block still holds the function code).
      if (!answer || answer->CommandStatus == firmware::VariableService::kGetVariableCode)
        return std::nullopt;
      // A refusal counts as an answer too: a changed command status shows that a handler ran, even
      // if it has no such variable.
      board_.smiAnswered = true;
      // 05 in bits 8-15 is taken as "buffer too small", the one refusal after which DataSize is
      // used as the size to retry with.
      if ((answer->CommandStatus & 0xFF00) != 0x0500)
        return std::nullopt;
      needed = answer->DataSize;
    }
    // A request for no more than was already offered would fail the same way again, so it ends the
    // attempts just as an oversized one does.
    if (needed <= capacity || needed > kLargestVariable) {
      board_.leftOut.push_back("variable " + variable.name + " " + variable.guid.ToString() +
                               ": the firmware asks for " + std::to_string(needed) +
                               " bytes, more than the capture takes (1 MiB)");
      return std::nullopt;
    }
    capacity = needed;
  }
  return std::nullopt;
}

void Reader::ReadVariables() {
  const std::optional<std::uint16_t> port =
      firmware::VariableService::ReadSmiCommandPort(hw_, options_.maxTableLength);
  board_.smiCommandPort = port.value_or(0);
  firmware::VariableService service(hw_, platform_);
  const bool transport = platform_.variableTransport() != nullptr;
  if (!transport && !port) {
    board_.read.push_back(
        "SMI: no SMI command port in the FADT; no variable could be read through the SMI");
    return;
  }

  using profiles::ProfileStore;
  using profiles::SlotProfileStore;
  std::vector<VariableName> names = {
      {std::string(formats::FlashRequest::kVariableName), formats::FlashRequest::kVendorGuid},
      {std::string(ProfileStore::kVersionVariable), ProfileStore::kVersionGuid},
      {std::string(profiles::NameListProfileStore::kListVariable), ProfileStore::kVersionGuid},
  };
  for (int slot = 0; slot < ProfileStore::kSlotCount; ++slot) {
    names.push_back({"PEL_USER_DEF_NAME0" + std::to_string(slot), SlotProfileStore::kSlotGuid});
    names.push_back({"PEL_USER_DEF0" + std::to_string(slot), SlotProfileStore::kSlotGuid});
  }
  {
    // The profiles the name list names live in variables of those names.
    firmware::PlatformIdentity identity(hw_);
    profiles::NameListProfileStore list(service, identity);
    for (int i = 0; list.listLoaded && i < ProfileStore::kSlotCount; ++i) {
      const std::string name = list.GetProfileName(i).NarrowText();
      if (!name.empty() && name != ProfileStore::kEmptyName)
        names.push_back({name, ProfileStore::kVersionGuid});
    }
  }
  names.insert(names.end(), options_.knownVariables.begin(), options_.knownVariables.end());

  std::set<std::pair<std::string, std::string>> seen;
  for (const VariableName& variable : names) {
    if (!seen.insert({variable.name, variable.guid.ToString()}).second)
      continue;
    if (!formats::IsBoardVariableName(variable.name)) {
      // A name from the firmware's profile list or the operating system's listing.
      board_.leftOut.push_back(
          "variable \"" + base::Escaped(variable.name) + "\" " + variable.guid.ToString() +
          ": not read; a board holds names of 1 to " + std::to_string(formats::kMaxVariableName) +
          " printable ASCII characters");
      continue;
    }
    std::optional<CapturedVariable> captured = ReadVariable(service, variable);
    if (captured && captured->data.empty()) {
      // efivarfs shows one as a file of its attributes alone; no store holds one.
      board_.leftOut.push_back("variable " + captured->name + " " + captured->guid.ToString() +
                               ": read with no data, which no variable holds");
    } else if (captured) {
      board_.read.push_back("variable " + captured->name + " " + captured->guid.ToString() +
                            ", attributes " + HexText(captured->attributes, 8) + ", " +
                            std::to_string(captured->data.size()) + " bytes");
      board_.variables.push_back(std::move(*captured));
    }
  }
  if (transport) {
    board_.read.push_back(
        std::string("variables: read through the operating system's variable service; the SMI "
                    "was not tried, and the captured board ") +
        (port ? "has a handler on the FADT's SMI command port"
              : "has no SMI handler (there is no SMI command port)"));
    board_.smiAnswered = port.has_value();
  } else {
    board_.read.push_back("SMI: command port " + HexText(*port, 4) + " (FADT); the firmware " +
                          (board_.smiAnswered ? "answers" : "does not answer") +
                          " variable reads through it");
  }
}

}  // namespace

// The Reader is a temporary that ends with this statement, so the references it holds are not used
// after the call; the board it returns is independent of it.
CapturedBoard ReadBoard(hw::HardwareAccess& hardware, platform::Platform& platform,
                        const CaptureOptions& options) {
  return Reader(hardware, platform, options).Read();
}

}  // namespace trevlo::toolkit::capture
