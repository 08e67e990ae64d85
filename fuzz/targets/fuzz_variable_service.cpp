// The variable service on arbitrary answers of the firmware's SMI handler: each SMI is
// answered with the status, attributes, data size and data the input gives, and the service's
// reads and writes, and the setup profile stores on top of them, take what comes back.
//
// Input: chunks (chunks.h), one per SMI in the order the calls make them: u32 CommandStatus,
// u32 Attributes, u32 DataSize, then the data the handler writes into the caller's buffer (at
// most the size the block offers). SMIs beyond the input's chunks find no handler (the block
// keeps its function code: a failure).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "board/devices/io_bus.h"
#include "board/devices/smi_latch.h"
#include "check.h"
#include "chunks.h"
#include "firmware/platform_identity.h"
#include "firmware/variable_service.h"
#include "formats/little_endian.h"
#include "formats/variable_call_block.h"
#include "fuzz_board.h"
#include "toolkit/profiles/profile_record.h"
#include "toolkit/profiles/profile_store.h"
#include "toolkit/profiles/profile_store_handle.h"

namespace {

using namespace trevlo;
using formats::VariableCallBlock;
using fuzz::Check;

constexpr std::uint16_t kSmiPort = 0xB2;
constexpr std::size_t kAnswerHeader = 12;
constexpr std::size_t kMaxAnswers = 64;
constexpr std::uint8_t kCanary = 0xC5;

// The firmware's SMI handler, answering from the input.
class ScriptedHandler final : public board::devices::IoDevice {
 public:
  ScriptedHandler(const board::devices::SmiLatch& latch, board::devices::MemoryMap& memory)
      : latch_(latch), memory_(memory) {}

  void Script(std::vector<fuzz::Chunk> answers) {
    answers_ = std::move(answers);
    next_ = 0;
  }

  std::uint32_t Read(std::uint16_t, unsigned) override { return 0xFF; }
  void Write(std::uint16_t, unsigned, std::uint32_t) override {
    const platform::SmiTrigger* registers = latch_.active();
    if (registers == nullptr || next_ >= answers_.size() || !answers_[next_])
      return;
    const std::span<const std::uint8_t> answer = *answers_[next_++];
    const std::uint32_t block = registers->ebx;
    if (std::uint64_t{block} + VariableCallBlock::kSize > memory_.ramSize())
      return;
    std::array<std::uint8_t, VariableCallBlock::kSize> bytes{};
    for (std::uint32_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<std::uint8_t>(memory_.Read(block + i, 8));
    const VariableCallBlock offered = VariableCallBlock::Decode(bytes);
    std::array<std::uint8_t, kAnswerHeader> header{};
    std::copy_n(answer.begin(), std::min(answer.size(), header.size()), header.begin());
    formats::StoreLe32(bytes, VariableCallBlock::kCommandStatusOffset,
                       formats::LoadLe32(header, 0));
    formats::StoreLe32(bytes, 0x14, formats::LoadLe32(header, 4));
    formats::StoreLe32(bytes, 0x18, formats::LoadLe32(header, 8));
    memory_.Load(block, bytes);
    // The data, into the buffer the block offers and no further.
    const std::span<const std::uint8_t> data = answer.size() > kAnswerHeader
                                                   ? answer.subspan(kAnswerHeader)
                                                   : std::span<const std::uint8_t>();
    const std::uint64_t room = std::min<std::uint64_t>(
        offered.DataSize, offered.Data < memory_.ramSize() ? memory_.ramSize() - offered.Data : 0);
    if (offered.Data != 0 && room != 0)
      memory_.Load(offered.Data, data.first(std::min<std::size_t>(data.size(), room)));
  }

 private:
  const board::devices::SmiLatch& latch_;
  board::devices::MemoryMap& memory_;
  std::vector<fuzz::Chunk> answers_;
  std::size_t next_ = 0;
};

const formats::Guid kGuid{{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x01, 0x23, 0x45, 0x67,
                           0x89, 0xAB, 0xCD, 0xEF}};

// A read offering `offered` bytes of a larger buffer: nothing lands behind them, and a
// failure leaves the caller's size and attributes alone.
void Get(firmware::VariableService& service, std::uint32_t offered) {
  std::vector<std::uint8_t> data(offered + 16, kCanary);
  std::uint32_t size = offered;
  std::uint32_t attributes = 0xA5A5A5A5;
  const bool read = service.GetVariable("TrevloTest", kGuid, &attributes, size, data);
  Check(
      std::all_of(data.begin() + offered, data.end(), [](std::uint8_t b) { return b == kCanary; }));
  if (!read)
    Check(size == offered && attributes == 0xA5A5A5A5);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A board whose tables name the SMI command port, with the scripted handler behind it.
  static fuzz::FuzzBoard board("[acpi]\nsmi_command_port = 0xB2\n[smm]\nhandler = false\n");
  static ScriptedHandler handler(board.board().machine().smi, board.board().machine().memory);
  static const bool attached = [] {
    board.board().machine().io.Attach(kSmiPort, 1, handler);
    return true;
  }();
  (void)attached;
  static firmware::VariableService service(board.hardware(), board.platform());
  static firmware::PlatformIdentity identity(board.hardware());
  Check(service.HasSmiCommandPort() && service.SmiCommandPort == kSmiPort);

  handler.Script(fuzz::DecodeChunks(std::span(data, size), kMaxAnswers));

  Get(service, 0);
  Get(service, 4);
  Get(service, 0x100);
  const std::array<std::uint8_t, 8> value = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::uint32_t attributes = 7;
  service.SetVariable("TrevloTest", kGuid, &attributes, value.size(), value);
  const std::array<std::uint16_t, 4> wide = {'T', 0x2126, 'x', 0};
  service.SetVariableWide(wide, kGuid, nullptr, 0, {});

  // The profile stores on whatever the firmware answers.
  toolkit::profiles::ProfileStoreHandle handle(service, identity);
  for (int index = 0; index < toolkit::profiles::ProfileStore::kSlotCount; ++index) {
    handle.GetProfileName(index);
    std::vector<std::uint8_t> record(toolkit::profiles::ProfileRecord::kSize);
    std::uint32_t recordSize = 0;
    handle.BuildProfileRecord(base::DynString("EXPORT"), index, record, recordSize);
  }
  std::vector<std::uint8_t> request(16 + 32, 0x11);
  std::copy_n("SAVED", 5, request.begin());
  handle.SaveProfile(1, request, 32);
  return 0;
}
