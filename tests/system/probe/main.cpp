// trevlo-hostprobe: exercises the Linux backend's access methods on the machine it runs on
// and prints what they read, one "KEY value" line each, for the system tests to compare
// with what other tools (lspci, the kernel's own files) read on the same machine. It goes
// through the same opt-in and availability checks as every other command.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "formats/guid.h"
#include "host/host_platform.h"

namespace {

using trevlo::host::HostNeeds;
using trevlo::host::HostOptions;
using trevlo::host::HostPlatform;

// Base 0 takes the number's base from its prefix: "0x10" is 16, "10" is ten and "010" is eight.
// stoul throws when the text does not start with a number or the number overflows, and main turns
// that into exit status 2.
std::uint32_t Number(const std::string& text) {
  return static_cast<std::uint32_t>(std::stoul(text, nullptr, 0));
}

// `digits` is the least number of hex digits, zero-padded and without the "0x": Hex(0xB3, 4) gives
// "0x00b3". A larger value prints in full rather than being cut. The widest text here, "0x" with
// 16 digits and the NUL, takes 19 of the 24 bytes.
std::string Hex(std::uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llx", digits, static_cast<unsigned long long>(value));
  return text;
}

// The inverse of HexBytes: two characters make one byte, so "5A01" gives 0x5A, 0x01. The loop
// needs a full pair, so empty text gives no bytes. A pair that does not start as a hex number
// makes stoul throw, which main reports as a bad argument.
std::vector<std::uint8_t> Bytes(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Three characters hold the two digits and the NUL that snprintf adds. Bytes are printed in
// address order with no separators, which is the form Bytes() reads.
std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  char pair[3];
  for (std::uint8_t byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

std::unique_ptr<HostPlatform> Open(HostNeeds needs, bool efivarfs = false) {
  HostOptions options;
  options.intent = "The host probe would read and write this machine's hardware.";
  options.needs = needs;
  options.needs.fatDrive = false;
  options.efivarfs = efivarfs;
  options.verbose = getenv("TREVLO_PROBE_VERBOSE") != nullptr;
  auto platform = trevlo::host::OpenHostPlatform(options);
  if (!platform) {
    std::cerr << "trevlo-hostprobe: " << platform.error() << "\n";
    return nullptr;
  }
  return std::move(*platform);
}

// Builds the needs from positional flags; the fields not set here keep their HostNeeds defaults.
// EfivarSet and Restart pass false for both required flags, as they touch neither ports nor
// physical memory.
HostNeeds Only(bool ports, bool memory, bool msr = false, bool lowMemory = false) {
  HostNeeds needs;
  needs.ports = ports;
  needs.memory = memory;
  needs.msr = msr;
  needs.lowMemory = lowMemory;
  return needs;
}

// PCI configuration mechanism 1: the address written to 0xCF8 selects a dword, and 0xCFC then
// gives its value, so no other write to 0xCF8 may come between the two. Bit 31 enables the access.
// For 00:1f.2, register 0, the address is 0x80000000 | 0xF800 | 0x200 = 0x8000FA00.
std::uint32_t Cf8Read(trevlo::platform::Ports& ports, unsigned bus, unsigned dev, unsigned fn,
                      unsigned reg) {
  ports.Out32(0xCF8, 0x80000000u | bus << 16 | dev << 11 | fn << 8 | (reg & 0xFC));
  return ports.In32(0xCFC);
}

// Every present function through the configuration ports, 256 bytes each.
int PciPorts() {
  auto platform = Open(Only(true, false));
  if (!platform)
    return 1;
  auto& ports = platform->ports();
  // All 256 bus numbers are tried, so functions behind bridges are found without following the
  // bridges.
  for (unsigned bus = 0; bus < 256; ++bus) {
    for (unsigned dev = 0; dev < 32; ++dev) {
      // A read that no function answers gives all ones, which is no valid vendor ID. A device must
      // have function 0, so its absence rules out the other seven.
      if (Cf8Read(ports, bus, dev, 0, 0) == 0xFFFFFFFF)
        continue;
      // The header type is byte 0x0E, the third byte of the dword at 0x0C, and its bit 7 marks a
      // device with several functions. A dword of 0x00800000 gives 0x80 after the shift. Without
      // this test, a single-function device that ignores the function number would be listed eight
      // times.
      const bool multi = ((Cf8Read(ports, bus, dev, 0, 0x0C) >> 16) & 0x80) != 0;
      for (unsigned fn = 0; fn < (multi ? 8u : 1u); ++fn) {
        if (Cf8Read(ports, bus, dev, fn, 0) == 0xFFFFFFFF)
          continue;
        std::vector<std::uint8_t> config;
        for (unsigned reg = 0; reg < 256; reg += 4) {
          const std::uint32_t value = Cf8Read(ports, bus, dev, fn, reg);
          // Splits the dword lowest byte first, which is configuration space order: 0x12348086
          // becomes 86 80 34 12.
          for (int i = 0; i < 4; ++i)
            config.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
        char bdf[16];
        std::snprintf(bdf, sizeof bdf, "%02x:%02x.%x", bus, dev, fn);
        std::cout << "PCI " << bdf << " " << HexBytes(config) << "\n";
      }
    }
  }
  return 0;
}

// The given functions ("00:1f.2") through the memory-mapped window at `base`.
int PciWindow(std::uint32_t base, const std::vector<std::string>& functions) {
  auto platform = Open(Only(false, true));
  if (!platform)
    return 1;
  for (const std::string& function : functions) {
    unsigned bus = 0, dev = 0, fn = 0;
    // Text that does not parse as hexadecimal bus:device.function is passed over without a line,
    // and the functions after it are still read.
    if (std::sscanf(function.c_str(), "%x:%x.%x", &bus, &dev, &fn) != 3)
      continue;
    std::vector<std::uint8_t> config;
    // A function has 4 KiB in this window, but only the first 256 bytes are read, so that the line
    // has the same length as the one PciPorts prints.
    for (unsigned reg = 0; reg < 256; reg += 4) {
      // A bus takes 1 MiB of the window, a device 32 KiB and a function 4 KiB. For 00:1f.2 that is
      // base + 0xF8000 + 0x2000 = base + 0xFA000. `base` has to be where the window starts for bus
      // 0.
      const std::uint32_t value =
          platform->memory().Read32(base + (bus << 20) + (dev << 15) + (fn << 12) + reg);
      for (int i = 0; i < 4; ++i)
        config.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    std::cout << "PCI " << function << " " << HexBytes(config) << "\n";
  }
  return 0;
}

// Reads single bytes in rising address order, so `at` needs no alignment. A count of 0 gives an
// empty vector.
std::vector<std::uint8_t> ReadBlock(trevlo::platform::PhysicalMemory& memory, std::uint32_t at,
                                    std::uint32_t count) {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t i = 0; i < count; ++i)
    bytes.push_back(memory.Read8(at + i));
  return bytes;
}

// The ACPI 1.0 road to the FADT: RSDP in the legacy area, RSDT, its tables, SMI_CMD.
int Acpi() {
  auto platform = Open(Only(false, true));
  if (!platform)
    return 1;
  auto& memory = platform->memory();
  std::uint32_t rsdp = 0;
  // The RSDP starts on a 16-byte boundary between 0xE0000 and 0xFFFFF. Zero can stand for "not
  // found yet" because the scan starts well above it, and the condition ends the loop at the first
  // valid structure.
  for (std::uint32_t at = 0xE0000; at < 0x100000 && rsdp == 0; at += 16) {
    const auto bytes = ReadBlock(memory, at, 20);
    if (std::memcmp(bytes.data(), "RSD PTR ", 8) != 0)
      continue;
    // The first 20 bytes must add up to 0 modulo 256. The signature alone is not enough, since the
    // same text can also lie in firmware code or data.
    std::uint8_t sum = 0;
    for (std::uint8_t byte : bytes)
      sum = static_cast<std::uint8_t>(sum + byte);
    if (sum == 0)
      rsdp = at;
  }
  if (rsdp == 0) {
    // A machine without this structure is a valid finding, so the exit status is 0.
    std::cout << "RSDP none\n";
    return 0;
  }
  std::cout << "RSDP " << Hex(rsdp, 8) << "\n";
  // The RSDT's address is at offset 16 of the RSDP, and a table's length is at offset 4 of its
  // header.
  const std::uint32_t rsdt = memory.Read32(rsdp + 16);
  const std::uint32_t length = memory.Read32(rsdt + 4);
  std::cout << "RSDT " << Hex(rsdt, 8) << " " << length << "\n";
  // The 36-byte header is followed by 4-byte table addresses: a length of 44 gives (44 - 36) / 4 =
  // 2 tables. A length of 0x10000 or more is taken as garbage and no entry is read, which also
  // keeps the walk short when the memory reads as all ones.
  for (std::uint32_t entry = rsdt + 36; entry + 4 <= rsdt + length && length < 0x10000;
       entry += 4) {
    const std::uint32_t table = memory.Read32(entry);
    const auto signature = ReadBlock(memory, table, 4);
    const std::string name(signature.begin(), signature.end());
    std::cout << "TABLE " << name << " " << Hex(table, 8) << " " << memory.Read32(table + 4)
              << "\n";
    // "FACP" is the signature of the FADT. Its SMI_CMD field is a dword at offset 48, of which the
    // low 16 bits are the I/O port.
    if (name == "FACP")
      std::cout << "SMI_CMD " << Hex(memory.Read32(table + 48) & 0xFFFF, 4) << "\n";
  }
  return 0;
}

// A CMOS register through 0x70/0x71: read, write its complement, read back, restore.
int CmosRoundTrip(std::uint8_t reg) {
  auto platform = Open(Only(true, false));
  if (!platform)
    return 1;
  auto& ports = platform->ports();
  // Both helpers select the register again before using the data port, so neither depends on what
  // an earlier access left in the index port.
  auto read = [&] {
    ports.Out8(0x70, reg);
    return ports.In8(0x71);
  };
  auto write = [&](std::uint8_t value) {
    ports.Out8(0x70, reg);
    ports.Out8(0x71, value);
  };
  const std::uint8_t old = read();
  // The complement changes every bit, so one reading shows whether all eight can be written: 0x26
  // should read back as 0xD9. The old value has to be saved before this write.
  write(static_cast<std::uint8_t>(~old));
  const std::uint8_t changed = read();
  // Restored before anything is printed, to keep the time with the changed value short.
  write(old);
  const std::uint8_t restored = read();
  std::cout << "CMOS " << Hex(reg, 2) << " " << Hex(old, 2) << " " << Hex(changed, 2) << " "
            << Hex(restored, 2) << "\n";
  return 0;
}

// Reads one model-specific register, then the CPU's vendor text. If the register cannot be read,
// the "failed" line is printed, the status is 1 and no CPUID line follows.
int Msr(std::uint32_t number) {
  auto platform = Open(Only(false, false, true));
  if (!platform)
    return 1;
  trevlo::platform::CpuRegisters regs;
  regs.ecx = number;
  if (!platform->processor().ReadMsr(regs, 0, 0)) {
    std::cout << "MSR " << Hex(number, 8) << " failed\n";
    return 1;
  }
  // EDX is the high half: EDX 1 with EAX 2 prints as 0x0000000100000002. It is widened to 64 bits
  // first, because shifting a 32-bit value by 32 is undefined.
  std::cout << "MSR " << Hex(number, 8) << " " << Hex(std::uint64_t{regs.edx} << 32 | regs.eax, 16)
            << "\n";
  trevlo::platform::CpuRegisters id;
  platform->processor().Cpuid(id);
  char vendor[13] = {};
  // The vendor text lies in EBX, EDX and ECX, in that order and not in register order. The
  // thirteenth byte stays zero and ends the string.
  std::memcpy(vendor, &id.ebx, 4);
  std::memcpy(vendor + 4, &id.edx, 4);
  std::memcpy(vendor + 8, &id.ecx, 4);
  std::cout << "CPUID " << vendor << "\n";
  return 0;
}

// The bytes at a physical address as the kernel's own view of RAM shows them: the
// /proc/kcore segment that covers it.
std::optional<std::vector<std::uint8_t>> KcoreRead(std::uint64_t physical, std::size_t count) {
  // Opening this file needs privileges. Without them the result is empty, which LowBuffer reports
  // as "unverified" and not as a mismatch.
  const int fd = open("/proc/kcore", O_RDONLY);
  if (fd < 0)
    return std::nullopt;
  std::uint8_t header[64];
  std::optional<std::vector<std::uint8_t>> result;
  if (pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header)) {
    // Fields of the 64-byte ELF64 header: the program headers' file offset at 32, the size of one
    // at 54 and their number at 56.
    std::uint64_t phoff;
    std::uint16_t phentsize, phnum;
    std::memcpy(&phoff, header + 32, 8);
    std::memcpy(&phentsize, header + 54, 2);
    std::memcpy(&phnum, header + 56, 2);
    for (unsigned i = 0; i < phnum && !result; ++i) {
      std::uint8_t entry[56];
      if (pread(fd, entry, sizeof entry, static_cast<off_t>(phoff + i * phentsize)) != 56)
        break;
      std::uint32_t type;
      std::uint64_t offset, paddr, filesz;
      std::memcpy(&type, entry, 4);
      std::memcpy(&offset, entry + 8, 8);
      std::memcpy(&paddr, entry + 24, 8);
      std::memcpy(&filesz, entry + 32, 8);
      // Only a loadable segment (type 1) that holds the whole range will do. An all-ones address
      // means that the kernel gives no physical address for the segment; skipping it also keeps
      // paddr + filesz from wrapping.
      if (type != 1 || paddr == ~std::uint64_t{0} || physical < paddr ||
          physical + count > paddr + filesz)
        continue;
      std::vector<std::uint8_t> bytes(count);
      // With paddr 0x1000 and file offset 0x3000, physical 0x2008 is read at 0x4008. A short read
      // leaves the result empty, and the loop goes on to the next segment.
      if (pread(fd, bytes.data(), count, static_cast<off_t>(offset + (physical - paddr))) ==
          static_cast<ssize_t>(count))
        result = bytes;
    }
  }
  // The paths after a successful open all come here, since the loop above leaves by break and not
  // by return.
  close(fd);
  return result;
}

// A low buffer's physical address, checked against the kernel's view of that RAM.
int LowBuffer() {
  auto platform = Open(Only(false, false, false, true));
  if (!platform)
    return 1;
  auto buffer = platform->lowMemory().Allocate(40);
  if (!buffer) {
    std::cout << "LOWBUF none\n";
    return 1;
  }
  // Sixteen mixed bytes, which are unlikely to be in that memory by chance. Written at offset 8,
  // they end at 24, inside the 40 bytes allocated.
  const std::vector<std::uint8_t> pattern = {'T',  'r',  'e',  'v',  'l',  'o',  0x5A, 0xA5,
                                             0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  buffer->Write(8, pattern);
  // Reads the same RAM by another route than the buffer's own, so a match shows that
  // PhysicalAddress() is the real one. The buffer must still be allocated at this point.
  const auto seen = KcoreRead(buffer->PhysicalAddress() + 8u, pattern.size());
  std::cout << "LOWBUF " << Hex(buffer->PhysicalAddress(), 8) << " "
            << (!seen              ? "unverified"
                : *seen == pattern ? "match"
                                   : "mismatch")
            << "\n";
  return 0;
}

// One variable call laid out by hand in low buffers and raised on the SMI command port 0xB2,
// for the call cases that only a real SMM handler can answer (a pointer into SMRAM):
//   set        SetVariable "TrevloSmiCase" of 4 bytes, attributes 7
//   get        GetVariable of it into an 8-byte buffer; the data must come back
//   delete     SetVariable of it with size 0
//   missing    GetVariable of a variable that does not exist
//   function2  the function code 0x02EF
//   moved      BlockAddress not the block's own
//   name-at A  the name's address A
//   data-at A  a read into the buffer at A
// Prints "SMICALL <case> status=0x...." and, for get, the data.
int SmiCase(const std::string& kind, std::uint32_t at) {
  auto platform = Open(Only(true, false, false, true));
  if (!platform)
    return 1;
  auto& low = platform->lowMemory();
  auto block = low.Allocate(40), name = low.Allocate(64), data = low.Allocate(8);
  if (!block || !name || !data) {
    std::cout << "SMICALL " << kind << " no low buffers\n";
    return 1;
  }
  const std::string text = kind == "missing" ? "TrevloSmiNone" : "TrevloSmiCase";
  std::vector<std::uint8_t> wide;
  for (const char c : text)
    wide.insert(wide.end(), {static_cast<std::uint8_t>(c), 0});
  wide.insert(wide.end(), {0, 0});
  name->Write(0, wide);
  const std::vector<std::uint8_t> value = {0xC0, 0xFF, 0xEE, 0x42};
  data->Write(0, kind == "set" ? value : std::vector<std::uint8_t>(8, 0));
  const bool set = kind == "set" || kind == "delete";
  std::uint32_t function = set ? 0x03EF : 0x01EF;
  if (kind == "function2")
    function = 0x02EF;
  const auto guid = trevlo::formats::Guid::Parse("{BBD1FC96-035D-41E6-A79C-7C5F9DAC5108}");
  std::vector<std::uint8_t> b(40, 0);
  std::copy(guid->bytes.begin(), guid->bytes.end(), b.begin());
  const auto le32 = [&](std::size_t offset, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      b[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  le32(0x10, kind == "name-at" ? at : name->PhysicalAddress());
  le32(0x14, set ? 7 : 0);
  le32(0x18, kind == "set" ? 4 : kind == "delete" ? 0 : 8);
  le32(0x1C, kind == "data-at" ? at : data->PhysicalAddress());
  le32(0x20, function);
  le32(0x24, block->PhysicalAddress() + (kind == "moved" ? 16u : 0u));
  block->Write(0, b);
  platform->processor().TriggerSmi({0xB2, 0xEF | (function & 0xFF00), block->PhysicalAddress(),
                                    block->PhysicalAddress() + 0x20});
  std::vector<std::uint8_t> after(40);
  block->Read(0, after);
  const std::uint32_t status = std::uint32_t{after[0x20]} | std::uint32_t{after[0x21]} << 8 |
                               std::uint32_t{after[0x22]} << 16 | std::uint32_t{after[0x23]} << 24;
  std::cout << "SMICALL " << kind << " status=" << Hex(status, 4);
  if (kind == "get") {
    std::vector<std::uint8_t> back(8);
    data->Read(0, back);
    std::cout << " size=" << (after[0x18] | after[0x19] << 8) << " data=" << HexBytes(back);
  }
  std::cout << "\n";
  return 0;
}

// All bytes are written before the first is read back, so a write that disturbs an earlier byte
// shows too. The bytes found are printed in both cases, and a mismatch gives status 1.
int MemWrite(std::uint32_t address, const std::string& hex) {
  auto platform = Open(Only(false, true));
  if (!platform)
    return 1;
  const auto bytes = Bytes(hex);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    platform->memory().Write8(address + static_cast<std::uint32_t>(i), bytes[i]);
  const auto back =
      ReadBlock(platform->memory(), address, static_cast<std::uint32_t>(bytes.size()));
  std::cout << "MEMWRITE " << Hex(address, 8) << " " << (back == bytes ? "match" : "mismatch")
            << " " << HexBytes(back) << "\n";
  return back == bytes ? 0 : 1;
}

int MemRead(std::uint32_t address, std::uint32_t count) {
  auto platform = Open(Only(false, true));
  if (!platform)
    return 1;
  std::cout << "MEM " << Hex(address, 8) << " "
            << HexBytes(ReadBlock(platform->memory(), address, count)) << "\n";
  return 0;
}

// One configuration byte through the ports; with `value`, written first.
int PciByte(const std::string& function, std::uint32_t reg, std::optional<std::uint32_t> value) {
  auto platform = Open(Only(true, false));
  if (!platform)
    return 1;
  unsigned bus = 0, dev = 0, fn = 0;
  if (std::sscanf(function.c_str(), "%x:%x.%x", &bus, &dev, &fn) != 3)
    return 1;
  auto& ports = platform->ports();
  if (value) {
    ports.Out32(0xCF8, 0x80000000u | bus << 16 | dev << 11 | fn << 8 | (reg & 0xFC));
    // The byte's place in the dword selects the data port: register 0x3E is selected as 0x3C and
    // written through 0xCFC + 2 = 0xCFE. A byte-wide write leaves the three neighbours alone,
    // where writing back a whole dword could clear status bits that are cleared by writing 1.
    ports.Out8(static_cast<std::uint16_t>(0xCFC + (reg & 3)), static_cast<std::uint8_t>(*value));
  }
  ports.Out32(0xCF8, 0x80000000u | bus << 16 | dev << 11 | fn << 8 | (reg & 0xFC));
  std::cout << "PCIB " << function << " " << Hex(reg, 2) << " "
            << Hex(ports.In8(static_cast<std::uint16_t>(0xCFC + (reg & 3))), 2) << "\n";
  return 0;
}

// One byte to an I/O port: the system tests mark where a run begins and ends in QEMU's log
// with writes to the APM status port 0xB3, which QEMU traces and which raise no SMI.
int PortWrite8(std::uint32_t port, std::uint32_t value) {
  // Checked before the platform is opened, and answered with 2 like the other bad arguments.
  // Without it, the casts below would turn port 0x100B3 into 0xB3.
  if (port > 0xFFFF || value > 0xFF)
    return 2;
  auto platform = Open(Only(true, false));
  if (!platform)
    return 1;
  platform->ports().Out8(static_cast<std::uint16_t>(port), static_cast<std::uint8_t>(value));
  std::cout << "OUT " << Hex(port, 4) << " " << Hex(value, 2) << "\n";
  return 0;
}

int EfivarSet(const std::string& name, const std::string& guidText, const std::string& hex) {
  // Asks for efivarfs and for no ports or memory.
  auto platform = Open(Only(false, false), true);
  if (!platform)
    return 1;
  const auto guid = trevlo::formats::Guid::Parse(guidText);
  if (!guid)
    return 1;
  const auto data = Bytes(hex);
  const auto status = platform->variableTransport()->Set(name, guid->bytes, 7, data);
  // Room for 256 bytes on input. It is cut to the size Get reports, or to nothing if Get fails, so
  // the comparison below sees just the bytes that were read.
  std::vector<std::uint8_t> back(256);
  std::uint32_t attributes = 0, size = 0;
  const auto got = platform->variableTransport()->Get(name, guid->bytes, attributes, back, size);
  back.resize(got == trevlo::platform::VariableTransport::Status::kSuccess ? size : 0);
  std::cout << "EFIVAR " << name << " set=" << static_cast<int>(status)
            << " get=" << static_cast<int>(got) << " attributes=" << attributes << " "
            << HexBytes(back) << "\n";
  // Success needs both an accepted Set and the same bytes read back; the line above shows both
  // statuses when they disagree.
  return status == trevlo::platform::VariableTransport::Status::kSuccess && back == data ? 0 : 1;
}

int Restart() {
  auto platform = Open(Only(false, false));
  if (!platform)
    return 1;
  // Flushed now, because a restart that works gives the process no later chance to write its
  // buffer.
  std::cout << "RESTART\n" << std::flush;
  platform->bios().WarmRestart();
  // Reached only if WarmRestart returns, which means that the machine did not restart; hence
  // status 1.
  std::cout << "RESTART failed: " << platform->hostBios().restartFailure() << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::string command = args.empty() ? "" : args[0];
  try {
    if (command == "pci-ports" && args.size() == 1)
      return PciPorts();
    if (command == "pci-window" && args.size() >= 2)
      return PciWindow(Number(args[1]), {args.begin() + 2, args.end()});
    if (command == "acpi" && args.size() == 1)
      return Acpi();
    if (command == "cmos-roundtrip" && args.size() == 2)
      return CmosRoundTrip(static_cast<std::uint8_t>(Number(args[1])));
    if (command == "msr" && args.size() == 2)
      return Msr(Number(args[1]));
    if (command == "lowbuf" && args.size() == 1)
      return LowBuffer();
    if (command == "mem-write" && args.size() == 3)
      return MemWrite(Number(args[1]), args[2]);
    if (command == "mem-read" && args.size() == 3)
      return MemRead(Number(args[1]), Number(args[2]));
    if (command == "pci-read8" && args.size() == 3)
      return PciByte(args[1], Number(args[2]), std::nullopt);
    if (command == "pci-write8" && args.size() == 4)
      return PciByte(args[1], Number(args[2]), Number(args[3]));
    if (command == "port-write8" && args.size() == 3)
      return PortWrite8(Number(args[1]), Number(args[2]));
    if (command == "efivar-set" && args.size() == 4)
      return EfivarSet(args[1], args[2], args[3]);
    if (command == "restart" && args.size() == 1)
      return Restart();
    if (command == "smi-case" && (args.size() == 2 || args.size() == 3))
      return SmiCase(args[1], args.size() == 3 ? Number(args[2]) : 0);
  } catch (const std::exception& error) {
    std::cerr << "trevlo-hostprobe: bad argument: " << error.what() << "\n";
    return 2;
  }
  std::cerr
      << "usage: trevlo-hostprobe pci-ports | pci-window BASE BB:DD.F... | acpi |\n"
         "  cmos-roundtrip REG | msr NUMBER | lowbuf | mem-write ADDR HEX |\n"
         "  mem-read ADDR COUNT | pci-read8 BB:DD.F REG | pci-write8 BB:DD.F REG VALUE |\n"
         "  port-write8 PORT VALUE | efivar-set NAME GUID HEX | restart | smi-case CASE [ADDR]\n";
  return 2;
}
