// trevlo-kit var: UEFI variables read, written and deleted through the firmware's SMI
// variable service, as the tool and the toolkit reach them.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "base/hex_text.h"
#include "base/number_text.h"
#include "firmware/variable_service.h"
#include "formats/guid.h"
#include "json/text.h"
#include "kit_output.h"
#include "kit_parse.h"
#include "kit_registry.h"
#include "kit_session.h"
#include "kit_workstation.h"

namespace trevlo::kit {

namespace {

// The largest buffer a read may offer: the variable must fit in low memory beside the
// call block and its name.
constexpr std::uint64_t kMaxReadSize = 0x80000;

// UEFI variable attribute bits.
constexpr std::uint64_t kBootServiceAccess = 0x2;
// `var set` needs at least one of these two bits, a mask of 6: attributes 7 give 7 & 6 = 6 and
// pass, while 1 gives 0 and is refused.
constexpr std::uint64_t kRuntimeAccess = 0x4;

// The arguments of get, set and delete as typed; each subcommand has its own instance and uses the
// fields it needs. Numbers, GUID and value stay text until the callback parses them, so that a bad
// one is reported through Fail like other failures.
struct VarArgs {
  std::string name;
  std::string guid;
  std::string output;
  std::string size = "0x8000";
  std::string attributes;
  std::string hex;
  std::string file;
};

std::string Describe(const VarArgs& args, const formats::Guid& guid) {
  return "variable '" + args.name + "' " + guid.ToString();
}

// The variable a command names, for --json.
Json VariableJson(const VarArgs& args, const formats::Guid& guid) {
  // The name is 8-bit text and JSON must be UTF-8, hence the conversion.
  return {{"name", json::Utf8(args.name)}, {"guid", guid.ToString()}};
}

// The service on the session's board; nullptr, after the message, when it cannot reach
// any variable store.
std::unique_ptr<firmware::VariableService> OpenService(KitSession& session) {
  auto service =
      std::make_unique<firmware::VariableService>(session.hardware(), session.platform());
  // Tested before any variable call, so the user reads why the store is out of reach instead of a
  // plain read or write failure. Callers just return 1 on nullptr, as the message is already out.
  if (service->modeWord == firmware::VariableService::kUnusable) {
    KitSession::Fail(
        "this board has no SMI command port (no RSDP, no FADT, or a FADT without SMI_CMD), so "
        "its firmware variables cannot be reached");
    return nullptr;
  }
  return service;
}

int GetCommand(KitSession& session, const VarArgs& args, const formats::Guid& guid,
               std::uint32_t capacity) {
  const std::unique_ptr<firmware::VariableService> service = OpenService(session);
  if (!service) {
    return 1;
  }
  std::vector<std::uint8_t> data(capacity);
  std::uint32_t size = capacity;
  std::uint32_t attributes = 0;
  if (!service->GetVariable(args.name, guid, &attributes, size, data)) {
    return KitSession::Fail("cannot read " + Describe(args, guid) +
                            ": the firmware reported failure (no such variable, or one larger "
                            "than " +
                            std::to_string(capacity) + " bytes; see --size)");
  }
  data.resize(std::min(size, capacity));
  Json object = VariableJson(args, guid);
  object["attributes"] = attributes;
  object["size"] = data.size();
  object["data"] = nullptr;
  object["output_file"] = nullptr;
  if (!args.output.empty()) {
    if (const base::Status written = WriteHostFile(args.output, data); !written)
      return KitSession::Fail(written.error());
    object["output_file"] = args.output;
    return JsonOutput() ? PrintJson(object) : 0;
  }
  if (JsonOutput()) {
    object["data"] = base::HexBytesText(data);
    return PrintJson(object);
  }
  std::cout << FormatHexBytes(data);
  return std::cout ? 0 : KitSession::Fail("standard output could not be written");
}

int SetCommand(KitSession& session, const VarArgs& args, const formats::Guid& guid,
               std::uint32_t attributes, const std::vector<std::uint8_t>& data) {
  const std::unique_ptr<firmware::VariableService> service = OpenService(session);
  if (!service) {
    return 1;
  }
  // The size cast loses nothing, since SetValue has already limited the value to kMaxReadSize.
  // Attributes go by pointer because DeleteCommand passes none.
  if (!service->SetVariable(args.name, guid, &attributes, static_cast<std::uint32_t>(data.size()),
                            data)) {
    return KitSession::Fail("cannot store " + Describe(args, guid) +
                            ": the firmware reported failure");
  }
  if (!JsonOutput())
    return 0;
  Json object = VariableJson(args, guid);
  object["attributes"] = attributes;
  object["size"] = data.size();
  object["stored"] = true;
  return PrintJson(object);
}

int DeleteCommand(KitSession& session, const VarArgs& args, const formats::Guid& guid) {
  const std::unique_ptr<firmware::VariableService> service = OpenService(session);
  if (!service) {
    return 1;
  }
  // A deletion is a write with no attributes, size 0 and no data. That is why `var set` refuses
  // empty values and attributes without an access bit.
  if (!service->SetVariable(args.name, guid, nullptr, 0, {})) {
    return KitSession::Fail("cannot delete " + Describe(args, guid) +
                            ": the firmware reported failure (no such variable?)");
  }
  if (!JsonOutput())
    return 0;
  Json object = VariableJson(args, guid);
  object["deleted"] = true;
  return PrintJson(object);
}

// The GUID argument; nullopt after the message.
std::optional<formats::Guid> CheckGuid(const std::string& text) {
  // Fail's return value is dropped here, so a caller that gets nullopt must set ExitStatus to 1
  // itself; otherwise the program would end with 0.
  const std::optional<formats::Guid> guid = formats::Guid::Parse(text);
  if (!guid) {
    KitSession::Fail("bad GUID '" + text +
                     "': expected the registry form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}");
  }
  return guid;
}

void AddNameAndGuid(CLI::App& command, VarArgs& args) {
  command.add_option("NAME", args.name, "Variable name, 8-bit text")->required();
  command.add_option("GUID", args.guid, "Vendor GUID in registry form")->required();
}

// The callback checks the GUID and the size before it opens a session, so a mistyped argument is
// refused without touching a board or this machine.
void AddVarGet(CLI::App& var, const GlobalOptions& options) {
  auto getArgs = std::make_shared<VarArgs>();
  CLI::App* get = var.add_subcommand("get", "Read a variable (hex dump, or raw with -o)");
  AddNameAndGuid(*get, *getArgs);
  get->add_option("-o,--output", getArgs->output, "Write the raw value here instead");
  get->add_option("--size", getArgs->size, "Buffer offered to the firmware, in bytes (0x8000)");
  // `options` is held by reference and read when the callback runs, so it must outlive the parse.
  // The arguments are held by shared pointer, since this function's locals are gone by then.
  get->callback([&options, getArgs] {
    const std::optional<formats::Guid> guid = CheckGuid(getArgs->guid);
    if (!guid) {
      ExitStatus() = 1;
      return;
    }
    // The limit makes the later cast to 32 bits exact. Zero is a valid number to the parser, so it
    // is refused separately.
    const std::optional<std::uint64_t> capacity = base::ParseNumber(getArgs->size, kMaxReadSize);
    if (!capacity || *capacity == 0) {
      ExitStatus() = KitSession::Fail("bad size '" + getArgs->size + "': expected 1 to " +
                                      Hex(kMaxReadSize, 5));
      return;
    }
    // RunReading, because a read changes nothing on the board. The inner function may capture
    // locals by reference, as the session runs it before this callback returns.
    KitSession::RunReading(
        options, KitReach::Variables(options.efivarfs), [&](KitSession& session) {
          return GetCommand(session, *getArgs, *guid, static_cast<std::uint32_t>(*capacity));
        });
  });
}

// The value `var set` stores, from --hex or --file; none, with the failure told, when it is
// missing, unreadable, empty (which would delete the variable) or more than low memory holds.
std::optional<std::vector<std::uint8_t>> SetValue(const VarArgs& args, bool fromHex,
                                                  bool fromFile) {
  std::vector<std::uint8_t> data;
  if (fromHex) {
    const std::optional<std::vector<std::uint8_t>> bytes = ParseHexBytes(args.hex);
    if (!bytes) {
      ExitStatus() = KitSession::Fail("bad value '" + args.hex +
                                      "': expected hexadecimal pairs such as \"01 02 0A\"");
      return std::nullopt;
    }
    data = *bytes;
  } else if (fromFile) {
    // A variable's data fits in a store, which holds at most 16 MiB.
    constexpr std::uint64_t kLargestValue = std::uint64_t{16} << 20;
    if (const base::BoundedRead read = ReadHostFile(args.file, kLargestValue, data); !read.ok()) {
      ExitStatus() = KitSession::Fail(read.error);
      return std::nullopt;
    }
  } else {
    ExitStatus() = KitSession::Fail("give the value with --hex or --file");
    return std::nullopt;
  }
  if (data.empty()) {
    ExitStatus() = KitSession::Fail(
        "the value is empty, which would delete the variable; use 'var delete' for that");
    return std::nullopt;
  }
  if (data.size() > kMaxReadSize) {
    ExitStatus() =
        KitSession::Fail("the value has " + std::to_string(data.size()) + " bytes; at most " +
                         std::to_string(kMaxReadSize) + " fit in low memory");
    return std::nullopt;
  }
  return data;
}

void AddVarSet(CLI::App& var, const GlobalOptions& options) {
  auto setArgs = std::make_shared<VarArgs>();
  CLI::App* set = var.add_subcommand("set", "Store a variable");
  AddNameAndGuid(*set, *setArgs);
  set->add_option("ATTRIBUTES", setArgs->attributes, "UEFI attribute bits (7: NV, BS, RT)")
      ->required();
  CLI::Option* hex =
      set->add_option("--hex", setArgs->hex, "The value as hexadecimal pairs (\"01 02 0A\")");
  CLI::Option* file = set->add_option("--file", setArgs->file, "The value: a file's bytes");
  // The parser refuses the two options together, so SetValue's order of testing --hex before
  // --file never has to choose between them.
  hex->excludes(file);
  set->callback([&options, setArgs, hex, file] {
    const std::optional<formats::Guid> guid = CheckGuid(setArgs->guid);
    if (!guid) {
      ExitStatus() = 1;
      return;
    }
    // The limit lets bits 0 to 31 through, so the cast to 32 bits further down drops nothing.
    const std::optional<std::uint64_t> attributes =
        base::ParseNumber(setArgs->attributes, 0xFFFFFFFF);
    if (!attributes) {
      ExitStatus() = KitSession::Fail("bad attributes '" + setArgs->attributes +
                                      "': expected a 32-bit number");
      return;
    }
    // UEFI takes a write without either access bit as a deletion, whatever its data.
    if ((*attributes & (kBootServiceAccess | kRuntimeAccess)) == 0) {
      ExitStatus() = KitSession::Fail(
          "attributes " + Hex(*attributes, 1) +
          " give neither boot-service (0x2) nor runtime access (0x4), which would delete the "
          "variable; use 'var delete' for that (7 stores a non-volatile variable)");
      return;
    }
    // Whether an option was given is taken from its count, not from its text, so a given but empty
    // --hex is not mistaken for a missing one. SetValue sets the exit status itself on failure.
    const std::optional<std::vector<std::uint8_t>> data =
        SetValue(*setArgs, hex->count() != 0, file->count() != 0);
    if (!data)
      return;
    // Run rather than RunReading: storing changes the board's state, which a session opened for
    // reading would refuse.
    KitSession::Run(options, KitReach::Variables(options.efivarfs), [&](KitSession& session) {
      return SetCommand(session, *setArgs, *guid, static_cast<std::uint32_t>(*attributes), *data);
    });
  });
}

// Takes neither attributes nor a value, so the GUID is the one argument to check before the
// session opens for writing.
void AddVarDelete(CLI::App& var, const GlobalOptions& options) {
  auto deleteArgs = std::make_shared<VarArgs>();
  CLI::App* remove = var.add_subcommand("delete", "Delete a variable");
  AddNameAndGuid(*remove, *deleteArgs);
  remove->callback([&options, deleteArgs] {
    const std::optional<formats::Guid> guid = CheckGuid(deleteArgs->guid);
    if (!guid) {
      ExitStatus() = 1;
      return;
    }
    KitSession::Run(options, KitReach::Variables(options.efivarfs), [&](KitSession& session) {
      return DeleteCommand(session, *deleteArgs, *guid);
    });
  });
}

void AddVarCommands(CLI::App& command, const GlobalOptions& options) {
  CLI::App* var = &command;
  var->require_subcommand(1);
  AddVarGet(*var, options);
  AddVarSet(*var, options);
  AddVarDelete(*var, options);
}

const Registration registration({"var", "UEFI variables through the SMI variable service",
                                 AddVarCommands});

}  // namespace

}  // namespace trevlo::kit
