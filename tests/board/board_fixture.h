#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "board/instance/virtual_board.h"
#include "support/temp_dir.h"

namespace trevlo::board::testing {

// A board built from TOML text; fails the test when the text is refused.
inline std::unique_ptr<instance::VirtualBoard> MakeBoard(std::string_view toml,
                                                         const std::filesystem::path& base = ".") {
  auto board = instance::VirtualBoard::FromToml(toml, base);
  EXPECT_TRUE(board) << board.error();
  return board ? std::move(*board) : nullptr;
}

// The flat-mode descriptor table the system hands the processor: null, 16-bit code,
// 4 GiB data at selector 0x10.
inline std::array<std::uint8_t, 24> FlatTable() {
  return {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
          0xFF, 0xFF, 0x00, 0x00, 0x00, 0x9A, 0x00, 0x00,  //
          0xFF, 0xFF, 0x00, 0x00, 0x00, 0x92, 0xCF, 0x00};
}

// The 6-byte table register image: limit, then the table's base 0x7C00.
inline std::array<std::uint8_t, 6> TableRegister(std::uint16_t limit = 0x17) {
  return {static_cast<std::uint8_t>(limit),
          static_cast<std::uint8_t>(limit >> 8),
          0x00,
          0x7C,
          0x00,
          0x00};
}

// The keyboard controller sequence that opens the A20 gate, waits unbounded as a test may
// afford on a responsive controller.
inline void EnableA20(platform::Ports& ports) {
  const auto wait = [&] {
    while ((ports.In8(0x64) & 0x02) != 0) {
    }
  };
  wait();
  ports.Out8(0x64, 0xD1);
  wait();
  ports.Out8(0x60, 0xDF);
  wait();
  ports.Out8(0x64, 0xFF);
  wait();
}

// The flat-mode switch as the system makes it: the table written where the register image
// points (0x7C00 by default), then the switch.
inline void EnterFlatMode(platform::Platform& platform,
                          const std::array<std::uint8_t, 24>& table = FlatTable(),
                          const std::array<std::uint8_t, 6>& reg = TableRegister(),
                          std::uint16_t selector = 0x10) {
  const std::uint32_t base = std::uint32_t{reg[2]} | std::uint32_t{reg[3]} << 8 |
                             std::uint32_t{reg[4]} << 16 | std::uint32_t{reg[5]} << 24;
  for (std::size_t i = 0; i < table.size(); ++i)
    platform.memory().Write8(base + static_cast<std::uint32_t>(i), table[i]);
  platform.processor().EnterFlatMode(reg, table, selector);
}

// A20 on and FS at 4 GiB, as the system's set-up leaves them.
inline void OpenAddressSpace(platform::Platform& platform) {
  EnableA20(platform.ports());
  EnterFlatMode(platform);
}

// The test folder and whole-file helpers every test shares.
using test_support::ReadText;
using test_support::TempDir;
using test_support::WriteText;

}  // namespace trevlo::board::testing
