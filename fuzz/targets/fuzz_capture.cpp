// The capture reader (trevlo-kit capture's `ReadBoard`) on a board whose memory, CMOS and
// firmware variables the input gives, then the folder it makes of what it read: the firmware
// area and the ACPI tables the walks reach (the RSDT's and the XSDT's), the identity record,
// the CMOS and its clock, the variables and the profiles the name list names.
//
// Input: a flags byte, the number of reads of CMOS register 0x0A that show an update in
// progress (0xFF: every one), four chunks (chunks.h): the 256 CMOS bytes (0x00-0x7F, then
// the extended bank), the data every variable read finds, the setup profiles' name list and
// their layout version; then memory runs (fuzz_board.h) to the input's end, which lay out the
// firmware area and the tables.
//
// Oracles: the reader writes only the index ports of the CMOS (never a data port) and no
// memory (fuzz::InputMemory traps a write); the folder's files have names of their own; the
// folder's board.toml is one the board file loader reads.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board/description/board_toml.h"
#include "check.h"
#include "chunks.h"
#include "fuzz_board.h"
#include "hw/hardware_access.h"
#include "input_memory.h"
#include "platform/ports.h"
#include "support/forwarding_platform.h"
#include "toolkit/capture/board_reader.h"
#include "toolkit/capture/capture_files.h"
#include "toolkit/profiles/name_list_profile_store.h"
#include "toolkit/profiles/profile_store.h"
#include "variable_table.h"

namespace {

using namespace trevlo;
using fuzz::Check;

constexpr std::size_t kHeaderSize = 2;
constexpr std::size_t kChunks = 4;
enum ChunkIndex { kCmos, kVariableData, kNameList, kLayoutVersion };
// Flags.
constexpr std::uint8_t kReadCmos = 0x01;
constexpr std::uint8_t kThroughTransport = 0x02;  // else through the SMI (the board's handler)
constexpr std::uint8_t kBankAt72 = 0x04;          // the extended bank answers at 0x72/0x73
constexpr std::uint8_t kBankAt74 = 0x08;          // ... or at 0x74/0x75
constexpr std::uint8_t kUpdateForever = 0xFF;
constexpr std::uint8_t kStatusA = 0x0A;
constexpr std::uint8_t kUpdateInProgress = 0x80;
// What one memory run can lay out: the longest table an input can fill (the system's 16 MiB,
// copied byte by byte, cost an input seconds).
constexpr std::uint32_t kTableBound = 64u << 10;

// The CMOS the input gives behind the index/data pairs 0x70/0x71 and, where the flags put
// the extended bank, 0x72/0x73 or 0x74/0x75; every other port is the fuzz board's. A data
// port written is a fault: the capture changes nothing on the board.
class InputCmosPorts final : public platform::Ports {
 public:
  explicit InputCmosPorts(platform::Ports& inner) : inner_(inner) {}

  void Set(std::span<const std::uint8_t> cmos, std::uint16_t bankPort, std::uint8_t updates) {
    cmos_.fill(0);
    std::copy_n(cmos.begin(), std::min(cmos.size(), cmos_.size()), cmos_.begin());
    bankPort_ = bankPort;
    updates_ = updates;
  }

  std::uint8_t In8(std::uint16_t port) override {
    if (port == 0x71)
      return Register(static_cast<std::uint8_t>(index_[0] & 0x7F));
    if (port == 0x73 || port == 0x75) {
      const auto pair = static_cast<std::uint16_t>(port - 1);
      return pair == bankPort_ ? cmos_[0x80 | (index_[pair == 0x72 ? 1 : 2] & 0x7F)] : 0xFF;
    }
    return inner_.In8(port);
  }
  std::uint16_t In16(std::uint16_t port) override {
    Check(!Cmos(port));
    return inner_.In16(port);
  }
  std::uint32_t In32(std::uint16_t port) override {
    Check(!Cmos(port));
    return inner_.In32(port);
  }
  void Out8(std::uint16_t port, std::uint8_t value) override {
    if (port == 0x70 || port == 0x72 || port == 0x74) {
      index_[(port - 0x70) / 2] = value;
      return;
    }
    Check(!Cmos(port));
    inner_.Out8(port, value);
  }
  void Out16(std::uint16_t port, std::uint16_t value) override {
    Check(!Cmos(port));
    inner_.Out16(port, value);
  }
  void Out32(std::uint16_t port, std::uint32_t value) override {
    Check(!Cmos(port));
    inner_.Out32(port, value);
  }

 private:
  static bool Cmos(std::uint16_t port) { return port >= 0x70 && port <= 0x75; }
  std::uint8_t Register(std::uint8_t reg) {
    if (reg != kStatusA)
      return cmos_[reg];
    const bool updating = updates_ != 0;
    if (updates_ != 0 && updates_ != kUpdateForever)
      --updates_;
    return updating ? cmos_[reg] | kUpdateInProgress
                    : static_cast<std::uint8_t>(cmos_[reg] & ~kUpdateInProgress);
  }

  platform::Ports& inner_;
  std::array<std::uint8_t, 256> cmos_{};
  std::array<std::uint8_t, 3> index_{};
  std::uint16_t bankPort_ = 0;
  std::uint8_t updates_ = 0;
};

// The fuzz board with the input's memory, CMOS and, when the input asks, variables through the
// platform's transport.
class InputPlatform final : public test_support::ForwardingPlatform {
 public:
  explicit InputPlatform(platform::Platform& inner)
      : ForwardingPlatform(inner), ports_(inner.ports()) {}
  fuzz::InputMemory& input() { return memory_; }
  InputCmosPorts& cmos() { return ports_; }
  fuzz::VariableTable& variables() { return variables_; }
  bool throughTransport = false;

  platform::PhysicalMemory& memory() override { return memory_; }
  platform::Ports& ports() override { return ports_; }
  platform::VariableTransport* variableTransport() override {
    return throughTransport ? &variables_ : ForwardingPlatform::variableTransport();
  }

 private:
  fuzz::InputMemory memory_;
  InputCmosPorts ports_;
  fuzz::VariableTable variables_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::FuzzBoard board;
  static InputPlatform platform(board.platform());
  static hw::HardwareAccess hardware(platform, hw::HardwareAccess::SetUp::kReadOnly);
  if (size < kHeaderSize)
    return 0;
  const std::uint8_t flags = data[0];
  std::span<const std::uint8_t> rest = std::span(data, size).subspan(kHeaderSize);
  const std::vector<fuzz::Chunk> chunks = fuzz::DecodeChunks(rest, kChunks, &rest);
  platform.input().Place(fuzz::DecodeMemoryRuns(rest));
  const std::uint16_t bankPort = (flags & kBankAt72) != 0   ? 0x72
                                 : (flags & kBankAt74) != 0 ? 0x74
                                                            : 0;
  platform.cmos().Set(chunks[kCmos].value_or(std::span<const std::uint8_t>()), bankPort, data[1]);
  platform.throughTransport = (flags & kThroughTransport) != 0;
  fuzz::VariableTable& variables = platform.variables();
  if (chunks[kVariableData])
    variables.fallback = fuzz::ChunkBytes(chunks[kVariableData]);
  using toolkit::profiles::ProfileStore;
  if (chunks[kNameList])
    variables.Preset(std::string(toolkit::profiles::NameListProfileStore::kListVariable),
                     ProfileStore::kVersionGuid.bytes, fuzz::ChunkBytes(chunks[kNameList]));
  if (chunks[kLayoutVersion])
    variables.Preset(std::string(ProfileStore::kVersionVariable), ProfileStore::kVersionGuid.bytes,
                     fuzz::ChunkBytes(chunks[kLayoutVersion]));

  toolkit::capture::CaptureOptions options;
  options.cmos = (flags & kReadCmos) != 0;
  options.maxTableLength = kTableBound;
  const toolkit::capture::CapturedBoard captured =
      toolkit::capture::ReadBoard(hardware, platform, options);
  Check(captured.cmos.has_value() == options.cmos);
  for (const toolkit::capture::MemoryImage& image : captured.images)
    Check(image.bytes.size() <= kTableBound || image.address == 0xE0000);

  const std::vector<toolkit::capture::CaptureFile> files =
      toolkit::capture::CaptureFolder(captured, "the fuzz board", {"a fact"});
  std::set<std::string> names;
  for (const toolkit::capture::CaptureFile& file : files) {
    Check(names.insert(file.name).second);
    if (file.name == "board.toml") {
      std::string error;
      const std::string_view text(reinterpret_cast<const char*>(file.bytes.data()),
                                  file.bytes.size());
      const bool read = board::description::ParseBoardDescription(text, error).has_value();
      if (!read)
        std::fprintf(stderr, "board.toml refused: %s\n%.*s\n", error.c_str(),
                     static_cast<int>(text.size()), text.data());
      Check(read);
    }
  }
  Check(names.count("board.toml") == 1);

  variables.Clear();
  platform.input().Clear();
  return 0;
}
