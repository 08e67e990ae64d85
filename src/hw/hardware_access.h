#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "base/dyn_string.h"
#include "hw/flat_memory.h"
#include "hw/pci_location.h"
#include "hw/pci_match.h"
#include "hw/search_steps.h"
#include "platform/platform.h"

namespace trevlo::hw {

using platform::CpuRegisters;

// The parts of the construction's set-up that run. A command that uses neither the window
// nor extended registers through the ports leaves them out, and with them the memory reads
// of the discovery and the AMD register: on a machine whose kernel gives a command only the
// methods it needs, the set-up reaches nothing more. Without discovery no window is found;
// without the AMD set-up the port path reaches registers 0x00..0xFF only.
struct SetUpParts {
  bool discovery = true;
  bool amdExtendedCf8 = true;
};

// The one object through which the program reaches hardware: physical memory (inherited
// set-up and primitives), I/O ports, PCI configuration space by the 0xCF8/0xCFC port pair
// and by the memory-mapped configuration window (ECAM), and processor registers.
//
// Construction, in this order: the flat-memory set-up, DiscoverEcamBase, and on an AMD
// northbridge that identifies as exactly 0x12001022 at 00:18.0, EnableExtendedCf8 so that
// the port path reaches extended registers 0x100..0xFFF (each of the two only where
// SetUpParts has it). Nothing is undone at destruction.
//
// With SetUp::kReadOnly the processor is left as it is: the northbridge configuration
// register is read, not written, and the port path reaches extended registers only when
// its bit 46 is already set. Reading a board without changing it (a capture, a dry run)
// takes this form.
//
// Results follow the program's conventions: no exceptions, all-ones values for absence
// (0xFF.., NotFoundAddress, Bdf::kNoDevice), booleans where an operation can be refused.
class HardwareAccess : public FlatMemory {
 public:
  static constexpr std::uint32_t NotFoundAddress = 0xFFFFFFFF;
  static constexpr std::uint32_t kNoEcamBase = 0xFFFFFFFF;
  // The pattern of a memory search holds 1 to kMaxPatternLength bytes.
  static constexpr std::uint32_t kMaxPatternLength = 255;
  static constexpr std::uint16_t kConfigAddressPort = 0x0CF8;
  static constexpr std::uint16_t kConfigDataPort = 0x0CFC;
  // AMD's northbridge configuration register; bit 46 enables extended configuration cycles
  // through 0xCF8/0xCFC.
  static constexpr std::uint32_t kAmdNbConfigMsr = 0xC001001F;
  // 00:18.0 register 0x00 on the AMD northbridge that gets the extended set-up.
  static constexpr std::uint32_t kAmdNorthbridgeId = 0x12001022;
  // Loaded in EDI around RDMSR and WRMSR: the password AMD documents for its protected
  // model-specific registers; other registers ignore EDI.
  static constexpr std::uint32_t kMsrEdi = 0x9C5A203A;
  // Loaded in ESI around RDMSR and WRMSR. No processor gives ESI a meaning there; it is
  // fixed at zero so that the register state around the instruction is always the same.
  static constexpr std::uint32_t kMsrEsi = 0x00000000;

  enum class SetUp {
    kFull,      // as described above
    kReadOnly,  // no model-specific register is written
  };

  explicit HardwareAccess(platform::Platform& platform, SetUp setUp = SetUp::kFull,
                          SetUpParts parts = SetUpParts());

  // --- Fields ---------------------------------------------------------------------------
  // True when discovery matched a window base.
  bool ecamFound = false;
  // Physical base of the memory-mapped configuration window; kNoEcamBase when none.
  std::uint32_t ecamBase = kNoEcamBase;
  // Scratch of the latest port-path access: the address written to 0xCF8 and the data port
  // (0xCFC + register & 3).
  std::uint32_t cf8Address = 0;
  std::uint16_t cf8DataPort = 0;
  // Scratch of the latest window access: the dword's physical address and the byte lane.
  std::uint32_t ecamAddress = 0;
  std::uint8_t ecamLane = 0;

  // True when the constructor applied the AMD extended-register set-up, so that the port
  // path reaches registers 0x100..0xFFF.
  bool ExtendedCf8Enabled() const { return extendedCf8; }

  // --- I/O ports ------------------------------------------------------------------------
  std::uint8_t InByte(std::uint16_t port) { return ports.In8(port); }
  std::uint16_t InWord(std::uint16_t port) { return ports.In16(port); }
  std::uint32_t InDword(std::uint16_t port) { return ports.In32(port); }
  void OutByte(std::uint16_t port, std::uint8_t value) { ports.Out8(port, value); }
  void OutWord(std::uint16_t port, std::uint16_t value) { ports.Out16(port, value); }
  void OutDword(std::uint16_t port, std::uint32_t value) { ports.Out32(port, value); }

  // --- Physical memory ------------------------------------------------------------------
  std::uint8_t MemReadByte(std::uint32_t address) { return FlatReadByte(address); }
  std::uint16_t MemReadWord(std::uint32_t address) { return FlatReadWord(address); }
  std::uint32_t MemReadDword(std::uint32_t address) { return FlatReadDword(address); }
  bool MemWriteByte(std::uint32_t address, std::uint8_t value);
  bool MemWriteWord(std::uint32_t address, std::uint16_t value);
  bool MemWriteDword(std::uint32_t address, std::uint32_t value);

  // Copies destination.size() bytes from consecutive physical addresses (wrapping at 4 GiB),
  // ascending, one byte access each. Always true.
  bool MemReadBlock(std::uint32_t address, std::span<std::uint8_t> destination);
  bool MemReadPage(std::uint32_t address, std::span<std::uint8_t, 256> destination);
  // Writes source.size() bytes, ascending, one byte access each. Always true.
  bool MemWriteBlock(std::uint32_t address, std::span<const std::uint8_t> source);
  bool MemWritePage(std::uint32_t address, std::span<const std::uint8_t, 256> source);

  // The pattern search. Candidates start, start + stride, ... are compared with the pattern
  // in 256-byte windows read with MemReadBlock; the budget `length` falls by 256 - P per
  // full window (P the pattern length), so the scan runs somewhat past start + length, and
  // a match that straddles two windows is found. Answers the address of the (skip + 1)-th
  // match, or NotFoundAddress. A pattern of 0 or more than kMaxPatternLength bytes finds
  // nothing and reads no memory.
  std::uint32_t MemSearch(std::uint32_t start, std::uint32_t length, Stride stride, Skip skip,
                          std::span<const std::uint8_t> pattern);
  // The forms that fill in what they do not take: stride 1, skip 0. A text pattern is
  // NUL-terminated (its length is the text's); a DynString pattern has its declared length.
  std::uint32_t MemSearch(std::uint32_t start, std::uint32_t length, Stride stride, Skip skip,
                          const char* text);
  std::uint32_t MemSearch(std::uint32_t start, std::uint32_t length, Stride stride,
                          std::span<const std::uint8_t> pattern);
  std::uint32_t MemSearch(std::uint32_t start, std::uint32_t length, Stride stride,
                          const char* text);
  std::uint32_t MemSearch(std::uint32_t start, std::uint32_t length, Skip skip,
                          std::span<const std::uint8_t> pattern);
  std::uint32_t MemSearch(std::uint32_t start, std::uint32_t length, Skip skip, const char* text);
  std::uint32_t MemSearch(std::uint32_t start, std::uint32_t length,
                          std::span<const std::uint8_t> pattern);
  std::uint32_t MemSearch(std::uint32_t start, std::uint32_t length, const char* text);
  std::uint32_t MemSearch(std::uint32_t start, std::uint32_t length, Stride stride, Skip skip,
                          const base::DynString& pattern);
  std::uint32_t MemSearch(std::uint32_t start, std::uint32_t length, Stride stride,
                          const base::DynString& pattern);
  std::uint32_t MemSearch(std::uint32_t start, std::uint32_t length, Skip skip,
                          const base::DynString& pattern);
  std::uint32_t MemSearch(std::uint32_t start, std::uint32_t length,
                          const base::DynString& pattern);

  // --- PCI configuration through the ports ---------------------------------------------
  // cf8Address = 0x80000000 + (register bits 11..8 << 24) + (bus << 16) + (device << 11)
  // + (function << 8) + (register & 0xFC); cf8DataPort = 0xCFC + (register & 3). Device
  // below 32 and function below 8: the parts are added, not masked.
  void BuildCf8Address(Bus bus, Device device, Function function, std::uint16_t reg);

  // Each access writes cf8Address to 0xCF8, then makes one access of its width at
  // cf8DataPort. An absent function reads all ones.
  std::uint8_t PciReadByte(Bus bus, Device device, Function function, std::uint16_t reg);
  std::uint16_t PciReadWord(Bus bus, Device device, Function function, std::uint16_t reg);
  std::uint32_t PciReadDword(Bus bus, Device device, Function function, std::uint16_t reg);
  void PciWriteByte(Bus bus, Device device, Function function, std::uint16_t reg,
                    std::uint8_t value);
  void PciWriteWord(Bus bus, Device device, Function function, std::uint16_t reg,
                    std::uint16_t value);
  void PciWriteDword(Bus bus, Device device, Function function, std::uint16_t reg,
                     std::uint32_t value);
  std::uint8_t PciReadByte(Bdf bdf, std::uint16_t reg);
  std::uint16_t PciReadWord(Bdf bdf, std::uint16_t reg);
  std::uint32_t PciReadDword(Bdf bdf, std::uint16_t reg);
  void PciWriteByte(Bdf bdf, std::uint16_t reg, std::uint8_t value);
  void PciWriteWord(Bdf bdf, std::uint16_t reg, std::uint16_t value);
  void PciWriteDword(Bdf bdf, std::uint16_t reg, std::uint32_t value);

  // Dword reads (writes) of registers 0x00, 0x04, ... in ascending order.
  void PciReadConfig256(Bus bus, Device device, Function function,
                        std::span<std::uint32_t, 64> destination);
  void PciReadConfig4K(Bus bus, Device device, Function function,
                       std::span<std::uint32_t, 1024> destination);
  void PciWriteConfig256(Bus bus, Device device, Function function,
                         std::span<const std::uint32_t, 64> source);
  void PciWriteConfig4K(Bus bus, Device device, Function function,
                        std::span<const std::uint32_t, 1024> source);
  void PciReadConfig256(Bdf bdf, std::span<std::uint32_t, 64> destination);
  void PciWriteConfig256(Bdf bdf, std::span<const std::uint32_t, 64> source);

  // Scans buses 0..255, devices 0..31 through the ports; functions 1..7 only where function
  // 0's header type has bit 7 set. Answers the (skip + 1)-th function that PciMatchFunction
  // accepts, or Bdf::kNoDevice.
  Bdf PciFindDevice(std::uint32_t match, std::uint8_t skip, std::uint8_t mode);
  Bdf PciFindDevice(PciId id, std::uint8_t skip);
  Bdf PciFindDevice(PciId id);
  Bdf PciFindDevice(PciClass classCode, std::uint8_t skip);
  Bdf PciFindDevice(PciClass classCode);
  // Whether one function matches in the given PciMatchMode; any other mode matches nothing,
  // and neither does an absent function (its register reads all ones).
  bool PciMatchFunction(Bus bus, Device device, Function function, std::uint32_t match,
                        std::uint8_t mode);

  // --- PCI configuration through the memory-mapped window -------------------------------
  // Sets ecamAddress = ecamBase + (bus << 20) + (device << 15) + (function << 12)
  // + (register & 0xFFC) and ecamLane = register & 3; false, leaving both, without a window.
  bool EcamLocate(Bus bus, Device device, Function function, std::uint16_t reg);
  // Each reads the whole dword and takes the lane's byte, or for a word the low half at
  // lane 0 and the high half otherwise. All ones, without a memory access, when no window.
  std::uint8_t EcamReadByte(Bus bus, Device device, Function function, std::uint16_t reg);
  std::uint16_t EcamReadWord(Bus bus, Device device, Function function, std::uint16_t reg);
  std::uint32_t EcamReadDword(Bus bus, Device device, Function function, std::uint16_t reg);
  // Byte and word writes read the dword, replace their part and write it back. False,
  // writing nothing, when no window.
  bool EcamWriteByte(Bus bus, Device device, Function function, std::uint16_t reg,
                     std::uint8_t value);
  bool EcamWriteWord(Bus bus, Device device, Function function, std::uint16_t reg,
                     std::uint16_t value);
  bool EcamWriteDword(Bus bus, Device device, Function function, std::uint16_t reg,
                      std::uint32_t value);
  // Dword reads of every register (0xFFFFFFFF each when no window). Always true.
  bool EcamReadConfig256(Bus bus, Device device, Function function,
                         std::span<std::uint32_t, 64> destination);
  bool EcamReadConfig4K(Bus bus, Device device, Function function,
                        std::span<std::uint32_t, 1024> destination);
  // True when all were written; false at the first refused write, after which nothing more
  // is written.
  bool EcamWriteConfig4K(Bus bus, Device device, Function function,
                         std::span<const std::uint32_t, 1024> source);

  // --- Discovery and processor set-up ---------------------------------------------------
  // Takes the first present function 0 (bus, then device order) and its registers 0x00 and
  // 0x08 through the ports, then tries the window bases 0xFE000000, 0xFC000000, ... down to
  // 0xB2000000 until the window shows the same two registers.
  void DiscoverEcamBase();
  // True for a base DiscoverEcamBase tries.
  static bool EcamCandidate(std::uint32_t base);
  // Sets bit 46 of kAmdNbConfigMsr. False, writing nothing, when the register cannot be read;
  // else the result of the write.
  bool EnableExtendedCf8();
  // True when bit 46 of kAmdNbConfigMsr is set; false also when it cannot be read.
  bool ExtendedCf8AlreadyEnabled();
  // Clears bit 50 of kAmdNbConfigMsr, with the same rule.
  bool ClearNbConfigBit50();
  // RDMSR / WRMSR of the register in the ECX slot (EDX:EAX the value), with kMsrEsi and
  // kMsrEdi loaded. False when the processor refused the access.
  bool ReadMsr(CpuRegisters& regs);
  bool WriteMsr(const CpuRegisters& regs);
  // CPUID with the leaf in the EAX slot (sub-leaf in ECX); all four slots receive the
  // results. Always true.
  bool Cpuid(CpuRegisters& regs);

  // --- Toolkit members ------------------------------------------------------------------
  // destination.size() bytes from ports port, port + 1, ... (16-bit port numbers).
  void InBlock(std::uint16_t port, std::span<std::uint8_t> destination);
  // As InBlock, but a port listed in `skipped` is not read and its byte becomes 0.
  void InBlockSkipping(std::uint16_t port, std::span<std::uint8_t> destination,
                       std::span<const std::uint16_t> skipped);
  void OutBlock(std::uint16_t port, std::span<const std::uint8_t> source);
  // As OutBlock, but a port listed in `skipped` is not written.
  void OutBlockSkipping(std::uint16_t port, std::span<const std::uint8_t> source,
                        std::span<const std::uint16_t> skipped);

  // Index/data port pairs: the index goes to indexPort, then one byte moves at dataPort.
  std::uint8_t IndexedRead(std::uint16_t indexPort, std::uint16_t dataPort, std::uint8_t index);
  // Reads index + 1, then index: (first << 8) | second.
  std::uint16_t IndexedReadWord(std::uint16_t indexPort, std::uint16_t dataPort,
                                std::uint8_t index);
  // Reads index + 3, + 2, + 1, + 0, assembled high byte first.
  std::uint32_t IndexedReadDword(std::uint16_t indexPort, std::uint16_t dataPort,
                                 std::uint8_t index);
  void IndexedWrite(std::uint16_t indexPort, std::uint16_t dataPort, std::uint8_t index,
                    std::uint8_t value);
  // The value's bytes, low byte first, to index, index + 1 (, + 2, + 3).
  void IndexedWriteWord(std::uint16_t indexPort, std::uint16_t dataPort, std::uint8_t index,
                        std::uint16_t value);
  void IndexedWriteDword(std::uint16_t indexPort, std::uint16_t dataPort, std::uint8_t index,
                         std::uint32_t value);
  // Indexes first .. end - 1 (first taken as 8 bits, end at most 256) to or from buffer[0],
  // buffer[1], ...; a listed index is skipped (read as 0, or not written). Stops early at the
  // buffer's end. Answers the index after the last one moved. The forms without first and
  // end cover indexes 0..255.
  std::uint16_t IndexedReadRange(std::uint16_t indexPort, std::uint16_t dataPort,
                                 std::uint16_t first, std::uint16_t end,
                                 std::span<std::uint8_t> destination);
  std::uint16_t IndexedReadRange(std::uint16_t indexPort, std::uint16_t dataPort,
                                 std::uint16_t first, std::uint16_t end,
                                 std::span<std::uint8_t> destination,
                                 std::span<const std::uint16_t> skipped);
  std::uint16_t IndexedReadRange(std::uint16_t indexPort, std::uint16_t dataPort,
                                 std::span<std::uint8_t, 256> destination);
  std::uint16_t IndexedReadRange(std::uint16_t indexPort, std::uint16_t dataPort,
                                 std::span<std::uint8_t, 256> destination,
                                 std::span<const std::uint16_t> skipped);
  std::uint16_t IndexedWriteRange(std::uint16_t indexPort, std::uint16_t dataPort,
                                  std::uint16_t first, std::uint16_t end,
                                  std::span<const std::uint8_t> source);
  std::uint16_t IndexedWriteRange(std::uint16_t indexPort, std::uint16_t dataPort,
                                  std::uint16_t first, std::uint16_t end,
                                  std::span<const std::uint8_t> source,
                                  std::span<const std::uint16_t> skipped);
  std::uint16_t IndexedWriteRange(std::uint16_t indexPort, std::uint16_t dataPort,
                                  std::span<const std::uint8_t, 256> source);
  std::uint16_t IndexedWriteRange(std::uint16_t indexPort, std::uint16_t dataPort,
                                  std::span<const std::uint8_t, 256> source,
                                  std::span<const std::uint16_t> skipped);

  // The AMD northbridge's indirect registers at 00:18.2: the index goes to register `reg`,
  // the data lies at reg + 4, and bit 31 of `reg` reports completion. The completion wait is
  // bounded (kAmdIndirectPolls): false when the access did not complete, with `value` all
  // ones for a read.
  bool AmdIndirectRead(std::uint16_t reg, std::uint32_t index, std::uint32_t& value);
  bool AmdIndirectWrite(std::uint16_t reg, std::uint32_t index, std::uint32_t data);

  // Waits for `count` toggles of the refresh bit (bit 4 of port 0x61). Each wait is bounded
  // (kRefreshTogglePolls); false when the bit stopped toggling.
  bool WaitRefreshToggles(std::uint32_t count);

  // BIOS keyboard service 0x16, AH = 0x05, CX = keystroke (scan code high, character low).
  // False when the keyboard buffer is full.
  bool PushKeystroke(std::uint16_t keystroke);

  // --- The platform's firmware interface -------------------------------------------------
  // The RSDP's physical address as the platform's firmware tells it (the EFI configuration
  // table on a UEFI machine); nothing when it tells none.
  std::optional<std::uint64_t> FirmwareRsdpAddress() { return platform_.FirmwareRsdpAddress(); }

 private:
  void SelectCf8Register(Bus bus, Device device, Function function, std::uint16_t reg);
  bool WaitAmdIndirectDone(std::uint16_t reg);
  bool UpdateNbConfig(std::uint32_t setInEdx, std::uint32_t clearInEdx);

  platform::Platform& platform_;
  platform::Bios& bios;
  bool extendedCf8 = false;
};

}  // namespace trevlo::hw
