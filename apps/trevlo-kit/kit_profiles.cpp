// trevlo-kit profiles: the user-defined setup profiles the firmware keeps in its variables,
// listed, exported as 2128-byte profile records and imported from them.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "base/dyn_string.h"
#include "firmware/platform_identity.h"
#include "firmware/variable_service.h"
#include "json/text.h"
#include "kit_output.h"
#include "kit_parse.h"
#include "kit_registry.h"
#include "kit_session.h"
#include "kit_workstation.h"
#include "toolkit/profiles/profile_record.h"
#include "toolkit/profiles/profile_store_handle.h"
#include "toolkit/profiles/slot_profile_store.h"

namespace trevlo::kit {

namespace {

using toolkit::profiles::ProfileRecord;
using toolkit::profiles::ProfileStore;
using toolkit::profiles::ProfileStoreHandle;
using toolkit::profiles::Ucs2String;

// Shared by export and import; `anyVersion` can be set by import only. `file` is the output of the
// one and the input of the other.
struct ProfileArgs {
  int slot = 0;
  std::string file;
  bool anyVersion = false;
};

// A name as the firmware holds it, quoted, with anything unprintable as \xNN.
std::string Quoted(const std::string& name) {
  std::string text = "\"";
  for (const char c : name) {
    // Plain char may be signed: without the cast a byte such as 0xE9 would compare as negative and
    // print as FFFFFFE9 instead of E9.
    const auto byte = static_cast<unsigned char>(c);
    // The quote and the backslash are escaped as well, so the closing quote and the escapes cannot
    // be confused with the name's own characters: A"B prints as "A\x22B".
    if (byte < 0x20 || byte > 0x7E || c == '"' || c == '\\') {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      text += escape;
    } else {
      text += c;
    }
  }
  return text + "\"";
}

std::string SlotText(int slot) {
  return "slot " + std::to_string(slot);
}

// The program-wide objects the profile commands need on the session's board, made in the
// order the program makes them.
struct Firmware {
  // Members are initialised in the order they are declared below, whatever this list says, so
  // `identity` must stay declared before `variables` to keep the program's order.
  explicit Firmware(KitSession& session)
      : identity(session.hardware()), variables(session.hardware(), session.platform()) {}
  firmware::PlatformIdentity identity;
  firmware::VariableService variables;
};

// 0 when the firmware's variables can be reached; else the refusal.
int CheckVariables(const Firmware& fw) {
  // The variable service is built even when it cannot be used and marks that in its mode word, so
  // each command has to call this before it makes a store handle.
  if (fw.variables.modeWord == firmware::VariableService::kUnusable) {
    return KitSession::Fail(
        "the firmware offers no variable service (the FADT names no SMI command port), so "
        "its setup profiles cannot be reached");
  }
  return 0;
}

// 0 when the running firmware identifies itself; else the refusal.
int CheckIdentity(const Firmware& fw) {
  // Tested before the record, so that a foreign board is reported as such and not as one with a
  // missing record.
  if (!fw.identity.boardMatches) {
    return KitSession::Fail(
        "this board is not one of the maker's (no PCI function carries its "
        "subsystem vendor identifier)");
  }
  if (!fw.identity.recordFound)
    return KitSession::Fail("the running firmware carries no identity record");
  return 0;
}

// Needs only the variables and does not call CheckIdentity, so the list can be shown where export
// and import refuse for want of an identity record.
int ListCommand(KitSession& session) {
  Firmware fw(session);
  if (const int refused = CheckVariables(fw))
    return refused;
  ProfileStoreHandle handle(fw.variables, fw.identity);
  // Chooses only the wording of the layout; the slots are read through the same handle calls for
  // either layout.
  const bool slots = handle.ProfileVersion() == ProfileStoreHandle::kSlotLayoutVersion;
  if (JsonOutput()) {
    Json list = Json::array();
    for (int slot = 0; slot < ProfileStore::kSlotCount; ++slot) {
      const std::string name = handle.GetProfileName(slot).NarrowText();
      // Both tests are needed: the store may call a slot used although its name is empty, and an
      // empty slot may still answer with a placeholder name.
      const bool empty = handle.IsSlotEmpty(slot) || name.empty();
      // An empty slot keeps its entry with a null name, so the array has kSlotCount elements and
      // the index matches the slot number.
      list.push_back({{"slot", slot}, {"name", empty ? Json(nullptr) : Json(json::Utf8(name))}});
    }
    return PrintJson({{"layout_version", handle.ProfileVersion()},
                      {"layout", slots ? "numbered slots" : "name list"},
                      {"slots", list}});
  }
  std::cout << "layout version " << Hex(handle.ProfileVersion(), 4) << " ("
            << (slots ? "numbered slots" : "name list") << ")\n";
  for (int slot = 0; slot < ProfileStore::kSlotCount; ++slot) {
    const std::string name = handle.GetProfileName(slot).NarrowText();
    std::cout << SlotText(slot) << "  ";
    // An entry of the name list may hold the empty name: no profile lives under it.
    if (handle.IsSlotEmpty(slot) || name.empty())
      std::cout << "(empty)\n";
    else
      std::cout << Quoted(name) << '\n';
  }
  return 0;
}

int ExportCommand(KitSession& session, const ProfileArgs& args) {
  Firmware fw(session);
  if (const int refused = CheckVariables(fw))
    return refused;
  if (const int refused = CheckIdentity(fw))
    return refused;
  ProfileStoreHandle handle(fw.variables, fw.identity);
  const std::string name = handle.GetProfileName(args.slot).NarrowText();
  if (handle.IsSlotEmpty(args.slot) || name.empty())
    return KitSession::Fail(SlotText(args.slot) + " holds no profile");
  if (name.size() > ProfileRecord::kMaxProfileNameLength) {
    return KitSession::Fail("the profile name " + Quoted(name) + " in " + SlotText(args.slot) +
                            " is longer than 15 characters, which a profile record cannot hold");
  }
  // The record carries the layout version the profile was kept in.
  handle.Store()->ReadProfileVersion();
  std::vector<std::uint8_t> record(ProfileRecord::kSize);
  std::uint32_t size = 0;
  if (!handle.BuildProfileRecord(base::DynString(std::string_view(name)), args.slot, record,
                                 size)) {
    return KitSession::Fail("the setup data of " + SlotText(args.slot) +
                            " could not be read from the firmware");
  }
  if (const base::Status written = WriteHostFile(args.file, record); !written)
    return KitSession::Fail(written.error());
  const ProfileRecord written =
      ProfileRecord::Decode(std::span(record).first<ProfileRecord::kSize>());
  if (JsonOutput()) {
    return PrintJson({{"slot", args.slot},
                      {"name", json::Utf8(name)},
                      {"size", written.DataSize},
                      {"model", json::Utf8(written.ModelNameText())},
                      {"version", json::Utf8(written.VersionTextText())},
                      {"date", json::Utf8(written.DateTextText())},
                      {"output_file", args.file}});
  }
  std::cout << SlotText(args.slot) << "  " << Quoted(name) << ": " << written.DataSize
            << " bytes of setup data, record for " << Quoted(written.ModelNameText())
            << " firmware " << written.VersionTextText() << " (" << written.DateTextText()
            << ") written to " << args.file << '\n';
  return 0;
}

// The reason a record may not go into this board's firmware, or the empty text.
std::string RecordRefusal(const std::vector<std::uint8_t>& bytes, const ProfileRecord& record,
                          const firmware::PlatformIdentity& identity, bool anyVersion) {
  // The checksum comes first because no field of a damaged record can be relied on, and the later
  // refusals quote those fields.
  if (!ProfileRecord::CheckSumOk(bytes))
    return "the record's checksum is wrong (the record is damaged)";
  // The terminator is tested before the text is used, as a name field filled to its last byte has
  // no end of its own.
  if (!record.ProfileNameTerminated() || record.ProfileNameText().empty())
    return "the record's profile name field holds no name of 1 to 15 characters";
  // The stores answer "Empty" for a slot without a profile: under that name a profile would
  // be stored and then listed as none.
  if (record.ProfileNameText() == ProfileStore::kEmptyName)
    return "the record's profile name is \"Empty\", which the firmware's profile list shows for "
           "a slot without a profile; give the profile another name";
  // ImportCommand hands this size to SaveProfile, so it is bounded here: 1 and 2048 pass, 0 and
  // 2049 are refused.
  if (record.DataSize == 0 || record.DataSize > ProfileRecord::kSetupDataSize)
    return "the record's setup-data size, " + std::to_string(record.DataSize) +
           ", is not 1 to 2048 bytes";
  // The model must match exactly, and --any-version does not lift this; it lifts only the version
  // test further down.
  const std::string model(identity.rawModelName.View());
  if (record.ModelNameText() != model) {
    return "the record is for the board model " + Quoted(record.ModelNameText()) +
           ", this board is " + Quoted(model);
  }
  // Setup data is laid out by the firmware that wrote it: another version may read the same
  // bytes differently.
  const std::string version(identity.versionText.View().substr(0, ProfileRecord::kVersionTextSize));
  // The board's version text was cut to the length of the record's field before this comparison;
  // uncut, a longer version could not equal the record's even on the board that wrote it.
  if (!anyVersion && record.VersionTextText() != version) {
    return "the record comes from firmware version " + record.VersionTextText() +
           ", this board runs " + version + " (--any-version imports it all the same)";
  }
  return "";
}

int ImportCommand(KitSession& session, const ProfileArgs& args) {
  std::vector<std::uint8_t> bytes;
  const base::BoundedRead read = ReadHostFile(args.file, ProfileRecord::kSize, bytes);
  if (read.status != base::ReadStatus::kRead && read.status != base::ReadStatus::kTooLarge)
    return KitSession::Fail(read.error);
  if (read.size != ProfileRecord::kSize) {
    return KitSession::Fail(args.file + ": not a profile record (" + std::to_string(read.size) +
                            " bytes; a record has 2128)");
  }
  Firmware fw(session);
  if (const int refused = CheckVariables(fw))
    return refused;
  if (const int refused = CheckIdentity(fw))
    return refused;
  const ProfileRecord record =
      ProfileRecord::Decode(std::span(bytes).first<ProfileRecord::kSize>());
  if (const std::string refusal = RecordRefusal(bytes, record, fw.identity, args.anyVersion);
      !refusal.empty()) {
    return KitSession::Fail(args.file + ": " + refusal);
  }

  const std::string name = record.ProfileNameText();
  {
    ProfileStoreHandle handle(fw.variables, fw.identity);
    const auto nameAndData =
        std::span<const std::uint8_t>(bytes).subspan(ProfileRecord::kProfileNameOffset);
    if (handle.SaveProfile(args.slot, nameAndData, record.DataSize) != ProfileStore::kSaveOk)
      return KitSession::Fail("the firmware did not take the profile (a variable write failed)");
  }
  // The store saves into a slot that already holds the name; a fresh read tells where the
  // profile went, and that it is really there.
  ProfileStoreHandle reread(fw.variables, fw.identity);
  const Ucs2String saved{std::string_view(name)};
  for (int slot = 0; slot < ProfileStore::kSlotCount; ++slot) {
    if (reread.GetProfileName(slot).Equals(saved)) {
      if (JsonOutput()) {
        return PrintJson({{"name", json::Utf8(name)},
                          {"size", record.DataSize},
                          {"slot", slot},
                          {"input_file", args.file}});
      }
      std::cout << "profile " << Quoted(name) << " (" << record.DataSize
                << " bytes of setup data) imported into " << SlotText(slot) << '\n';
      return 0;
    }
  }
  return KitSession::Fail("the setup data of " + Quoted(name) +
                          " was written, but the firmware's profile list does not name it (the "
                          "list holds no entry for " +
                          SlotText(args.slot) + ")");
}

void AddProfileCommands(CLI::App& command, const GlobalOptions& options) {
  CLI::App* profiles = &command;
  profiles->require_subcommand(1);
  auto args = std::make_shared<ProfileArgs>();

  CLI::App* list = profiles->add_subcommand("list", "Show the layout version and the three slots");
  list->callback([&options] { KitSession::RunReading(options, ListCommand); });

  CLI::App* exporter =
      profiles->add_subcommand("export", "Write a slot's profile as a 2128-byte profile record");
  exporter->add_option("SLOT", args->slot, "Slot, 0 to 2")->required()->check(CLI::Range(0, 2));
  exporter->add_option("FILE", args->file, "Record file to write")->required();
  exporter->callback([&options, args] {
    KitSession::RunReading(options,
                           [args](KitSession& session) { return ExportCommand(session, *args); });
  });

  CLI::App* importer = profiles->add_subcommand(
      "import", "Save a profile record made on a board of the same model into a slot");
  importer->add_option("SLOT", args->slot, "Slot, 0 to 2")->required()->check(CLI::Range(0, 2));
  importer->add_option("FILE", args->file, "Record file to read")->required();
  importer->add_flag("--any-version", args->anyVersion,
                     "Accept a record made under another firmware version of the same model");
  importer->callback([&options, args] {
    KitSession::Run(options, [args](KitSession& session) { return ImportCommand(session, *args); });
  });
}

const Registration registration({"profiles", "User-defined firmware setup profiles",
                                 AddProfileCommands});

}  // namespace

}  // namespace trevlo::kit
