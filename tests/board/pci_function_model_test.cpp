// A PCI function with behaviour of its own: a model in the board's table is chosen by the
// vendor and device its registers name, and the port path and the configuration window both
// reach what the model does, not a plain configuration space.
#include <gtest/gtest.h>

#include <memory>

#include "board/devices/pci_config_space.h"
#include "board/devices/pci_function_models.h"
#include "board_fixture.h"
#include "formats/little_endian.h"
#include "support/host_bridge_boards.h"

namespace trevlo::board {
namespace {

using devices::PciFunction;

// A function whose register 0x40 reads back the complement of what was last written there
// and counts the writes at 0x41: behaviour no plain configuration space has.
class ComplementFunction final : public PciFunction {
 public:
  explicit ComplementFunction(const Bytes& bytes) : bytes_(bytes) {}
  std::uint8_t ReadByte(std::uint16_t reg) override { return bytes_[reg & 0xFFF]; }
  void WriteByte(std::uint16_t reg, std::uint8_t value) override {
    if ((reg & 0xFFF) == 0x40) {
      bytes_[0x40] = static_cast<std::uint8_t>(~value);
      ++bytes_[0x41];
    }
  }
  const Bytes& bytes() const override { return bytes_; }

 private:
  Bytes bytes_;
};

constexpr std::uint16_t kModelVendor = 0x1234;
constexpr std::uint16_t kModelDevice = 0x5678;
const devices::PciFunctionModel kModels[] = {
    {kModelVendor, kModelDevice,
     [](const PciFunction::Bytes& bytes, std::span<const description::PciBar>, devices::Machine&)
         -> std::unique_ptr<PciFunction> { return std::make_unique<ComplementFunction>(bytes); }},
};

PciFunction::Bytes Identified(std::uint16_t vendor, std::uint16_t device) {
  PciFunction::Bytes bytes{};
  formats::StoreLe16(bytes, formats::PciConfigHeader::kVendorId, vendor);
  formats::StoreLe16(bytes, formats::PciConfigHeader::kDeviceId, device);
  return bytes;
}

TEST(PciFunctionModel, TheModelNamedByTheIdentifiersAnswersThroughPortsAndWindow) {
  const auto board = testing::MakeBoard(test_support::kAmdHostBridgeBoard);
  ASSERT_NE(board, nullptr);
  testing::OpenAddressSpace(*board);
  devices::Machine& machine = board->machine();
  const base::Bdf modelAt =
      base::Bdf::Of(base::PciBus{2}, base::PciDevice{0}, base::PciFunction{0});
  const base::Bdf plainAt =
      base::Bdf::Of(base::PciBus{2}, base::PciDevice{1}, base::PciFunction{0});
  machine.pci.Add(modelAt, devices::MakePciFunction(Identified(kModelVendor, kModelDevice), {},
                                                    machine, kModels));
  machine.pci.Add(plainAt,
                  devices::MakePciFunction(Identified(kModelVendor, 0x0001), {}, machine, kModels));
  EXPECT_NE(dynamic_cast<devices::PciConfigSpace*>(machine.pci.Find(plainAt.value)), nullptr);

  platform::Ports& ports = board->ports();
  ports.Out32(0xCF8, 0x80020040);  // 02:00.0, register 0x40
  ports.Out8(0xCFC, 0x0F);
  EXPECT_EQ(ports.In8(0xCFC), 0xF0);
  platform::PhysicalMemory& memory = board->memory();
  memory.Write8(0xE0200040, 0x55);  // the same register through the window
  EXPECT_EQ(memory.Read8(0xE0200040), 0xAA);
  EXPECT_EQ(memory.Read8(0xE0200041), 2);

  // Its neighbour of another device identifier is a plain space: what is written stays.
  memory.Write8(0xE0208040, 0x0F);
  EXPECT_EQ(memory.Read8(0xE0208040), 0x0F);
}

}  // namespace
}  // namespace trevlo::board
