// The SMI variable service against a stand-in for the firmware's SMI handler on a virtual
// board: the call block, the registers, the status rule and the copies back.
#include "firmware/variable_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "firmware_tables.h"
#include "formats/little_endian.h"
#include "formats/variable_call_block.h"
#include "support/traced_board.h"
#include "support/transport_platform.h"

namespace trevlo::firmware {
namespace {

using formats::VariableCallBlock;
using test::Facs;
using test::Fadt;
using test::Rsdp;
using test::Rsdt;
using test_support::TracedBoard;

// Runs VariableService against a handler stub on port 0xB2 of a virtual board. The service finds
// the port through RSDP, RSDT and FADT when constructed; a call then places block, name and data
// in memory and triggers the SMI. SmiHandlerStub copies these into its list of calls, then answers
// by writing status, size, attributes and data into the same memory, from which the service takes
// its results. Tests can therefore check both what was sent and what came back. The later tests
// cover boards that offer no port and a platform whose FakeTransport replaces the SMI.
constexpr std::uint32_t kRsdpAt = 0xF8000;
constexpr std::uint32_t kRsdtAt = 0x1F00000;
constexpr std::uint32_t kFadtAt = 0x1F00100;
constexpr std::uint16_t kSmiPort = 0x00B2;

constexpr formats::Guid kVendor{{0x43, 0xD6, 0x87, 0xEC, 0xA4, 0xEB, 0xB5, 0x4B, 0xA1, 0xE5, 0x3F,
                                 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};

// Stands in for the firmware's SMI handler: on a write to the SMI command port with the SMI
// registers latched, it records the call and answers as told.
class SmiHandlerStub : public board::devices::IoDevice {
 public:
  enum class Answer {
    kStore,      // keeps variables; a read of a missing one fails with status 0x0E00
    kUntouched,  // leaves the block as it is
    kStatus,     // writes `status`, and for a read `reportedSize` and the data 0x5A...
  };

  // A snapshot taken before the answer is written, so fields that the handler overwrites, such as
  // DataSize, still show what the service passed in.
  struct Call {
    platform::SmiTrigger registers;
    std::array<std::uint8_t, VariableCallBlock::kSize> block{};
    std::vector<std::uint8_t> name;  // the UCS-2 bytes up to and including the zero unit
    std::vector<std::uint8_t> data;  // DataSize bytes at Data
  };

  // Takes the port over from whatever the board had there, so that the service's writes arrive
  // here. The machine must outlive the stub, whose destructor detaches it again.
  explicit SmiHandlerStub(board::devices::Machine& machine) : machine_(machine) {
    machine_.io.Detach(kSmiPort, 1);
    machine_.io.Attach(kSmiPort, 1, *this);
  }
  ~SmiHandlerStub() override { machine_.io.Detach(kSmiPort, 1); }

  std::uint32_t Read(std::uint16_t, unsigned) override { return 0xFF; }
  void Write(std::uint16_t, unsigned, std::uint32_t) override {
    const platform::SmiTrigger* registers = machine_.smi.active();
    // Null means that no SMI registers are latched. Such a write is ignored, because without ebx
    // there is no block address to follow.
    if (registers == nullptr) {
      return;
    }
    Call call;
    call.registers = *registers;
    for (std::uint32_t i = 0; i < call.block.size(); ++i) {
      call.block[i] = Byte(registers->ebx + i);
    }
    const VariableCallBlock block = VariableCallBlock::Decode(call.block);
    // Collects UCS-2 units up to and including the zero unit: "V" gives four bytes. The size limit
    // ends the loop when a terminator is missing, after 514 bytes.
    for (std::uint32_t at = block.VariableName;; at += 2) {
      call.name.push_back(Byte(at));
      call.name.push_back(Byte(at + 1));
      if ((Byte(at) | Byte(at + 1)) == 0 || call.name.size() > 512) {
        break;
      }
    }
    for (std::uint32_t i = 0; i < block.DataSize; ++i) {
      call.data.push_back(Byte(block.Data + i));
    }
    calls.push_back(call);
    Respond(registers->ebx, block, call);
  }

  Answer answer = Answer::kStore;
  std::uint32_t status = 0;
  std::uint32_t reportedSize = 0;
  std::vector<Call> calls;

 private:
  struct Variable {
    std::uint32_t attributes;
    std::vector<std::uint8_t> data;
  };

  std::uint8_t Byte(std::uint32_t address) {
    return static_cast<std::uint8_t>(machine_.memory.Read(address, 8));
  }
  void Store32(std::uint32_t address, std::uint32_t value) {
    machine_.memory.Write(address, 32, value);
  }

  void Respond(std::uint32_t at, const VariableCallBlock& block, const Call& call) {
    // The byte above 0xEF is the command: 0x01EF >> 8 is 1 for a read, 0x03EF >> 8 is 3 for a
    // write.
    const bool read = (block.CommandStatus >> 8) == 0x01;
    switch (answer) {
      // CommandStatus still holds the command, whose bits 8 to 15 are not clear, so the service
      // takes an unanswered call as failed.
      case Answer::kUntouched:
        return;
      case Answer::kStatus:
        if (read) {
          // The writes stop at the buffer's DataSize even when a larger reportedSize is claimed:
          // 64 against 4 writes four bytes and still reports 64.
          for (std::uint32_t i = 0; i < std::min(reportedSize, block.DataSize); ++i) {
            machine_.memory.Write(block.Data + i, 8, 0x5A);
          }
          Store32(at + 0x18, reportedSize);
          Store32(at + 0x14, 0x27);
        }
        Store32(at + 0x20, status);
        return;
      case Answer::kStore: {
        const auto found = std::find_if(store.begin(), store.end(), [&](const Stored& v) {
          return v.name == call.name && v.guid == block.VendorGuid.bytes;
        });
        if (!read) {
          // A write replaces the old entry whole, and with DataSize 0 it just removes it. Erasing
          // invalidates found, so nothing after it in this branch may use it.
          if (found != store.end())
            store.erase(found);
          if (block.DataSize != 0)
            store.push_back({call.name, block.VendorGuid.bytes, {block.Attributes, call.data}});
          Store32(at + 0x20, 0);
          return;
        }
        if (found == store.end()) {
          Store32(at + 0x20, 0x0E00);
          return;
        }
        const std::vector<std::uint8_t>& data = found->variable.data;
        // The size goes into the block before the capacity check, so a read with too small a
        // buffer still leaves the size needed in DataSize.
        Store32(at + 0x18, static_cast<std::uint32_t>(data.size()));
        if (data.size() > block.DataSize) {
          Store32(at + 0x20, 0x0500);  // buffer too small; the size needed is in DataSize
          return;
        }
        for (std::size_t i = 0; i < data.size(); ++i) {
          machine_.memory.Write(block.Data + static_cast<std::uint32_t>(i), 8, data[i]);
        }
        Store32(at + 0x14, found->variable.attributes);
        Store32(at + 0x20, 0);
        return;
      }
    }
  }

  board::devices::Machine& machine_;
  // The variables by name and GUID, a handful at most.
  struct Stored {
    std::vector<std::uint8_t> name;
    std::array<std::uint8_t, 16> guid;
    Variable variable;
  };
  std::vector<Stored> store;
};

// A board whose FADT names the SMI command port, with the handler stand-in on that port.
class VariableServiceTest : public ::testing::Test {
 protected:
  // Members are constructed before this body runs, so the tables come after hardware and handler
  // but before a test creates its VariableService, which reads them. The addresses must agree: the
  // RSDP names the RSDT, which names the FADT, which holds the port.
  VariableServiceTest() {
    board.Place(kRsdpAt, Rsdp(kRsdtAt));
    board.Place(kRsdtAt, Rsdt({kFadtAt}));
    board.Place(kFadtAt, Fadt(0x1F00200, 0x1F00300, kSmiPort));
    board.Place(0x1F00200, Facs());
  }

  // The order matters: hardware and handler use the board, and as members are destroyed in
  // reverse, the handler detaches from a machine that still exists.
  TracedBoard board;
  hw::HardwareAccess hardware{board.platform()};
  SmiHandlerStub handler{board.virtualBoard().machine()};
};

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> bytes;
  for (const int v : values) {
    bytes.push_back(static_cast<std::uint8_t>(v));
  }
  return bytes;
}

TEST_F(VariableServiceTest, LaysOutTheCallBlockAndLoadsTheRegisters) {
  VariableService service(hardware, board.platform());
  EXPECT_EQ(service.modeWord, VariableService::kUsable);
  EXPECT_EQ(service.SmiCommandPort, kSmiPort);
  const std::uint32_t attributes = 7;
  const std::vector<std::uint8_t> data = Bytes({0x10, 0x20, 0x30});
  ASSERT_TRUE(service.SetVariable("Ab\xE9", kVendor, &attributes, 3, data));

  ASSERT_EQ(handler.calls.size(), 1u);
  const SmiHandlerStub::Call& call = handler.calls[0];
  const platform::SmiTrigger& r = call.registers;
  EXPECT_EQ(r.port, kSmiPort);
  EXPECT_EQ(r.eax, 0x03EFu);
  // ebx holds the block's address and esi that of CommandStatus, at offset 0x20.
  EXPECT_EQ(r.esi, r.ebx + 0x20);
  const VariableCallBlock block = VariableCallBlock::Decode(call.block);
  EXPECT_EQ(block.VendorGuid, kVendor);
  EXPECT_EQ(formats::LoadLe32(call.block, 0x24), r.ebx) << "BlockAddress";
  EXPECT_EQ(formats::LoadLe32(call.block, 0x20), 0x3EFu) << "CommandStatus";
  EXPECT_EQ(formats::LoadLe32(call.block, 0x14), 7u) << "Attributes";
  EXPECT_EQ(formats::LoadLe32(call.block, 0x18), 3u) << "DataSize";
  EXPECT_NE(block.VariableName, 0u);
  EXPECT_NE(block.Data, 0u);
  // Each name byte is the low half of a code unit: 0xE9 becomes U+00E9.
  EXPECT_EQ(call.name, Bytes({'A', 0, 'b', 0, 0xE9, 0, 0, 0}));
  EXPECT_EQ(call.data, data);
  // The block and the name lie in distinct low memory, below 1 MiB.
  EXPECT_LT(r.ebx + VariableCallBlock::kSize, 0x100000u);
  EXPECT_TRUE(block.VariableName >= r.ebx + 40 || block.VariableName + 8 <= r.ebx);
}

// The name pointer must stay non-null even for an empty name, since the handler reads a unit
// there. The read fails because the stub has stored nothing yet and answers 0x0E00.
TEST_F(VariableServiceTest, AnEmptyNameIsAloneTheTerminatingZero) {
  VariableService service(hardware, board.platform());
  std::uint32_t size = 0;
  EXPECT_FALSE(service.GetVariable("", kVendor, nullptr, size, {}));
  ASSERT_EQ(handler.calls.size(), 1u);
  EXPECT_EQ(handler.calls[0].name, Bytes({0, 0}));
  EXPECT_NE(VariableCallBlock::Decode(handler.calls[0].block).VariableName, 0u);
  EXPECT_EQ(handler.calls[0].registers.eax, 0x01EFu);
}

TEST_F(VariableServiceTest, SucceedsExactlyWhenStatusBits8To15AreClear) {
  struct Case {
    std::uint32_t status;
    bool success;
  };
  // The rule is status & 0xFF00: 0xFFFF00FF gives 0 and succeeds, 0x000003EF gives 0x300 and
  // fails. Bits outside that byte do not affect the result.
  const Case cases[] = {{0x000000EF, true},  {0xFFFF00FF, true},  {0x00000000, true},
                        {0x00000100, false}, {0x00008000, false}, {0x000003EF, false}};
  VariableService service(hardware, board.platform());
  handler.answer = SmiHandlerStub::Answer::kStatus;
  for (const Case& c : cases) {
    handler.status = c.status;
    EXPECT_EQ(service.SetVariable("V", kVendor, nullptr, 0, {}), c.success) << std::hex << c.status;
  }
}

TEST_F(VariableServiceTest, AHandlerThatLeavesTheBlockAloneMeansFailure) {
  VariableService service(hardware, board.platform());
  handler.answer = SmiHandlerStub::Answer::kUntouched;
  std::array<std::uint8_t, 4> buffer{};
  std::uint32_t size = 4;
  std::uint32_t attributes = 0;
  EXPECT_FALSE(service.GetVariable("V", kVendor, &attributes, size, buffer));
  EXPECT_FALSE(service.SetVariable("V", kVendor, &attributes, 4, buffer));
  EXPECT_EQ(handler.calls.size(), 2u);
}

TEST_F(VariableServiceTest, ReadsBackDataSizeAndAttributes) {
  VariableService service(hardware, board.platform());
  const std::uint32_t written = 3;
  ASSERT_TRUE(service.SetVariable("Profile", kVendor, &written, 5, Bytes({1, 2, 3, 4, 5})));

  std::vector<std::uint8_t> buffer(16, 0xCC);
  std::uint32_t size = 16;
  std::uint32_t attributes = 0;
  ASSERT_TRUE(service.GetVariable("Profile", kVendor, &attributes, size, buffer));
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(attributes, 3u);
  EXPECT_EQ(buffer, Bytes({1, 2, 3, 4, 5, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC,
                           0xCC, 0xCC}));

  // Without an attributes location only the size comes back.
  size = 16;
  EXPECT_TRUE(service.GetVariable("Profile", kVendor, nullptr, size, buffer));
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(formats::LoadLe32(handler.calls.back().block, 0x14), 0u);

  // Deleting: a size of 0 and no data.
  EXPECT_TRUE(service.SetVariable("Profile", kVendor, &written, 0, {}));
  EXPECT_EQ(VariableCallBlock::Decode(handler.calls.back().block).Data, 0u);
  size = 16;
  EXPECT_FALSE(service.GetVariable("Profile", kVendor, nullptr, size, buffer));
}

TEST_F(VariableServiceTest, AFailedReadLeavesTheCallersSizeAttributesAndData) {
  VariableService service(hardware, board.platform());
  ASSERT_TRUE(service.SetVariable("Big", kVendor, nullptr, 8, Bytes({1, 2, 3, 4, 5, 6, 7, 8})));
  std::vector<std::uint8_t> buffer(4, 0xCC);
  std::uint32_t size = 4;
  std::uint32_t attributes = 0x99;
  // Eight stored bytes do not fit into four, so the stub answers 0x0500, whose bits 8 to 15 mean
  // failure, and the service must copy nothing back.
  EXPECT_FALSE(service.GetVariable("Big", kVendor, &attributes, size, buffer));
  EXPECT_EQ(formats::LoadLe32(handler.calls.back().block, 0x14), 0x99u) << "attributes went in";
  EXPECT_EQ(size, 4u) << "the size the handler needs stays in the block";
  EXPECT_EQ(attributes, 0x99u);
  EXPECT_EQ(buffer, Bytes({0xCC, 0xCC, 0xCC, 0xCC}));
}

TEST_F(VariableServiceTest, NeverCopiesMoreThanTheBufferOffered) {
  // A handler that reports success with a size beyond the buffer it was given.
  VariableService service(hardware, board.platform());
  handler.answer = SmiHandlerStub::Answer::kStatus;
  handler.status = 0;
  handler.reportedSize = 64;
  std::vector<std::uint8_t> buffer(8, 0xCC);
  // The offered size, not the span's eight bytes, is the limit: min(64, 4) = 4 bytes come back.
  // The reported 64 is passed on unreduced, so a caller must compare size with its buffer before
  // using it as a count of valid bytes.
  std::uint32_t size = 4;
  ASSERT_TRUE(service.GetVariable("V", kVendor, nullptr, size, buffer));
  EXPECT_EQ(size, 64u);
  EXPECT_EQ(buffer, Bytes({0x5A, 0x5A, 0x5A, 0x5A, 0xCC, 0xCC, 0xCC, 0xCC}));
}

TEST_F(VariableServiceTest, RefusesCallsItCannotMakeWithoutAnSmi) {
  VariableService service(hardware, board.platform());
  std::vector<std::uint8_t> buffer(4);
  std::uint32_t size = 5;  // more than the buffer holds
  EXPECT_FALSE(service.GetVariable("V", kVendor, nullptr, size, buffer));
  EXPECT_FALSE(service.SetVariable("V", kVendor, nullptr, 5, buffer));
  EXPECT_EQ(size, 5u);
  // More than the board's low memory can give.
  std::vector<std::uint8_t> huge(0x100000);
  // The size now equals the buffer's, so that check passes and the refusal comes from memory:
  // 0x100000 bytes are the whole first MiB, where block and name must fit too.
  size = static_cast<std::uint32_t>(huge.size());
  EXPECT_FALSE(service.GetVariable("V", kVendor, nullptr, size, huge));
  EXPECT_TRUE(handler.calls.empty());
}

TEST_F(VariableServiceTest, SetVariableWidePassesTheUnitsUnchanged) {
  VariableService service(hardware, board.platform());
  // Units go out with the low byte first, 0x20AC as AC 20, and end at the first zero unit, so the
  // 0x0042 behind it is not sent.
  const std::array<std::uint16_t, 4> name = {0x0041, 0x20AC, 0x0000, 0x0042};
  ASSERT_TRUE(service.SetVariableWide(name, kVendor, nullptr, 1, Bytes({9})));
  EXPECT_EQ(handler.calls.back().name, Bytes({0x41, 0x00, 0xAC, 0x20, 0, 0}));
}

TEST(VariableServiceWithoutPort, IsUnusableAndIssuesNoSmi) {
  struct Case {
    const char* what;
    std::optional<std::uint32_t> smiCmd;  // none: no RSDP at all
    std::uint32_t fadtLength;
  };
  // SMI_CMD occupies bytes 48 to 51 of the FADT, so a table of length 48 ends just before it and
  // the port must count as absent.
  const Case cases[] = {
      {"no RSDP", std::nullopt, 116},
      {"SMI_CMD 0", 0, 116},
      {"FADT without SMI_CMD", kSmiPort, 48},
  };
  for (const Case& c : cases) {
    TracedBoard board;
    if (c.smiCmd) {
      board.Place(kRsdpAt, Rsdp(kRsdtAt));
      board.Place(kRsdtAt, Rsdt({kFadtAt}));
      std::vector<std::uint8_t> fadt = Fadt(0, 0, *c.smiCmd);
      test::SetLength(fadt, c.fadtLength);
      board.Place(kFadtAt, fadt);
    }
    hw::HardwareAccess hardware(board.platform());
    SmiHandlerStub handler(board.virtualBoard().machine());
    VariableService service(hardware, board.platform());
    EXPECT_EQ(service.modeWord, VariableService::kUnusable) << c.what;
    EXPECT_FALSE(service.HasSmiCommandPort()) << c.what;
    // Construction looks for the tables, so the trace starts after it and has to stay empty
    // through both calls.
    board.StartTrace();
    std::uint32_t size = 0;
    EXPECT_FALSE(service.GetVariable("V", kVendor, nullptr, size, {})) << c.what;
    EXPECT_FALSE(service.SetVariable("V", kVendor, nullptr, 0, {})) << c.what;
    EXPECT_TRUE(board.TakeTrace().empty()) << c.what << ": no access at all";
    EXPECT_TRUE(handler.calls.empty()) << c.what;
  }
}

// A transport that keeps one variable, as an operating system's variable service would.
class FakeTransport : public platform::VariableTransport {
 public:
  Status Get(std::string_view name, const std::array<std::uint8_t, 16>& guid,
             std::uint32_t& attributes, std::span<std::uint8_t> data,
             std::uint32_t& size) override {
    gets.emplace_back(name);
    if (!stored || name != storedName || guid != kVendor.bytes) {
      return Status::kNotFound;
    }
    // Set before the capacity check, so a kBufferTooSmall answer still tells the stored length,
    // while kNotFound leaves size as it was.
    size = static_cast<std::uint32_t>(storedData.size());
    if (storedData.size() > data.size()) {
      return Status::kBufferTooSmall;
    }
    std::copy(storedData.begin(), storedData.end(), data.begin());
    attributes = storedAttributes;
    return Status::kSuccess;
  }
  // Replaces the single slot whatever name it held; empty data marks it as deleted. The GUID is
  // not kept, since Get compares with kVendor.
  Status Set(std::string_view name, const std::array<std::uint8_t, 16>&, std::uint32_t attributes,
             std::span<const std::uint8_t> data) override {
    stored = !data.empty();
    storedName = name;
    storedAttributes = attributes;
    storedData.assign(data.begin(), data.end());
    return Status::kSuccess;
  }

  bool stored = false;
  std::string storedName;
  std::uint32_t storedAttributes = 0;
  std::vector<std::uint8_t> storedData;
  std::vector<std::string> gets;
};

using test_support::TransportPlatform;

TEST(VariableServiceTransport, GoesThroughTheTransportInsteadOfTheSmi) {
  TracedBoard board;  // no ACPI tables at all
  FakeTransport transport;
  TransportPlatform platform(board.platform(), transport);
  hw::HardwareAccess hardware(platform);
  // Tracing starts before the service is built, unlike in the test above, so a search for ACPI
  // tables during construction would show as well.
  board.StartTrace();
  VariableService service(hardware, platform);
  EXPECT_EQ(service.modeWord, VariableService::kUsable);

  const std::uint32_t attributes = 7;
  // The explicit length 8 keeps the NUL and the text behind it in the view; the service has to cut
  // the name there, so that the transport sees Req.
  ASSERT_TRUE(service.SetVariable(std::string_view("Req\0junk", 8), kVendor, &attributes, 2,
                                  Bytes({0xAB, 0xCD})));
  EXPECT_EQ(transport.storedName, "Req");
  std::vector<std::uint8_t> buffer(4, 0);
  std::uint32_t size = 4;
  std::uint32_t read = 0;
  ASSERT_TRUE(service.GetVariable("Req", kVendor, &read, size, buffer));
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(read, 7u);
  EXPECT_EQ(buffer, Bytes({0xAB, 0xCD, 0, 0}));

  size = 1;  // too small: a failure that leaves size and attributes
  read = 0;
  // The transport sets its size to 2 before failing, so the service must hold that back from the
  // caller's size of 1.
  EXPECT_FALSE(service.GetVariable("Req", kVendor, &read, size, buffer));
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(read, 0u);

  // 0x0100 does not fit into one byte, and the transport takes 8-bit names, so the call is refused
  // instead of sent with a changed name.
  const std::array<std::uint16_t, 2> wide = {0x0100, 0};
  EXPECT_FALSE(service.SetVariableWide(wide, kVendor, nullptr, 0, {})) << "no 8-bit name";
  EXPECT_TRUE(board.TakeTrace().empty()) << "neither ACPI reads nor an SMI";
}

}  // namespace
}  // namespace trevlo::firmware
