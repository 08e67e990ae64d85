// The firmware's SMI handler and its variable store: through the system's variable service,
// and through call blocks laid out by hand, well-formed or not.
#include <gtest/gtest.h>

#include <vector>

#include "board/fw/smm_variable_call.h"
#include "firmware_fixture.h"
#include "formats/variable_call_block.h"

namespace trevlo::board {
namespace {

using testing::FirmwareBoardToml;
using testing::MakeBoard;
using testing::SystemOn;
using Bytes = std::vector<std::uint8_t>;

// The same GUID in its memory layout and as text. The first three fields are little-endian, so 13
// 29 13 8F reads 8F132913; the last eight bytes keep their order.
constexpr formats::Guid kGuid{{0x13, 0x29, 0x13, 0x8F, 0x07, 0x69, 0x92, 0x41, 0xA2, 0x27, 0x6C,
                               0xBC, 0xD7, 0xA5, 0x0E, 0x6C}};
constexpr const char* kGuidText = "{8F132913-6907-4192-A227-6CBCD7A50E6C}";

// A function code holds the command byte 0xEF in its low half and the function number above it: 1
// gets, 3 sets.
constexpr std::uint32_t kGet = 0x01EF;
constexpr std::uint32_t kSet = 0x03EF;
// The three areas must not overlap, since Run fills them one after another. The name has 0xF00
// bytes before the data, enough for 1024 two-byte units and their zero.
constexpr std::uint32_t kBlock = 0x20000;
constexpr std::uint32_t kName = 0x20100;
constexpr std::uint32_t kData = 0x21000;

// The keys land inside the open [variables] table, so settings such as capacity must come before
// the first [[variables.entry]].
std::string Variables(std::string_view keys) {
  return FirmwareBoardToml("", std::string("[acpi]\n[variables]\n") + std::string(keys));
}

// A program's call made by hand: the block, name and data in conventional RAM, then the SMI.
class HandCall {
 public:
  // Keeps only a reference, so the board must outlive the helper.
  explicit HandCall(instance::VirtualBoard& board) : board_(board) {}

  // The defaults form a well-formed set call, so a test names just the fields it bends. Designated
  // initializers must keep this order. With dataSize left at 0 the call is a delete.
  struct Block {
    std::uint32_t name = kName;
    std::uint32_t attributes = 7;
    std::uint32_t dataSize = 0;
    std::uint32_t data = kData;
    std::uint32_t function = kSet;
    std::uint32_t blockAddress = kBlock;
  };

  // Lays the block out at `at` (the name and data at their places), raises the SMI with EBX
  // = `at`, and gives the block's status field afterwards.
  std::uint32_t Run(const Block& b, std::string_view name, const Bytes& data = {},
                    std::uint32_t at = kBlock, std::uint8_t command = 0xEF) {
    formats::VariableCallBlock fields;
    fields.VendorGuid = kGuid;
    fields.VariableName = b.name;
    fields.Attributes = b.attributes;
    fields.DataSize = b.dataSize;
    fields.Data = b.data;
    fields.CommandStatus = b.function;
    fields.BlockAddress = b.blockAddress;
    const auto encoded = fields.Encode();
    const Bytes block(encoded.begin(), encoded.end());
    Bytes wide;
    for (const char c : name)
      wide.insert(wide.end(), {static_cast<std::uint8_t>(c), 0});
    wide.insert(wide.end(), {0, 0});
    if (kName + wide.size() <= board_.machine().memory.ramSize())
      board_.machine().memory.Load(kName, wide);
    if (!data.empty())
      board_.machine().memory.Load(kData, data);
    if (std::uint64_t{at} + 40 <= board_.machine().memory.ramSize())
      board_.machine().memory.Load(at, block);
    // AL is the command byte, AH the function number, as the program loads them.
    board_.processor().TriggerSmi({0xB2, command | (b.function & 0xFF00), at, at + 0x20});
    return Field(at, 0x20);
  }

  std::uint32_t Field(std::uint32_t block, std::uint32_t offset) {
    return board_.machine().memory.Read(block + offset, 32);
  }
  Bytes Peek(std::uint32_t address, std::uint32_t count) {
    Bytes bytes(count);
    for (std::uint32_t i = 0; i < count; ++i)
      bytes[i] = static_cast<std::uint8_t>(board_.machine().memory.Read(address + i, 8));
    return bytes;
  }

 private:
  instance::VirtualBoard& board_;
};

TEST(BoardFirmwareSmm, TheSystemsVariableServiceSetsGetsAndDeletes) {
  auto board = MakeBoard(Variables(""));
  SystemOn system(*board);
  auto service = system.Variables(*board);
  ASSERT_TRUE(service->HasSmiCommandPort());
  const Bytes value = {1, 2, 3, 4, 5};
  // Bit 0 makes a variable non-volatile, bits 1 and 2 give boot-service and runtime access; 6 is 7
  // without bit 0.
  const std::uint32_t nv = 7, volatileOnly = 6;
  ASSERT_TRUE(service->SetVariable("Alpha", kGuid, &nv, 5, value));
  ASSERT_TRUE(service->SetVariable("Beta", kGuid, &volatileOnly, 2, value));

  // The filler shows that a read of five bytes leaves the sixth alone.
  Bytes buffer(16, 0xEE);
  std::uint32_t attributes = 0, size = 16;
  ASSERT_TRUE(service->GetVariable("Alpha", kGuid, &attributes, size, buffer));
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(attributes, 7u);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 6), (Bytes{1, 2, 3, 4, 5, 0xEE}));
  // The size goes in as the buffer's room and comes out as the data's length, so it is set anew
  // before each read.
  size = 16;
  ASSERT_TRUE(service->GetVariable("Beta", kGuid, &attributes, size, buffer));
  EXPECT_EQ(attributes, 6u);

  const Bytes shorter = {9};
  ASSERT_TRUE(service->SetVariable("Alpha", kGuid, &nv, 1, shorter));  // a rewrite
  size = 16;
  ASSERT_TRUE(service->GetVariable("Alpha", kGuid, nullptr, size, buffer));
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(buffer[0], 9);

  ASSERT_TRUE(service->SetVariable("Alpha", kGuid, &nv, 0, {}));  // size 0 deletes
  size = 16;
  EXPECT_FALSE(service->GetVariable("Alpha", kGuid, nullptr, size, buffer));
  EXPECT_FALSE(service->SetVariable("Alpha", kGuid, &nv, 0, {}));  // nothing left to delete
  // Only "Beta" is left.
  EXPECT_EQ(board->firmware().variables().variables().size(), 1u);
}

TEST(BoardFirmwareSmm, AReadIntoASmallBufferFailsWithTheSizeItNeeds) {
  auto board = MakeBoard(Variables(std::string("[[variables.entry]]\nname = \"Gamma\"\nguid = \"") +
                                   kGuidText + "\"\nattributes = 3\nhex = \"0A 0B 0C 0D\"\n"));
  HandCall call(*board);
  // Run is given no data below, so this filler stays until the handler writes over it.
  board->machine().memory.Load(kData, Bytes(8, 0xEE));
  EXPECT_EQ(call.Run({.dataSize = 3, .function = kGet}, "Gamma"), 0x0500u);
  EXPECT_EQ(call.Field(kBlock, 0x18), 4u);  // DataSize: what it takes
  EXPECT_EQ(call.Peek(kData, 4), Bytes(4, 0xEE));

  // The attributes go in as 0, so the 3 found afterwards can only come from the handler.
  EXPECT_EQ(call.Run({.attributes = 0, .dataSize = 4, .function = kGet}, "Gamma"), 0u);
  EXPECT_EQ(call.Field(kBlock, 0x14), 3u);  // the preset's attributes
  EXPECT_EQ(call.Peek(kData, 5), (Bytes{0x0A, 0x0B, 0x0C, 0x0D, 0xEE}));

  EXPECT_EQ(call.Run({.dataSize = 4, .function = kGet}, "Missing"), 0x0E00u);
}

TEST(BoardFirmwareSmm, WritesFollowUefiAttributeRules) {
  auto board = MakeBoard(Variables(""));
  HandCall call(*board);
  const Bytes data = {0x11, 0x22};
  ASSERT_EQ(call.Run({.attributes = 7, .dataSize = 2}, "Var", data), 0u);
  const struct {
    std::uint32_t attributes;
    std::uint32_t size;
    std::uint32_t status;
    const char* what;
  } cases[] = {
      {3, 2, 0x0200, "a rewrite with other attributes"},
      {5, 2, 0x0200, "runtime access without boot-service access"},
      {0x17, 2, 0x0300, "an authenticated write, which this firmware does not offer"},
      {0x47, 2, 0, "an append"},
      {0x07, 0, 0, "size 0: a delete"},
      {0x07, 0, 0x0E00, "a delete of a variable that is gone"},
      {0x01, 2, 0x0E00, "no access bits: a delete as well"},
  };
  // The cases share one store and depend on their order: the first three must leave "Var" as it
  // was, the append doubles its two bytes, the delete removes it, and the last two then find
  // nothing.
  for (const auto& c : cases) {
    EXPECT_EQ(call.Run({.attributes = c.attributes, .dataSize = c.size}, "Var", data), c.status)
        << c.what;
    if (c.attributes == 0x47) {
      const fw::StoredVariable* v = board->firmware().variables().Find(u"Var", kGuid);
      ASSERT_NE(v, nullptr);
      EXPECT_EQ(v->data, (Bytes{0x11, 0x22, 0x11, 0x22}));
      // The append bit 0x40 tells how to write and is not stored with the variable.
      EXPECT_EQ(v->attributes, 7u);
    }
  }
  EXPECT_EQ(call.Run({.attributes = 7, .dataSize = 2}, "", data), 0x0200u);  // an empty name
}

TEST(BoardFirmwareSmm, AFullStoreRefusesWritesButStillDeletes) {
  // "Keep" takes 2 * 5 + 1 bytes (its name with the zero unit, its data); "Gamma" with 3
  // bytes would take 2 * 6 + 3 more.
  auto board =
      MakeBoard(Variables(std::string("capacity = 20\n[[variables.entry]]\nname = \"Keep\"\n"
                                      "guid = \"") +
                          kGuidText + "\"\nhex = \"01\"\n"));
  SystemOn system(*board);
  auto service = system.Variables(*board);
  const std::uint32_t nv = 7;
  const Bytes data = {1, 2, 3};
  // 11 bytes are in use and 15 more would make 26 of 20. Once "Keep" is gone, the same write fits.
  EXPECT_FALSE(service->SetVariable("Gamma", kGuid, &nv, 3, data));
  HandCall call(*board);
  EXPECT_EQ(call.Run({.dataSize = 3}, "Gamma", data), 0x0900u);
  EXPECT_EQ(call.Run({.dataSize = 0}, "Keep"), 0u);  // deleting makes room
  EXPECT_TRUE(service->SetVariable("Gamma", kGuid, &nv, 3, data));
  EXPECT_EQ(testing::Fact(*board, "variables"), "1 variable(s), 15 of 20 bytes");
}

TEST(BoardFirmwareSmm, AWriteProtectedStoreReadsButRefusesWrites) {
  auto board = MakeBoard(Variables(std::string("write_protected = true\n[[variables.entry]]\n"
                                               "name = \"Keep\"\nguid = \"") +
                                   kGuidText + "\"\nhex = \"01\"\n"));
  HandCall call(*board);
  EXPECT_EQ(call.Run({.dataSize = 1}, "New", {5}), 0x0800u);
  // A delete counts as a write here; the read after it succeeds and shows that "Keep" is still
  // there.
  EXPECT_EQ(call.Run({.dataSize = 0}, "Keep"), 0x0800u);
  EXPECT_EQ(call.Run({.dataSize = 1, .function = kGet}, "Keep"), 0u);
  EXPECT_EQ(board->firmware().variables().variables().size(), 1u);
}

TEST(BoardFirmwareSmm, WithoutAHandlerTheBlockStaysUntouched) {
  auto board = MakeBoard(FirmwareBoardToml("", "[acpi]\n[smm]\nhandler = false\n"));
  HandCall call(*board);
  // Getting kSet back means that no status was written over the function code.
  EXPECT_EQ(call.Run({.dataSize = 1, .function = kSet}, "Var", {1}), kSet);
  EXPECT_EQ(call.Field(kBlock, 0x18), 1u);
  SystemOn system(*board);
  auto service = system.Variables(*board);
  const std::uint32_t nv = 7;
  const Bytes data = {1};
  EXPECT_FALSE(service->SetVariable("Var", kGuid, &nv, 1, data));
  EXPECT_TRUE(board->firmware().variables().variables().empty());
  EXPECT_EQ(testing::Fact(*board, "smm handler"), "none");
}

TEST(BoardFirmwareSmm, MalformedBlocksGetAnErrorStatusAndNothingElse) {
  auto board = MakeBoard(Variables(""));  // 32 MiB of RAM
  // 32 MiB is 0x2000000, the first address behind RAM. The bounds must be computed without 32-bit
  // wrap: kData + 0xFFFFFFFF would come out as 0x20FFF, which looks like an address in RAM.
  const std::uint32_t ramEnd = 32u << 20;
  HandCall call(*board);
  const struct {
    HandCall::Block block;
    std::uint32_t status;
    const char* what;
  } cases[] = {
      {{.blockAddress = kBlock + 16}, 0x0200, "BlockAddress is not EBX"},
      {{.name = ramEnd}, 0x0200, "the name lies past the end of RAM"},
      {{.name = 0xFFFFFFFE}, 0x0200, "the name wraps around 4 GiB"},
      {{.name = ramEnd - 4}, 0x0200, "the name runs off the end of RAM"},
      {{.dataSize = 16, .data = ramEnd - 8}, 0x0200, "the data runs off the end of RAM"},
      {{.dataSize = 0xFFFFFFFF}, 0x0200, "a data size of 4 GiB"},
      {{.dataSize = 4, .data = 0xF0000, .function = kGet}, 0x0200, "a read into the firmware area"},
      {{.function = 0x02EF}, 0x0300, "function 2 is none of this firmware's"},
      {{.function = 0x03EE}, 0x0300, "another command byte in the function code"},
  };
  // Gives the name at ramEnd - 4 two real units and no end, so only the edge of RAM stops the
  // scan. Run writes its own name at kName and leaves these bytes alone.
  board->machine().memory.Load(ramEnd - 4, Bytes{'A', 0, 'B', 0});  // no zero unit
  for (const auto& c : cases)
    EXPECT_EQ(call.Run(c.block, "Var", {1, 2, 3, 4}), c.status) << c.what;
  // A name without its zero unit within 1024 units.
  board->machine().memory.Load(kName, Bytes(2 * fw::kMaxNameUnits, 'n'));
  // Run puts a zero unit behind the 1024 units, so the name does end in RAM, but one unit too
  // late.
  EXPECT_EQ(call.Run({.dataSize = 1}, std::string(fw::kMaxNameUnits, 'n'), {1}), 0x0200u);
  EXPECT_TRUE(board->firmware().variables().variables().empty());

  // A block that cannot be answered stays as it is: beyond RAM, or in the firmware area.
  for (const std::uint32_t at : {ramEnd - 20, ramEnd + 0x1000, 0xFFFFFFF0u}) {
    // With ramEnd - 20 only half of the block lies in RAM. There is no status to compare in these
    // places, so the test asks only that the SMI and the reading afterwards do not throw.
    EXPECT_NO_THROW(call.Run({.blockAddress = at}, "Var", {1}, at)) << at;
  }
  // BlockAddress matches EBX here, so the block's place is the only reason for leaving it
  // unanswered.
  EXPECT_EQ(call.Run({.dataSize = 1, .blockAddress = 0xF8000}, "Var", {1}, 0xF8000), kSet);
  EXPECT_EQ(call.Field(0xF8000, 0x18), 1u);
  EXPECT_TRUE(board->firmware().variables().variables().empty());

  // Another command byte on the port (ACPI's enable, say) is no variable call.
  EXPECT_EQ(call.Run({.dataSize = 1}, "Var", {1}, kBlock, 0xF0), kSet);
}

TEST(BoardFirmwareSmm, PresetsAreCheckedLikeWrites) {
  const struct {
    const char* entry;
    const char* error;
  } cases[] = {
      {"name = \"A\"\nguid = \"{8F132913-6907-4192-A227-6CBCD7A50E6C}\"\nhex = \"0\"\n",
       "variables.entry[0].hex must hold the data"},
      {"name = \"A\"\nguid = \"{8F132913-6907-4192-A227-6CBCD7A50E6C}\"\nhex = \"\"\n",
       "variables.entry[0].hex must hold the data"},
      {"name = \"A\"\nguid = \"8F132913\"\nhex = \"00\"\n", "variables.entry[0].guid must hold"},
      {"name = \"A\"\nguid = \"{8F132913-6907-4192-A227-6CBCD7A50E6C}\"\nattributes = 5\n"
       "hex = \"00\"\n",
       "variables.entry[0].attributes 0x5 gives runtime access"},
      {"name = \"A\"\nguid = \"{8F132913-6907-4192-A227-6CBCD7A50E6C}\"\nattributes = 0x47\n"
       "hex = \"00\"\n",
       "variables.entry[0].attributes 0x47 holds bits 0x40"},
      {"name = \"\"\nguid = \"{8F132913-6907-4192-A227-6CBCD7A50E6C}\"\nhex = \"00\"\n",
       "variables.entry[0].name must be a name"},
  };
  for (const auto& c : cases) {
    const auto built =
        instance::VirtualBoard::FromToml(std::string("[[variables.entry]]\n") + c.entry, ".");
    EXPECT_FALSE(built);
    const std::string& error = built.error();
    EXPECT_NE(error.find(c.error), std::string::npos) << c.entry << " gave: " << error;
  }
  std::string error;
  const std::string twice = std::string("[[variables.entry]]\nname = \"A\"\nguid = \"") +
                            kGuidText + "\"\nhex = \"00\"\n";
  const auto repeated = instance::VirtualBoard::FromToml(twice + twice, ".");
  EXPECT_FALSE(repeated);
  error = repeated.error();
  EXPECT_NE(error.find("variables.entry[1].name repeats"), std::string::npos) << error;
  const auto tooSmall =
      instance::VirtualBoard::FromToml("[variables]\ncapacity = 4\n" + twice, ".");
  EXPECT_FALSE(tooSmall);
  error = tooSmall.error();
  EXPECT_NE(error.find("variables.capacity 4 is less than the 5 bytes"), std::string::npos)
      << error;
}

}  // namespace
}  // namespace trevlo::board
