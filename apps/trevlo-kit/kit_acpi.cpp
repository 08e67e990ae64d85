// trevlo-kit acpi: the ACPI tables as the variable service finds them: the list, one
// table's bytes, a sleep-state package, and the SMI command port.
#include <array>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "base/hex_text.h"
#include "firmware/acpi_tables.h"
#include "firmware/variable_service.h"
#include "kit_output.h"
#include "kit_parse.h"
#include "kit_registry.h"
#include "kit_session.h"
#include "kit_workstation.h"
#include "platform/console.h"

namespace trevlo::kit {

namespace {

// Looks at a board's ACPI tables through the session's hardware access. AddAcpiCommands registers
// the subcommands, and their callbacks hand a command function to KitSession::RunReading together
// with AcpiReach, which names memory as what is touched. The list, dump and sleep commands build
// their own AcpiTables and test RsdpFound before any lookup, failing with this shared text when it
// is false; the SMI port comes from VariableService instead. The dump and sleep callbacks check
// the length of their argument first, so a malformed one never gets to RunReading.
constexpr const char* kNoRsdp = "no RSDP with a valid checksum in 0xE0000-0xFFFFF";

// The console lines of PrintEntry, on standard output; the console's "\n\r" line ends
// become "\n".
class StdoutConsole final : public platform::Console {
 public:
  // Colours are only remembered and handed back, so code that saves and restores them finds what
  // it set; none of this reaches standard output.
  void SetTextColour(std::uint8_t colour) override { text = colour; }
  void SetBackColour(std::uint8_t colour) override { back = colour; }
  std::uint8_t TextColour() const override { return text; }
  std::uint8_t BackColour() const override { return back; }
  void Write(std::string_view line) override {
    for (const char c : line) {
      if (c != '\r') {
        std::cout << c;
      }
    }
  }

 private:
  std::uint8_t text = 7;
  std::uint8_t back = 0;
};

// The four signature bytes at the table's address, with anything unprintable shown as '.'.
base::DynString SignatureAt(hw::HardwareAccess& hardware, std::uint32_t address) {
  std::array<std::uint8_t, 4> bytes{};
  hardware.MemReadBlock(address, bytes);
  std::string text;
  for (const std::uint8_t b : bytes) {
    // Only 0x20 to 0x7E pass, so the bytes 00 41 42 7F become ".AB.". The result is plain ASCII,
    // which both the console lines and the JSON can carry unchanged.
    text += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
  }
  return base::DynString(text);
}

int ListCommand(KitSession& session) {
  hw::HardwareAccess& hardware = session.hardware();
  firmware::AcpiTables tables(hardware);
  if (!tables.RsdpFound) {
    return KitSession::Fail(kNoRsdp);
  }
  if (JsonOutput()) {
    Json list = Json::array();
    std::uint32_t address = 0;
    std::uint32_t length = 0;
    // There is no count to go by: entries 0, 1, 2 and so on are asked for until GetEntry returns
    // false.
    for (std::int16_t i = 0; tables.GetEntry(i, address, length); ++i) {
      list.push_back({{"signature", SignatureAt(hardware, address).View()},
                      {"address", address},
                      {"length", length}});
    }
    return PrintJson({{"tables", list}});
  }
  StdoutConsole console;
  firmware::AcpiTableEntry entry;
  for (std::int16_t i = 0; tables.GetEntry(i, entry.Address, entry.Length); ++i) {
    tables.PrintEntry(console, SignatureAt(hardware, entry.Address), entry);
  }
  // A failed stream stays failed, so one test after the loop also catches an error met on an
  // earlier line.
  return std::cout ? 0 : KitSession::Fail("standard output could not be written");
}

struct DumpArgs {
  std::string signature;
  std::string output;
};

int DumpCommand(KitSession& session, const DumpArgs& args) {
  firmware::AcpiTables tables(session.hardware());
  if (!tables.RsdpFound) {
    return KitSession::Fail(kNoRsdp);
  }
  std::uint32_t address = 0;
  std::uint32_t length = 0;
  if (!tables.FindEntry(args.signature.c_str(), address, length)) {
    return KitSession::Fail("no table with the signature '" + args.signature + "'");
  }
  const auto table = tables.FindTable(args.signature.c_str());
  if (!table) {
    const bool refused = length > firmware::AcpiTables::kMaxTableLength ||
                         std::uint64_t{address} + length > (std::uint64_t{1} << 32);
    return KitSession::Fail("the table '" + args.signature + "' at " + Hex(address, 8) + " of " +
                            std::to_string(length) + " bytes could not be copied" +
                            (refused ? ": it is longer than 16 MiB or runs past 4 GiB" : ""));
  }
  Json object = {{"signature", args.signature},
                 {"address", address},
                 {"length", length},
                 {"data", nullptr},
                 {"output_file", nullptr}};
  if (!args.output.empty()) {
    if (const base::Status written =
            WriteHostFile(args.output, std::vector<std::uint8_t>(table->begin(), table->end()));
        !written) {
      return KitSession::Fail(written.error());
    }
    object["output_file"] = args.output;
    return JsonOutput() ? PrintJson(object) : 0;
  }
  if (JsonOutput()) {
    object["data"] = base::HexBytesText(*table);
    return PrintJson(object);
  }
  std::cout << FormatHexBytes(*table);
  return std::cout ? 0 : KitSession::Fail("standard output could not be written");
}

int SleepCommand(KitSession& session, char state) {
  firmware::AcpiTables tables(session.hardware());
  if (!tables.RsdpFound) {
    return KitSession::Fail(kNoRsdp);
  }
  firmware::SleepPackage package;
  // State '3' gives "_S3_"; the name is used for the messages and the JSON, while the lookup takes
  // the bare character.
  const std::string name = std::string("_S") + state + "_";
  if (!tables.FindSleepPackage(state, package)) {
    return KitSession::Fail("no " + name + " package in the DSDT");
  }
  using Status = firmware::SleepPackage::Status;
  // FindSleepPackage returning true means only that a package was found, and the status says
  // whether it could be decoded. The failure cases return from here, so the two values below are
  // read from a decoded package.
  switch (package.status) {
    case Status::kDecoded:
      break;
    case Status::kTooFewElements:
      return KitSession::Fail("the " + name + " package in the DSDT holds fewer than two elements");
    case Status::kUnknownEncoding:
      return KitSession::Fail("element " + std::to_string(package.element) + " of the " + name +
                              " package in the DSDT is encoded as " + Hex(package.opcode, 2) +
                              ", not as an integer constant (Zero, One, Ones, or a byte, word "
                              "or dword constant)");
    case Status::kTruncated:
      return KitSession::Fail("the " + name +
                              " package in the DSDT runs past its own length or the table's end");
  }
  if (JsonOutput()) {
    return PrintJson({{"package", name}, {"values", {package.values[0], package.values[1]}}});
  }
  std::cout << Hex(package.values[0], 2) << ' ' << Hex(package.values[1], 2) << '\n';
  return 0;
}

int SmiPortCommand(KitSession& session) {
  // A board without a port is an answer, not a failure: the output is null or "none" and the
  // status is still 0.
  const std::optional<std::uint16_t> port =
      firmware::VariableService::ReadSmiCommandPort(session.hardware());
  if (JsonOutput())
    return PrintJson({{"smi_command_port", port ? Json(*port) : Json(nullptr)}});
  std::cout << (port ? Hex(*port, 4) : "none") << '\n';
  return 0;
}

// The tables lie in physical memory; nothing else is reached.
KitReach AcpiReach() {
  return KitReach::Memory("the ACPI tables");
}

void AddAcpiCommands(CLI::App& command, const GlobalOptions& options) {
  CLI::App* acpi = &command;
  acpi->require_subcommand(1);

  acpi->add_subcommand("list", "Every table found, in walk order, with address and length")
      ->callback([&options] { KitSession::RunReading(options, AcpiReach(), ListCommand); });

  auto dumpArgs = std::make_shared<DumpArgs>();
  CLI::App* dump = acpi->add_subcommand("dump", "The bytes of the first table with a signature");
  dump->add_option("SIG", dumpArgs->signature, "Four-character signature (FACP, DSDT, ...)")
      ->required();
  dump->add_option("-o,--output", dumpArgs->output, "Write the raw table here instead");
  dump->callback([&options, dumpArgs] {
    if (dumpArgs->signature.size() != 4) {
      ExitStatus() = KitSession::Fail("bad signature '" + dumpArgs->signature +
                                      "': a table signature has four characters");
      return;
    }
    KitSession::RunReading(options, AcpiReach(), [dumpArgs](KitSession& session) {
      return DumpCommand(session, *dumpArgs);
    });
  });

  auto state = std::make_shared<std::string>();
  CLI::App* sleep = acpi->add_subcommand("sleep", "The sleep-state package _SN_ in the DSDT");
  sleep->add_option("N", *state, "Sleep state, one character (0 to 5)")->required();
  sleep->callback([&options, state] {
    if (state->size() != 1) {
      ExitStatus() =
          KitSession::Fail("bad sleep state '" + *state + "': expected one character, 0 to 5");
      return;
    }
    KitSession::RunReading(options, AcpiReach(), [state](KitSession& session) {
      return SleepCommand(session, (*state)[0]);
    });
  });

  acpi->add_subcommand("smi-port", "The SMI command port from the FADT, or none")
      ->callback([&options] { KitSession::RunReading(options, AcpiReach(), SmiPortCommand); });
}

const Registration registration({"acpi", "ACPI tables along the RSDP, RSDT and FADT",
                                 AddAcpiCommands});

}  // namespace

}  // namespace trevlo::kit
