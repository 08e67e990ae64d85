// The virtual board's SMI handler on an arbitrary call block, name and data in memory: two
// variable calls (so that a write can be read back) against a store that already holds a
// few variables.
//
// Input: the first block's address, the second's (u32 each, the EBX of each SMI), a flags
// byte, then memory runs (fuzz_board.h) that lay out the blocks, names and data.
//
// Flags: bit 0 makes the store write-protected; bits 1-2 pick its capacity.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "board/fw/smm_memory.h"
#include "board/fw/smm_variable_call.h"
#include "board/fw/variable_store.h"
#include "check.h"
#include "formats/flash_request.h"
#include "formats/little_endian.h"
#include "fuzz_board.h"

namespace {

using namespace trevlo;
using board::fw::VariableStatus;
using fuzz::Check;

constexpr std::size_t kHeaderSize = 9;
constexpr std::uint32_t kBlockSize = 40;
// Each holds the preset variables; 0xA0 leaves only a few bytes free.
constexpr std::array<std::uint32_t, 4> kCapacities = {0x10000, 0x100, 0xA0, 0x400000};

bool KnownStatus(VariableStatus status) {
  switch (status) {
    case VariableStatus::kSuccess:
    case VariableStatus::kInvalidParameter:
    case VariableStatus::kUnsupported:
    case VariableStatus::kBufferTooSmall:
    case VariableStatus::kDeviceError:
    case VariableStatus::kWriteProtected:
    case VariableStatus::kOutOfResources:
    case VariableStatus::kNotFound:
      return true;
  }
  return false;
}

// What a board's store holds before the program runs: a flash request, and a setup
// variable.
std::vector<board::fw::StoredVariable> PresetVariables() {
  std::vector<board::fw::StoredVariable> variables;
  const formats::FlashRequest request =
      formats::FlashRequest::Make(0x000A, 0x423, "\\TRVFLASH.EXE");
  variables.push_back({board::fw::WidenName(formats::FlashRequest::kVariableName),
                       formats::FlashRequest::kVendorGuid, 7, request.Encode()});
  variables.push_back({u"Setup",
                       formats::Guid{{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA,
                                      0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00}},
                       3, std::vector<std::uint8_t>(64, 0x5A)});
  return variables;
}

// One call; the status is what the handler wrote into the block.
void Call(std::uint32_t block, board::fw::SmmMemory& memory, board::fw::VariableStore& store) {
  const std::uint64_t usedBefore = store.usedBytes();
  const std::optional<VariableStatus> status = board::fw::HandleVariableCall(block, memory, store);
  if (!status) {
    Check(!memory.Writable(block, kBlockSize));
    return;
  }
  Check(KnownStatus(*status));
  std::array<std::uint8_t, 4> written{};
  Check(memory.Read(block + 0x20, written));
  Check(formats::LoadLe32(written, 0) == static_cast<std::uint32_t>(*status));
  // Nothing takes the store past its capacity.
  Check(store.usedBytes() <= store.capacity() || store.usedBytes() <= usedBefore);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::FuzzBoard board;
  if (size < kHeaderSize)
    return 0;
  const std::span<const std::uint8_t> input(data, size);
  const std::uint32_t first = formats::LoadLe32(input, 0);
  const std::uint32_t second = formats::LoadLe32(input, 4);
  const std::uint8_t flags = input[8];
  board.Place(fuzz::DecodeMemoryRuns(input.subspan(kHeaderSize)));

  board::fw::VariableStore store(kCapacities[(flags >> 1) & 3], (flags & 1) != 0);
  store.Load(PresetVariables());
  Check(store.usedBytes() <= store.capacity());
  board::fw::RamSmmMemory memory(board.board().machine().memory);
  Call(first, memory, store);
  Call(second, memory, store);

  board.Restore();
  return 0;
}
