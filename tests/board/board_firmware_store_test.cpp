// The variable store in a board instance directory: what persists across power cycles, how
// a damaged store file is refused, and that a writer killed at any moment leaves a whole store.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "board/fw/variable_store_file.h"
#include "board/instance/board_instance.h"
#include "firmware_fixture.h"
#include "formats/little_endian.h"

namespace trevlo::board {
namespace {

namespace fs = std::filesystem;
using testing::FirmwareBoardToml;
using testing::SystemOn;
using testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

constexpr formats::Guid kGuid{{0x13, 0x29, 0x13, 0x8F, 0x07, 0x69, 0x92, 0x41, 0xA2, 0x27, 0x6C,
                               0xBC, 0xD7, 0xA5, 0x0E, 0x6C}};
constexpr std::uint32_t kNonVolatile = 7;
constexpr std::uint32_t kVolatile = 6;

class BoardFirmwareStore : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::WriteText(dir_.path() / "board.toml", FirmwareBoardToml("", R"([acpi]
[[variables.entry]]
name = "Preset"
guid = "{8F132913-6907-4192-A227-6CBCD7A50E6C}"
hex = "50 52"
[[variables.entry]]
name = "Boot"
guid = "{8F132913-6907-4192-A227-6CBCD7A50E6C}"
attributes = 6
hex = "42"
)"));
    std::string error;
    const base::Status made = instance::CreateBoardInstance(inst(), dir_.path() / "board.toml");
    ASSERT_TRUE(made) << made.error();
  }

  fs::path inst() const { return dir_.path() / "inst"; }

  std::unique_ptr<instance::VirtualBoard> Open() {
    auto board = instance::VirtualBoard::Open(inst());
    EXPECT_TRUE(board) << board.error();
    return board ? std::move(*board) : nullptr;
  }

  static std::optional<Bytes> Get(instance::VirtualBoard& board, const std::string& name) {
    const fw::StoredVariable* v = board.firmware().variables().Find(fw::WidenName(name), kGuid);
    return v != nullptr ? std::optional(v->data) : std::nullopt;
  }

  TempDir dir_;
};

TEST_F(BoardFirmwareStore, NonVolatileVariablesPersistAcrossPowerCycles) {
  {
    auto board = Open();
    SystemOn system(*board);
    auto service = system.Variables(*board);
    const Bytes data = {1, 2, 3};
    ASSERT_TRUE(service->SetVariable("Kept", kGuid, &kNonVolatile, 3, data));
    ASSERT_TRUE(service->SetVariable("Lost", kGuid, &kVolatile, 3, data));
    ASSERT_TRUE(service->SetVariable("Preset", kGuid, &kNonVolatile, 0, {}));  // deleted
    ASSERT_TRUE(service->SetVariable("Boot", kGuid, &kVolatile, 0, {}));
  }
  auto board = Open();
  EXPECT_EQ(Get(*board, "Kept"), (Bytes{1, 2, 3}));
  EXPECT_EQ(Get(*board, "Lost"), std::nullopt);
  EXPECT_EQ(Get(*board, "Preset"), std::nullopt);  // a deleted preset stays deleted
  EXPECT_EQ(Get(*board, "Boot"), (Bytes{0x42}));   // volatile ones are made at every start
}

TEST_F(BoardFirmwareStore, AStoreThatCannotBeWrittenFailsTheWriteAndKeepsTheOldValue) {
  auto board = Open();
  SystemOn system(*board);
  auto service = system.Variables(*board);
  const Bytes data = {9};
  ASSERT_TRUE(service->SetVariable("Kept", kGuid, &kNonVolatile, 1, data));
  // A folder where the store is renamed into place refuses every new store; the store that
  // was there waits aside.
  fs::rename(inst() / "variables.bin", inst() / "kept.bin");
  fs::create_directories(inst() / "variables.bin" / "in-the-way");
  const Bytes other = {8};
  EXPECT_FALSE(service->SetVariable("Kept", kGuid, &kNonVolatile, 1, other));
  EXPECT_FALSE(service->SetVariable("New", kGuid, &kNonVolatile, 1, other));
  EXPECT_FALSE(service->SetVariable("Kept", kGuid, &kNonVolatile, 0, {}));
  EXPECT_TRUE(service->SetVariable("Scratch", kGuid, &kVolatile, 1, other));  // not stored on disk
  EXPECT_EQ(Get(*board, "Kept"), (Bytes{9}));
  EXPECT_EQ(Get(*board, "New"), std::nullopt);
  fs::remove_all(inst() / "variables.bin");
  fs::rename(inst() / "kept.bin", inst() / "variables.bin");
  for (const auto& entry : fs::directory_iterator(inst()))
    EXPECT_NE(entry.path().extension(), ".tmp") << "a failed write left " << entry.path();
  EXPECT_EQ(Get(*Open(), "Kept"), (Bytes{9}));
}

// Writes made together take effect together or not at all: a refused one undoes those before
// it, and so does a store file that cannot be written.
TEST_F(BoardFirmwareStore, WritesMadeTogetherAllTakeEffectOrNone) {
  using Write = fw::VariableStore::Write;
  auto board = Open();
  fw::VariableStore& store = board->firmware().variables();
  const Write deletePreset{fw::WidenName("Preset"), kGuid, kNonVolatile, {}};
  const Write keep{fw::WidenName("Kept"), kGuid, kNonVolatile, {1}};
  const struct {
    const char* what;
    std::vector<Write> writes;
    fw::VariableStatus status;
  } refused[] = {
      {"a deletion of a missing variable",
       {deletePreset, keep, {fw::WidenName("None"), kGuid, kNonVolatile, {}}},
       fw::VariableStatus::kNotFound},
      {"other attributes",
       {deletePreset, keep, {fw::WidenName("Boot"), kGuid, 7, {1}}},
       fw::VariableStatus::kInvalidParameter},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(store.SetTogether(c.writes), c.status) << c.what;
    EXPECT_EQ(Get(*board, "Preset"), (Bytes{0x50, 0x52})) << c.what;
    EXPECT_EQ(Get(*board, "Kept"), std::nullopt) << c.what;
  }
  ASSERT_EQ(store.Set(fw::WidenName("Other"), kGuid, kNonVolatile, Bytes{2}),
            fw::VariableStatus::kSuccess);  // the store file is there
  fs::rename(inst() / "variables.bin", inst() / "kept.bin");
  fs::create_directories(inst() / "variables.bin" / "in-the-way");
  EXPECT_EQ(store.SetTogether(std::vector{deletePreset, keep}), fw::VariableStatus::kDeviceError);
  EXPECT_EQ(Get(*board, "Preset"), (Bytes{0x50, 0x52}));
  EXPECT_EQ(Get(*board, "Kept"), std::nullopt);
  fs::remove_all(inst() / "variables.bin");
  fs::rename(inst() / "kept.bin", inst() / "variables.bin");

  EXPECT_EQ(store.SetTogether(std::vector{deletePreset, keep}), fw::VariableStatus::kSuccess);
  board.reset();
  board = Open();
  EXPECT_EQ(Get(*board, "Preset"), std::nullopt);
  EXPECT_EQ(Get(*board, "Kept"), (Bytes{1}));
}

TEST_F(BoardFirmwareStore, ADamagedStoreFileIsRefusedByName) {
  {
    auto board = Open();
    board->firmware().variables().Set(u"Name", kGuid, kNonVolatile, Bytes{1, 2, 3, 4});
  }
  std::string saved = testing::ReadText(inst() / fw::kVariableStateFile);
  const Bytes bytes(saved.begin(), saved.end());
  std::string error;
  ASSERT_TRUE(fw::DecodeVariableState(bytes, error)) << error;
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_FALSE(fw::DecodeVariableState(std::span(bytes).first(n), error)) << n;
  }
  Bytes longer = bytes;
  longer.push_back(0);
  EXPECT_FALSE(fw::DecodeVariableState(longer, error));
  EXPECT_EQ(error, "holds bytes behind its last variable");
  const struct {
    std::size_t offset;
    std::uint8_t value;
    const char* error;
  } damages[] = {
      {0, 'X', "is not a variable store"},
      {8, 2, "unknown format version"},
      {12, 9, "ends inside variable 3 of 9"},
      {16 + 16, 6, "holds a malformed variable 1"},  // volatile attributes on disk
      {16 + 20, 0, "holds a malformed variable 1"},  // a name of no units
      {16 + 24, 0xFF, "ends inside variable 1"},     // more data than the file has
  };
  for (const auto& d : damages) {
    Bytes damaged = bytes;
    damaged[d.offset] = d.value;
    EXPECT_FALSE(fw::DecodeVariableState(damaged, error));
    EXPECT_NE(error.find(d.error), std::string::npos) << d.offset << " gave: " << error;
  }

  testing::WriteText(inst() / fw::kVariableStateFile, saved.substr(0, 20));
  const auto refused = instance::VirtualBoard::Open(inst());
  EXPECT_FALSE(refused);
  error = refused.error();
  EXPECT_NE(error.find("variables.bin: ends inside variable 1 of"), std::string::npos) << error;
}

// The value of variable k after write i of the stream: self-describing, and large enough that
// a write cut short would show.
// The name of the store test's variable k: "V0", "V1", ...
std::string VariableName(std::uint32_t k) {
  return std::string("V").append(std::to_string(k));
}

Bytes StreamValue(std::uint32_t i) {
  Bytes value(4096);
  for (std::size_t b = 0; b < value.size(); ++b)
    value[b] = static_cast<std::uint8_t>((i * 131 + b) ^ (b >> 8));
  value[0] = static_cast<std::uint8_t>(i);
  value[1] = static_cast<std::uint8_t>(i >> 8);
  return value;
}

TEST_F(BoardFirmwareStore, AWriterKilledDuringAStreamOfWritesLeavesEachVariableOldOrNew) {
  constexpr std::uint32_t kVariables = 4;
  constexpr std::uint32_t kWritesBeforeKill = 24;
  int done[2];
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The writer: write i stores StreamValue(i) in variable i % 4, and says so once the
    // firmware has answered.
    close(done[0]);
    auto opened = instance::VirtualBoard::Open(inst());
    if (!opened)
      _exit(2);
    auto& board = *opened;
    SystemOn system(*board);
    auto service = system.Variables(*board);
    for (std::uint32_t i = 1; i <= 2000; ++i) {
      const Bytes value = StreamValue(i);
      const std::string name = VariableName(i % kVariables);
      if (!service->SetVariable(name, kGuid, &kNonVolatile, 4096, value) ||
          write(done[1], "w", 1) != 1)
        _exit(3);
    }
    _exit(0);
  }
  close(done[1]);
  std::uint32_t answered = 0;
  for (char c; answered < kWritesBeforeKill && read(done[0], &c, 1) == 1;)
    ++answered;
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(done[0]);
  ASSERT_EQ(answered, kWritesBeforeKill) << "the writer failed, status " << status;

  // The store holds the state after some number n >= 24 of writes: each variable the value of
  // the last write to it up to n.
  auto board = Open();
  ASSERT_NE(board, nullptr);
  std::uint32_t n = 0;
  for (std::uint32_t k = 0; k < kVariables; ++k) {
    const auto value = Get(*board, VariableName(k));
    ASSERT_TRUE(value);
    n = std::max<std::uint32_t>(n, formats::LoadLe16(*value, 0));
  }
  EXPECT_GE(n, kWritesBeforeKill);
  for (std::uint32_t k = 0; k < kVariables; ++k) {
    std::uint32_t last = n;
    while (last % kVariables != k)
      --last;
    EXPECT_EQ(Get(*board, VariableName(k)), StreamValue(last)) << "V" << k;
  }
}

}  // namespace
}  // namespace trevlo::board
