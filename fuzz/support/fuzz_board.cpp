#include "fuzz_board.h"

#include <algorithm>
#include <cstdlib>

#include "firmware/platform_identity.h"
#include "formats/little_endian.h"
#include "support/host_bridge_boards.h"

namespace trevlo::fuzz {

namespace {

constexpr std::size_t kRunHeaderSize = 6;

std::string BoardToml(std::string_view extra) {
  return "[memory]\nram_mib = " + std::to_string(FuzzBoard::kRamMib) + "\n\n" +
         test_support::MakersBoardFunction() + "\n" + std::string(extra);
}

}  // namespace

std::vector<MemoryRun> DecodeMemoryRuns(std::span<const std::uint8_t> input) {
  std::vector<MemoryRun> runs;
  while (input.size() >= kRunHeaderSize) {
    MemoryRun run;
    run.address = formats::LoadLe32(input, 0);
    // A length beyond the input is cut to what is left: a header asking for 100 bytes with 10
    // remaining gives a 10-byte run.
    const std::size_t length =
        std::min<std::size_t>(formats::LoadLe16(input, 4), input.size() - kRunHeaderSize);
    run.bytes = input.subspan(kRunHeaderSize, length);
    input = input.subspan(kRunHeaderSize + length);
    runs.push_back(run);
  }
  return runs;
}

void EncodeMemoryRun(std::vector<std::uint8_t>& out, std::uint32_t address,
                     std::span<const std::uint8_t> bytes) {
  std::uint8_t header[kRunHeaderSize];
  formats::StoreLe32(header, 0, address);
  formats::StoreLe16(header, 4, static_cast<std::uint16_t>(bytes.size()));
  out.insert(out.end(), header, header + kRunHeaderSize);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

FuzzBoard::FuzzBoard(std::string_view toml) {
  auto built = board::instance::VirtualBoard::FromToml(BoardToml(toml), ".");
  if (!built) {
    std::fprintf(stderr, "fuzz board refused: %s\n", built.error().c_str());
    std::abort();
  }
  board_ = std::move(*built);
  hardware_ = std::make_unique<hw::HardwareAccess>(*board_);
}

FuzzBoard::~FuzzBoard() = default;

void FuzzBoard::Place(const std::vector<MemoryRun>& runs) {
  board::devices::MemoryMap& memory = board_->machine().memory;
  for (const MemoryRun& run : runs) {
    const std::uint32_t address = run.address % kRamSize;
    const std::size_t length = std::min<std::size_t>(run.bytes.size(), kRamSize - address);
    if (length == 0)
      continue;
    const std::uint8_t* ram = memory.ram().Bytes(address, static_cast<std::uint32_t>(length));
    saved_.push_back(Saved{address, std::vector<std::uint8_t>(ram, ram + length)});
    memory.Load(address, run.bytes.first(length));
  }
}

void FuzzBoard::Restore() {
  board::devices::MemoryMap& memory = board_->machine().memory;
  // Newest first: where runs overlap, the later copy holds the earlier run's bytes, which the
  // oldest copy must overwrite last.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
    memory.Load(it->address, it->bytes);
  saved_.clear();
}

}  // namespace trevlo::fuzz
