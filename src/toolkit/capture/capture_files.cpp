#include "toolkit/capture/capture_files.h"

#include "base/hex_text.h"
#include "formats/little_endian.h"
#include "formats/pci_config_header.h"
#include "hw/pci_location.h"

#include <cstdio>
#include <sstream>

namespace trevlo::toolkit::capture {

namespace {

// The variable store's default capacity; a captured store that holds more gets room for it.
constexpr std::uint64_t kDefaultCapacity = 65536;
// The ceiling, 16 MiB, on the capacity written to board.toml.
constexpr std::uint64_t kLargestCapacity = 16u << 20;

using base::HexText;
using formats::PciConfigHeader;

// Two digits and the closing zero fit the buffer; 0x0A gives "0a", so columns stay aligned.
std::string HexByte(std::uint8_t value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02x", value);
  return text;
}

// A TOML basic string.
std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    // Plain char may be signed: without the cast a byte such as 0xE9 would be negative, pass the
    // test for below 0x20 and be escaped as a control character.
    const auto unit = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (unit < 0x20 || unit == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", unit);
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::vector<std::uint8_t> Bytes(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// An lspci -xxxx style dump: a heading per function, rows of 16 bytes.
std::string PciDump(const CapturedBoard& board) {
  std::ostringstream dump;
  for (const CapturedFunction& f : board.functions) {
    char heading[64];
    const auto& c = f.config;
    // The class's base class and sub-class, the upper two of its three bytes.
    const unsigned classCode = formats::LoadLe24(c, PciConfigHeader::kClassCode) >> 8;
    const unsigned vendor = formats::LoadLe16(c, PciConfigHeader::kVendorId);
    const unsigned device = formats::LoadLe16(c, PciConfigHeader::kDeviceId);
    std::snprintf(heading, sizeof heading, " Class %04x: %04x:%04x\n", classCode, vendor, device);
    dump << hw::FormatPciAddress(f.bdf) << heading;
    for (std::size_t row = 0; row < c.size(); row += 16) {
      char offset[16];
      // Two digits are a minimum, so offsets widen as they grow: "00:", "10:", then "100:" from
      // byte 256 on.
      std::snprintf(offset, sizeof offset, "%02x:", static_cast<unsigned>(row));
      dump << offset;
      // The second bound ends the last row early if the size is no multiple of 16.
      for (std::size_t i = row; i < row + 16 && i < c.size(); ++i)
        dump << ' ' << HexByte(c[i]);
      dump << '\n';
    }
    dump << '\n';
  }
  return dump.str();
}

std::string BoardToml(const CapturedBoard& board, const std::string& source) {
  std::ostringstream toml;
  toml << "# Captured by trevlo-kit capture from " << source
       << ".\n# capture.txt tells what was read from what, and what was left out and why.\n\n";
  toml << "[board]\nname = " << Quoted("captured from " + source) << "\n\n";

  toml << "[memory]\n";
  if (board.ramMib)
    toml << "ram_mib = " << *board.ramMib << "\n";
  for (const MemoryImage& image : board.images)
    toml << "\n[[memory.image]]\naddress = " << HexText(image.address, 8)
         << "\nfile = " << Quoted(image.file) << "\n";

  toml << "\n[pci]\n";
  if (board.windowBase)
    toml << "window = " << HexText(*board.windowBase, 8) << "\n";
  if (board.windowBase && board.windowBuses)
    toml << "window_buses = " << *board.windowBuses << "\n";
  if (!board.functions.empty())
    toml << "dumps = [\"pci-functions.txt\"]\n";

  toml << "\n[cpu]\n";
  if (!board.cpuVendor.empty())
    toml << "vendor = " << Quoted(board.cpuVendor) << "\n";
  for (const CapturedMsr& msr : board.msrs)
    toml << "\n[[cpu.msr]]\nnumber = " << HexText(msr.number, 8) << "\nvalue = \""
         << HexText(msr.value, 16) << "\"\n";

  if (board.cmos) {
    toml << "\n[cmos]\nextended_bank = " << Quoted(board.cmosBank) << "\n\n[[cmos.bytes]]\n"
         << "register = 0x00\nvalues = [";
    const std::size_t count = board.cmosBank == "none" ? 0x80 : 0x100;
    for (std::size_t i = 0; i < count; ++i)
      toml << (i % 16 == 0 ? "\n  " : " ") << HexText((*board.cmos)[i], 2)
           << (i + 1 < count ? "," : "");
    toml << "\n]\n";
  }
  if (board.clockTime)
    toml << "\n[clock]\ntime = " << *board.clockTime << "\n";

  if (board.acpiFound) {
    // The tables are the memory images above; the firmware builds none of its own.
    toml << "\n[acpi]\ngenerate = false\nsmi_command_port = " << HexText(board.smiCommandPort, 4)
         << "\n";
    if (board.efiRsdpAddress)
      toml << "efi_rsdp_address = " << HexText(*board.efiRsdpAddress, 8) << "\n";
  }
  toml << "\n[smm]\nhandler = " << (board.smiAnswered ? "true" : "false") << "\n";

  std::uint64_t used = 0;
  for (const CapturedVariable& v : board.variables)
    used += 2 * (v.name.size() + 1) + v.data.size();
  toml << "\n[variables]\n";
  if (used > kDefaultCapacity)
    toml << "capacity = " << std::min(used, kLargestCapacity) << "\n";
  for (const CapturedVariable& v : board.variables) {
    toml << "\n[[variables.entry]]\nname = " << Quoted(v.name) << "\nguid = \"" << v.guid.ToString()
         << "\"\nattributes = " << HexText(v.attributes, 8) << "\nhex = \"";
    for (std::size_t i = 0; i < v.data.size(); ++i)
      toml << (i > 0 && i % 32 == 0 ? " " : "") << HexByte(v.data[i]);
    toml << "\"\n";
  }
  return toml.str();
}

std::string Account(const CapturedBoard& board, const std::string& source,
                    const std::vector<std::string>& facts) {
  std::ostringstream text;
  text << "Board captured by trevlo-kit capture\n\nsource: " << source << "\n";
  for (const std::string& fact : facts)
    text << fact << "\n";
  // Both headings appear even when the board's lists are empty.
  text << "\nRead:\n";
  for (const std::string& line : board.read)
    text << "- " << line << "\n";
  text << "\nLeft out:\n";
  for (const std::string& line : board.leftOut)
    text << "- " << line << "\n";
  text << "- drive C: its files are not part of the board; the captured board's C/ starts "
          "empty\n";
  text << "\nWritten on the source: nothing but the index and address ports that reads go "
          "through (0xCF8; 0x70, and 0x72 and 0x74 for the extended bank), and for each "
          "variable read through the SMI the call block in the program's own buffers and the "
          "command byte at the SMI command port.\n";
  return text.str();
}

}  // namespace

std::vector<CaptureFile> CaptureFolder(const CapturedBoard& board, const std::string& source,
                                       const std::vector<std::string>& facts) {
  std::vector<CaptureFile> files;
  files.push_back({"board.toml", Bytes(BoardToml(board, source))});
  if (!board.functions.empty())
    files.push_back({"pci-functions.txt", Bytes(PciDump(board))});
  // Each image goes under the name that BoardToml wrote as its file key.
  for (const MemoryImage& image : board.images)
    files.push_back({image.file, image.bytes});
  files.push_back({"capture.txt", Bytes(Account(board, source, facts))});
  return files;
}

}  // namespace trevlo::toolkit::capture
