#pragma once

// The profile stores on a virtual board whose firmware variables are an in-memory table
// reached through the platform's variable transport, so that a test can preset variables,
// see every read and write the stores make, and make chosen writes fail.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/board.h"
#include "board/fw/variable_store.h"
#include "firmware/platform_identity.h"
#include "firmware/variable_service.h"
#include "formats/guid.h"
#include "hw/hardware_access.h"
#include "platform/platform.h"
#include "platform/variable_transport.h"
#include "support/transport_platform.h"
#include "toolkit/profiles/profile_store.h"
#include "toolkit/profiles/slot_profile_store.h"

namespace trevlo::toolkit::testing {

// UEFI variables in memory, kept by the board firmware's own variable store so that they
// refuse what the firmware refuses: deleting a variable that is not there is not found, an
// empty name or a rewrite with other attributes is refused. Reads answer as the firmware
// does (not found, buffer too small). A test can preset variables, see every read and
// write, and make writes of chosen names fail.
class FakeVariables : public platform::VariableTransport {
 public:
  using Guid = std::array<std::uint8_t, 16>;
  struct Write {
    std::string name;
    std::uint32_t attributes;
    std::vector<std::uint8_t> data;
  };

  Status Get(std::string_view name, const Guid& guid, std::uint32_t& attributes,
             std::span<std::uint8_t> data, std::uint32_t& size) override {
    reads.emplace_back(name);
    const board::fw::StoredVariable* v = store.Find(board::fw::WidenName(name), ToGuid(guid));
    if (v == nullptr)
      return Status::kNotFound;
    size = static_cast<std::uint32_t>(v->data.size());
    if (data.size() < v->data.size())
      return Status::kBufferTooSmall;
    std::copy(v->data.begin(), v->data.end(), data.begin());
    attributes = v->attributes;
    return Status::kSuccess;
  }

  Status Set(std::string_view name, const Guid& guid, std::uint32_t attributes,
             std::span<const std::uint8_t> data) override {
    writes.push_back({std::string(name), attributes, {data.begin(), data.end()}});
    if (failingWrites.count(std::string(name)) != 0)
      return Status::kWriteProtected;
    switch (store.Set(board::fw::WidenName(name), ToGuid(guid), attributes, data)) {
      case board::fw::VariableStatus::kSuccess:
        return Status::kSuccess;
      case board::fw::VariableStatus::kNotFound:
        return Status::kNotFound;
      case board::fw::VariableStatus::kWriteProtected:
        return Status::kWriteProtected;
      case board::fw::VariableStatus::kOutOfResources:
        return Status::kOutOfResources;
      default:
        return Status::kError;
    }
  }

  void Preset(const std::string& name, const formats::Guid& guid, std::vector<std::uint8_t> data,
              std::uint32_t attributes = 7) {
    std::vector<board::fw::StoredVariable> all = store.variables();
    std::erase_if(all, [&](const board::fw::StoredVariable& v) {
      return v.guid == guid && v.name == board::fw::WidenName(name);
    });
    all.push_back({board::fw::WidenName(name), guid, attributes, std::move(data)});
    store.Load(std::move(all));
  }
  const std::vector<std::uint8_t>* Find(const std::string& name, const formats::Guid& guid) const {
    const board::fw::StoredVariable* v = store.Find(board::fw::WidenName(name), guid);
    return v == nullptr ? nullptr : &v->data;
  }
  // Every variable gone, as on a board that never stored one.
  void Clear() { store.Load({}); }
  // The names written, in order.
  std::vector<std::string> WrittenNames() const {
    std::vector<std::string> names;
    for (const Write& w : writes)
      names.push_back(w.name);
    return names;
  }

  std::vector<std::string> reads;
  std::vector<Write> writes;
  std::set<std::string> failingWrites;

 private:
  static formats::Guid ToGuid(const Guid& bytes) {
    formats::Guid guid;
    guid.bytes = bytes;
    return guid;
  }

  board::fw::VariableStore store{1u << 20, false};
};

using test_support::TransportPlatform;

inline std::unique_ptr<board::Board> PlainBoard() {
  auto board = board::Board::FromToml("[memory]\nram_mib = 16\n", ".");
  EXPECT_TRUE(board) << board.error();
  return board ? std::move(*board) : nullptr;
}

// UCS-2 bytes of an 8-bit text with its zero unit.
inline std::vector<std::uint8_t> Ucs2Bytes(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  for (const char c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(0);
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

// A name field of 16 bytes and the setup data behind it: what SaveProfile takes.
inline std::vector<std::uint8_t> NameAndData(std::string_view name,
                                             const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> bytes(16 + data.size(), 0);
  std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 16), bytes.begin());
  std::copy(data.begin(), data.end(), bytes.begin() + 16);
  return bytes;
}

// The program-wide objects a store is handed, on a board with fake variables. The board's
// identity texts are set directly: the board carries no identity record.
class ProfileFixture : public ::testing::Test {
 protected:
  ProfileFixture()
      : board(PlainBoard()),
        platform(board->platform(), variables),
        hardware(platform),
        identity(hardware),
        service(hardware, platform) {
    identity.rawModelName = "B450 TOMAHAWK...";
    identity.modelName = "B450 TOMAHAWK";
    identity.versionText = "L2.05";
    identity.dateText = "2013/01/09";
  }

  void PresetSlotName(int slot, std::string_view name) {
    variables.Preset("PEL_USER_DEF_NAME0" + std::to_string(slot),
                     profiles::SlotProfileStore::kSlotGuid, Ucs2Bytes(name));
  }
  void PresetSlotData(int slot, std::vector<std::uint8_t> data) {
    variables.Preset("PEL_USER_DEF0" + std::to_string(slot), profiles::SlotProfileStore::kSlotGuid,
                     std::move(data));
  }
  void PresetVersion(std::vector<std::uint8_t> bytes) {
    variables.Preset("PEL_USER_DEF_VER", profiles::ProfileStore::kVersionGuid, std::move(bytes));
  }

  FakeVariables variables;
  std::unique_ptr<board::Board> board;
  TransportPlatform platform;
  hw::HardwareAccess hardware;
  firmware::PlatformIdentity identity;
  firmware::VariableService service;
};

}  // namespace trevlo::toolkit::testing
