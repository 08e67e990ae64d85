// One table of variable calls, run against both SMI handlers: the virtual board's and the
// reference firmware's (its C core, here behind a shim for memory and variables). Each case
// must give the status the table names on both, and both must leave memory and the store
// alike, so that the two handlers cannot drift apart.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "board/firmware_fixture.h"
#include "board/fw/smm_memory.h"
#include "board/fw/variable_store.h"
#include "formats/little_endian.h"
#include "formats/variable_call_block.h"

// The core's header is C, with C's casts in its constants.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
extern "C" {
#include "Library/TrevloVariableCall.h"
}
#pragma GCC diagnostic pop

namespace trevlo::edk2 {
namespace {

using Bytes = std::vector<std::uint8_t>;
using board::fw::StoredVariable;
using board::fw::VariableStatus;
using board::fw::VariableStore;

constexpr std::uint32_t kRamEnd = 32u << 20;  // the fixture board's RAM
constexpr std::uint32_t kGet = TREVLO_CALL_GET_VARIABLE;
constexpr std::uint32_t kSet = TREVLO_CALL_SET_VARIABLE;
constexpr std::uint32_t kBlock = 0x20000;
constexpr std::uint32_t kName = 0x20100;
constexpr std::uint32_t kData = 0x21000;
constexpr std::uint32_t kSmram = board::fw::kSmramBase;
constexpr std::uint32_t kFirmwareArea = 0xE0000;

constexpr formats::Guid kGuid{{0x13, 0x29, 0x13, 0x8F, 0x07, 0x69, 0x92, 0x41, 0xA2, 0x27, 0x6C,
                               0xBC, 0xD7, 0xA5, 0x0E, 0x6C}};

// One machine's memory, store and SMI handler, as a call sees them.
class CallTarget {
 public:
  virtual ~CallTarget() = default;
  virtual const char* name() const = 0;
  // The firmware's own stores into memory (any RAM, the firmware area and SMRAM included).
  virtual void Load(std::uint32_t at, const Bytes& bytes) = 0;
  // Bytes as the processor reads them: all ones outside RAM, the addresses wrapping at 4 GiB.
  virtual Bytes Peek(std::uint32_t at, std::uint32_t count) = 0;
  // The SMI with EBX = `block` and ESI = its status field, the function code in AX.
  virtual void Call(std::uint32_t block, std::uint32_t function) = 0;
  virtual VariableStore& store() = 0;
};

class BoardTarget final : public CallTarget {
 public:
  BoardTarget()
      : board_(board::testing::MakeBoard(
            board::testing::FirmwareBoardToml("", "[acpi]\n[variables]\n"))) {}

  const char* name() const override { return "the virtual board's handler"; }
  void Load(std::uint32_t at, const Bytes& bytes) override {
    board_->machine().memory.Load(at, bytes);
  }
  Bytes Peek(std::uint32_t at, std::uint32_t count) override {
    Bytes bytes(count);
    for (std::uint32_t i = 0; i < count; ++i)
      bytes[i] = static_cast<std::uint8_t>(board_->machine().memory.Read(at + i, 8));
    return bytes;
  }
  void Call(std::uint32_t block, std::uint32_t function) override {
    board_->processor().TriggerSmi({0xB2, 0xEF | (function & 0xFF00), block, block + 0x20});
  }
  VariableStore& store() override { return board_->firmware().variables(); }

 private:
  std::unique_ptr<board::instance::VirtualBoard> board_;
};

// The reference firmware's core with what SMM gives it: the same RAM as the board, the board's
// firmware area not in the system memory map, the board's SMRAM, and a store with UEFI's
// semantics standing in for the SMM variable protocol (it refuses what that refuses: an empty
// name, unknown attribute bits, a rewrite with other attributes, a delete of nothing).
class Edk2Target final : public CallTarget {
 public:
  Edk2Target() : ram_(kRamEnd, 0), store_(0x10000, false), scratch_(kScratchBytes) {}

  const char* name() const override { return "the reference firmware's handler"; }
  void Load(std::uint32_t at, const Bytes& bytes) override {
    ASSERT_LE(std::uint64_t{at} + bytes.size(), ram_.size());
    std::memcpy(ram_.data() + at, bytes.data(), bytes.size());
  }
  Bytes Peek(std::uint32_t at, std::uint32_t count) override {
    Bytes bytes(count, 0xFF);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t address = at + i;
      if (address < ram_.size())
        bytes[i] = ram_[address];
    }
    return bytes;
  }
  void Call(std::uint32_t block, std::uint32_t) override {
    TREVLO_CALL_ENVIRONMENT env{};
    env.Memory = kMemory;
    env.MemoryCount = 2;
    env.Smram = kSmramRanges;
    env.SmramCount = 1;
    env.Pointer = [](TREVLO_CALL_ENVIRONMENT* e, UINT64 address) -> VOID* {
      auto* self = static_cast<Edk2Target*>(e->Context);
      // The core turns only checked addresses into pointers.
      EXPECT_LT(address, self->ram_.size());
      return self->ram_.data() + address;
    };
    env.GetVariable = &GetVariable;
    env.SetVariable = &SetVariable;
    env.Scratch = scratch_.data();
    env.ScratchSize = scratch_.size();
    env.Context = this;
    BOOLEAN answered = 0;
    TrevloHandleVariableCall(&env, block, &answered);
  }
  VariableStore& store() override { return store_; }

 private:
  static constexpr std::size_t kScratchBytes = TREVLO_CALL_MAX_NAME_UNITS * 2 + 0x10000;
  static constexpr TREVLO_ADDRESS_RANGE kMemory[2] = {{0, kFirmwareArea},
                                                      {0x100000, kRamEnd - 0x100000}};
  static constexpr TREVLO_ADDRESS_RANGE kSmramRanges[1] = {{kSmram, board::fw::kSmramSize}};

  static constexpr EFI_STATUS kErrorBit = EFI_STATUS{1} << 63;
  static constexpr EFI_STATUS kBufferTooSmall = kErrorBit | 5;
  static constexpr EFI_STATUS kNotFound = kErrorBit | 14;

  static EFI_STATUS EfiStatus(VariableStatus status) {
    const auto value = static_cast<std::uint32_t>(status) >> 8;
    return value == 0 ? 0 : (kErrorBit | value);
  }
  static formats::Guid GuidOf(const EFI_GUID* guid) {
    formats::Guid g;
    std::memcpy(g.bytes.data(), guid, g.bytes.size());
    return g;
  }
  static std::u16string NameOf(const CHAR16* name) {
    std::u16string text;
    while (*name != 0)
      text.push_back(static_cast<char16_t>(*name++));
    return text;
  }
  static EFI_STATUS GetVariable(TREVLO_CALL_ENVIRONMENT* e, CHAR16* name, EFI_GUID* guid,
                                UINT32* attributes, UINTN* size, VOID* data) {
    auto* self = static_cast<Edk2Target*>(e->Context);
    const StoredVariable* v = self->store_.Find(NameOf(name), GuidOf(guid));
    if (v == nullptr)
      return kNotFound;
    *attributes = v->attributes;
    if (*size < v->data.size()) {
      *size = v->data.size();
      return kBufferTooSmall;
    }
    *size = v->data.size();
    std::memcpy(data, v->data.data(), v->data.size());
    return 0;
  }
  static EFI_STATUS SetVariable(TREVLO_CALL_ENVIRONMENT* e, CHAR16* name, EFI_GUID* guid,
                                UINT32 attributes, UINTN size, VOID* data) {
    auto* self = static_cast<Edk2Target*>(e->Context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return EfiStatus(self->store_.Set(NameOf(name), GuidOf(guid), attributes,
                                      std::span<const std::uint8_t>(bytes, size)));
  }

  Bytes ram_;
  VariableStore store_;
  Bytes scratch_;
};

struct Block {
  std::uint32_t name = kName;
  std::uint32_t attributes = 7;
  std::uint32_t dataSize = 0;
  std::uint32_t data = kData;
  std::uint32_t function = kSet;
  std::optional<std::uint32_t> blockAddress{};  // none: the block's own
};

struct CallCase {
  const char* what = "";
  Block block{};
  std::uint32_t at = kBlock;              // where the block lies, EBX
  std::string name = "Var";               // laid out at kName
  Bytes data{};                           // laid out at kData
  Bytes preset{};                         // a stored "Var" with attributes 3 before the call
  std::optional<std::uint32_t> status{};  // none: not answered, the block left as it was
  std::optional<Bytes> stored{};          // "Var" afterwards; none: not stored
  Bytes readBack{};                       // what a read leaves at kData
};

void PrintTo(const CallCase& c, std::ostream* os) {
  *os << c.what;
}

const Bytes kPreset = {0x0A, 0x0B, 0x0C, 0x0D};

const CallCase kCases[] = {
    // Good calls.
    {.what = "a write",
     .block = {.dataSize = 2},
     .data = {0x11, 0x22},
     .status = 0,
     .stored = Bytes{0x11, 0x22}},
    {.what = "a read",
     .block = {.dataSize = 8, .function = kGet},
     .preset = kPreset,
     .status = 0,
     .stored = kPreset,
     .readBack = kPreset},
    {.what = "a delete", .block = {.dataSize = 0}, .preset = kPreset, .status = 0},
    // Refusals of the store.
    {.what = "a read of a missing variable",
     .block = {.dataSize = 8, .function = kGet},
     .status = 0x0E00},
    {.what = "a delete of a missing variable", .block = {.dataSize = 0}, .status = 0x0E00},
    {.what = "a write with an empty name",
     .block = {.dataSize = 1},
     .name = "",
     .data = {1},
     .status = 0x0200},
    {.what = "a rewrite with other attributes",
     .block = {.dataSize = 1},
     .data = {1},
     .preset = kPreset,
     .status = 0x0200,
     .stored = kPreset},
    {.what = "runtime access without boot-service access",
     .block = {.attributes = 5, .dataSize = 1},
     .data = {1},
     .status = 0x0200},
    {.what = "an authenticated write",
     .block = {.attributes = 0x27, .dataSize = 1},
     .data = {1},
     .status = 0x0300},
    // Buffer too small: the size it needs comes back, the buffer stays as it was.
    {.what = "a read into 3 bytes",
     .block = {.dataSize = 3, .function = kGet},
     .preset = kPreset,
     .status = 0x0500,
     .stored = kPreset},
    {.what = "a read into no buffer",
     .block = {.dataSize = 0, .data = 0, .function = kGet},
     .preset = kPreset,
     .status = 0x0500,
     .stored = kPreset},
    // Refusals of the block.
    {.what = "function 2", .block = {.function = 0x02EF}, .status = 0x0300},
    {.what = "another command byte in the function code",
     .block = {.function = 0x03EE},
     .status = 0x0300},
    {.what = "BlockAddress is not EBX", .block = {.blockAddress = kBlock + 16}, .status = 0x0200},
    // Bad pointers.
    {.what = "the name past the end of RAM",
     .block = {.name = kRamEnd, .dataSize = 1},
     .data = {1},
     .status = 0x0200},
    {.what = "the name wraps around 4 GiB",
     .block = {.name = 0xFFFFFFFE, .dataSize = 1},
     .data = {1},
     .status = 0x0200},
    {.what = "the name without a zero unit within 1024",
     .block = {.dataSize = 1},
     .name = std::string(1024, 'n'),
     .data = {1},
     .status = 0x0200},
    {.what = "the data runs off the end of RAM",
     .block = {.dataSize = 16, .data = kRamEnd - 8},
     .status = 0x0200},
    {.what = "a data size of 4 GiB", .block = {.dataSize = 0xFFFFFFFF}, .status = 0x0200},
    {.what = "the data wraps around 4 GiB",
     .block = {.dataSize = 0x200, .data = 0xFFFFFF00},
     .status = 0x0200},
    {.what = "a read into the firmware area",
     .block = {.dataSize = 4, .data = kFirmwareArea + 0x10000, .function = kGet},
     .preset = kPreset,
     .status = 0x0200,
     .stored = kPreset},
    {.what = "a block past the end of RAM", .at = kRamEnd + 0x1000},
    {.what = "a block across the end of RAM", .at = kRamEnd - 20},
    {.what = "a block at the top of 4 GiB", .at = 0xFFFFFFF0},
    {.what = "a block in the firmware area", .at = kFirmwareArea + 0x8000},
    // Pointers into SMRAM.
    {.what = "a block in SMRAM", .at = kSmram + 0x100},
    {.what = "a block reaching into SMRAM", .at = kSmram - 20},
    {.what = "the name in SMRAM",
     .block = {.name = kSmram + 0x40, .dataSize = 1},
     .data = {1},
     .status = 0x0200},
    {.what = "data to store from SMRAM",
     .block = {.dataSize = 16, .data = kSmram + 0x200},
     .status = 0x0200},
    {.what = "a read into SMRAM",
     .block = {.dataSize = 8, .data = kSmram + 0x200, .function = kGet},
     .preset = kPreset,
     .status = 0x0200,
     .stored = kPreset},
    {.what = "a read into a buffer across SMRAM's start",
     .block = {.dataSize = 0x40, .data = kSmram - 0x20, .function = kGet},
     .preset = kPreset,
     .status = 0x0200,
     .stored = kPreset},
    // Overlapping ranges: the block is copied before anything is written.
    {.what = "a read into the block itself",
     .block = {.dataSize = 8, .data = kBlock + 0x10, .function = kGet},
     .preset = kPreset,
     .status = 0,
     .stored = kPreset},
    {.what = "a write of the block's own bytes",
     .block = {.dataSize = 40, .data = kBlock},
     .status = 0},
    {.what = "a read over the name",
     .block = {.dataSize = 8, .data = kName, .function = kGet},
     .preset = kPreset,
     .status = 0,
     .stored = kPreset},
};

// The block's bytes as a program lays them out.
Bytes BlockBytes(const Block& b, std::uint32_t at) {
  formats::VariableCallBlock block;
  block.VendorGuid = kGuid;
  block.VariableName = b.name;
  block.Attributes = b.attributes;
  block.DataSize = b.dataSize;
  block.Data = b.data;
  block.CommandStatus = b.function;
  block.BlockAddress = b.blockAddress.value_or(at);
  const auto bytes = block.Encode();
  return Bytes(bytes.begin(), bytes.end());
}

bool InRam(std::uint32_t at, std::size_t size) {
  return std::uint64_t{at} + size <= kRamEnd;
}

// The regions a case may change or must leave alone.
struct Watched {
  std::uint32_t at;
  std::uint32_t size;
};

struct Outcome {
  Bytes smramBefore;  // SMRAM and the bytes before it, once the case was laid out
  std::vector<Bytes> regions;
  std::vector<StoredVariable> variables;
};

Outcome RunCase(CallTarget& target, const CallCase& c) {
  if (!c.preset.empty())
    target.store().Load({{u"Var", kGuid, 3, c.preset}});
  Bytes name;
  for (const char ch : c.name)
    name.insert(name.end(), {static_cast<std::uint8_t>(ch), 0});
  if (c.name.size() < 1024)
    name.insert(name.end(), {0, 0});
  target.Load(kName, name);
  target.Load(kData, Bytes(64, 0xEE));
  if (!c.data.empty())
    target.Load(kData, c.data);
  target.Load(kSmram, Bytes(0x400, 0x5A));
  target.Load(kSmram - 0x40, Bytes(0x40, 0xEE));
  const Bytes block = BlockBytes(c.block, c.at);
  if (InRam(c.at, block.size()))
    target.Load(c.at, block);
  Outcome o;
  o.smramBefore = target.Peek(kSmram - 0x40, 0x440);
  target.Call(c.at, c.block.function);

  for (const Watched w :
       {Watched{c.at, 40}, Watched{kBlock, 64}, Watched{kName, 64}, Watched{kData, 64},
        Watched{kSmram - 0x40, 0x440}, Watched{kRamEnd - 64, 64}})
    o.regions.push_back(target.Peek(w.at, w.size));
  o.variables = target.store().variables();
  return o;
}

class CallCaseTable : public ::testing::TestWithParam<CallCase> {};

TEST_P(CallCaseTable, BothHandlersAnswerAlike) {
  const CallCase& c = GetParam();
  BoardTarget board;
  Edk2Target edk2;
  std::optional<Outcome> first;
  for (CallTarget* target : std::initializer_list<CallTarget*>{&board, &edk2}) {
    SCOPED_TRACE(target->name());
    const Outcome o = RunCase(*target, c);
    const Bytes& block = o.regions[0];
    if (c.status) {
      EXPECT_EQ(formats::LoadLe32(block, 0x20), *c.status);
    } else if (InRam(c.at, 40)) {
      EXPECT_EQ(block, BlockBytes(c.block, c.at)) << "the block must stay as it was";
    }
    const StoredVariable* v = target->store().Find(u"Var", kGuid);
    if (c.stored) {
      ASSERT_NE(v, nullptr);
      EXPECT_EQ(v->data, *c.stored);
    } else if (c.status == 0u && c.block.function == kSet && c.block.dataSize != 0) {
      ASSERT_NE(v, nullptr);
    } else {
      EXPECT_EQ(v, nullptr);
    }
    if (!c.readBack.empty()) {
      const Bytes data = o.regions[3];
      EXPECT_EQ(Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(c.readBack.size())),
                c.readBack);
      EXPECT_EQ(data[c.readBack.size()], 0xEE) << "nothing past the variable's data";
      EXPECT_EQ(formats::LoadLe32(block, 0x18), c.readBack.size());
      EXPECT_EQ(formats::LoadLe32(block, 0x14), 3u);
    }
    if (c.status == 0x0500u) {
      EXPECT_EQ(formats::LoadLe32(block, 0x18), kPreset.size()) << "the size it needs";
      EXPECT_EQ(o.regions[3], Bytes(64, 0xEE)) << "the buffer must stay as it was";
    }
    EXPECT_EQ(o.regions[4], o.smramBefore)
        << "SMRAM and the bytes before it must stay as they were";
    if (!first) {
      first = o;
    } else {
      EXPECT_EQ(o.regions, first->regions) << "the two handlers left memory differently";
      ASSERT_EQ(o.variables.size(), first->variables.size());
      for (std::size_t i = 0; i < o.variables.size(); ++i) {
        EXPECT_EQ(o.variables[i].data, first->variables[i].data);
        EXPECT_EQ(o.variables[i].attributes, first->variables[i].attributes);
      }
    }
  }
}

std::string CaseName(const ::testing::TestParamInfo<CallCase>& info) {
  std::string name;
  for (const char ch : std::string(info.param.what)) {
    if (std::isalnum(static_cast<unsigned char>(ch)))
      name.push_back(ch);
  }
  return std::to_string(info.index) + "_" + name;
}

INSTANTIATE_TEST_SUITE_P(Calls, CallCaseTable, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
}  // namespace trevlo::edk2
