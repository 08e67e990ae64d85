// Both setup profile stores on arbitrary variable contents: the version variable that picks
// the layout, the name list, the slot names and data, and whatever the profiles' own
// variables hold; then every operation of the handle and the store, saves included, and a
// second handle that reads back what the first one wrote.
//
// Input: chunks (chunks.h): 0 the choices below, 1 the version variable, 2 the name list,
// 3-5 the slot names, 6-8 the slot data, 9 any other variable, 10 a save request (a name
// field and setup data).
//
// Choices: [0] bit 0 makes every write fail; [1] the slot to save to and [2] to build a record
// from (signed); [3..4] the save's data size; [5..] the name a record is built under.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "check.h"
#include "chunks.h"
#include "firmware/platform_identity.h"
#include "firmware/variable_service.h"
#include "fuzz_board.h"
#include "toolkit/profiles/name_list_profile_store.h"
#include "toolkit/profiles/profile_record.h"
#include "toolkit/profiles/profile_store_handle.h"
#include "toolkit/profiles/slot_profile_store.h"
#include "variable_table.h"

namespace {

using namespace trevlo;
using fuzz::Check;
using toolkit::profiles::NameListProfileStore;
using toolkit::profiles::ProfileRecord;
using toolkit::profiles::ProfileStore;
using toolkit::profiles::ProfileStoreHandle;
using toolkit::profiles::SlotProfileStore;
using toolkit::profiles::Ucs2String;

enum Piece : std::size_t {
  kChoices,
  kVersion,
  kList,
  kSlotName0,
  kSlotData0 = kSlotName0 + 3,
  kOther = kSlotData0 + 3,
  kSaveRequest,
  kPieceCount
};

std::uint8_t Choice(const fuzz::Chunk& choices, std::size_t i) {
  return choices && i < choices->size() ? (*choices)[i] : 0;
}

// Every reading operation of a handle, with every slot and the indexes around them.
void ReadEverything(ProfileStoreHandle& handle, const base::DynString& recordName,
                    int recordIndex) {
  for (int index = -1; index <= ProfileStore::kSlotCount; ++index) {
    Ucs2String name = handle.GetProfileName(index);
    Check(name.IsSet());
    name.Narrow();
    Check(name.NarrowLength() == name.Length());
    handle.IsSlotEmpty(index);
    if (ProfileStore* store = handle.Store()) {
      std::array<std::uint8_t, ProfileStore::kSetupDataCapacity> data{};
      std::uint16_t size = 0xFFFF;
      if (store->LoadProfile(index, data, size))
        Check(size <= data.size());
    }
  }
  std::vector<std::uint8_t> record(ProfileRecord::kSize);
  std::uint32_t recordSize = 0;
  if (handle.BuildProfileRecord(recordName, recordIndex, record, recordSize)) {
    Check(recordSize == ProfileRecord::kSize);
    Check(ProfileRecord::CheckSumOk(record));
    const ProfileRecord decoded =
        ProfileRecord::Decode(std::span<const std::uint8_t, ProfileRecord::kSize>(record));
    Check(decoded.DataSize <= ProfileRecord::kSetupDataSize);
  }
  std::vector<std::uint8_t> tooSmall(ProfileRecord::kSize - 1);
  Check(!handle.BuildProfileRecord(recordName, recordIndex, tooSmall, recordSize));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::FuzzBoard board;
  static fuzz::VariableTable variables;
  static fuzz::TransportPlatform platform(board.platform(), variables);
  static firmware::VariableService service(board.hardware(), platform);
  // The board carries no identity record: its texts are set as a record would give them.
  static firmware::PlatformIdentity identity(board.hardware());
  static const bool named = [] {
    identity.rawModelName = "B450 TOMAHAWK...";
    identity.modelName = "B450 TOMAHAWK";
    identity.versionText = "L2.05";
    identity.dateText = "2013/01/09";
    return true;
  }();
  (void)named;

  const std::vector<fuzz::Chunk> pieces = fuzz::DecodeChunks(std::span(data, size), kPieceCount);
  const fuzz::Chunk& choices = pieces[kChoices];

  variables.Clear();
  const auto& versionGuid = ProfileStore::kVersionGuid.bytes;
  const auto& slotGuid = SlotProfileStore::kSlotGuid.bytes;
  if (pieces[kVersion])
    variables.Preset(std::string(ProfileStore::kVersionVariable), versionGuid,
                     fuzz::ChunkBytes(pieces[kVersion]));
  if (pieces[kList])
    variables.Preset(std::string(NameListProfileStore::kListVariable), versionGuid,
                     fuzz::ChunkBytes(pieces[kList]));
  for (std::size_t slot = 0; slot < ProfileStore::kSlotCount; ++slot) {
    const std::string number = "0" + std::to_string(slot);
    if (pieces[kSlotName0 + slot])
      variables.Preset("PEL_USER_DEF_NAME" + number, slotGuid,
                       fuzz::ChunkBytes(pieces[kSlotName0 + slot]));
    if (pieces[kSlotData0 + slot])
      variables.Preset("PEL_USER_DEF" + number, slotGuid,
                       fuzz::ChunkBytes(pieces[kSlotData0 + slot]));
  }
  if (pieces[kOther])
    variables.fallback = fuzz::ChunkBytes(pieces[kOther]);
  variables.writesFail = (Choice(choices, 0) & 1) != 0;

  const int saveIndex = static_cast<std::int8_t>(Choice(choices, 1));
  const int recordIndex = static_cast<std::int8_t>(Choice(choices, 2));
  const auto saveSize = static_cast<std::uint16_t>(Choice(choices, 3) | (Choice(choices, 4) << 8));
  std::string recordName;
  for (std::size_t i = 5; choices && i < choices->size() && i < 5 + 20; ++i)
    recordName.push_back(static_cast<char>((*choices)[i]));
  const base::DynString name(recordName);

  {
    ProfileStoreHandle handle(service, identity);
    ReadEverything(handle, name, recordIndex);
    const std::vector<std::uint8_t> request = fuzz::ChunkBytes(pieces[kSaveRequest]);
    const std::int16_t saved = handle.SaveProfile(saveIndex, request, saveSize);
    Check(saved == ProfileStore::kSaveOk || saved == ProfileStore::kSaveFailed);
    if (ProfileStore* store = handle.Store()) {
      store->ReadProfileVersion();
      std::uint32_t total = 0;
      if (store->UpdateNameList(saveIndex, Ucs2String(recordName.c_str()), total))
        Check(total <= NameListProfileStore::kListReadCapacity);
      ReadEverything(handle, name, recordIndex);
    }
  }
  {
    // A handle made afterwards reads what the first one left.
    ProfileStoreHandle handle(service, identity);
    ReadEverything(handle, name, recordIndex);
  }
  return 0;
}
