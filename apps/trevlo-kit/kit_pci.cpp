// trevlo-kit pci: configuration registers through the ports or the memory-mapped window,
// the window's base, and the device search.
#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "base/number_text.h"
#include "cli/empty_values.h"
#include "kit_output.h"
#include "kit_parse.h"
#include "kit_pci_dump.h"
#include "kit_registry.h"
#include "kit_session.h"

namespace trevlo::kit {

namespace {

constexpr std::uint64_t kMaxRegister = 0xFFF;
// Registers from here up are out of reach of the plain port path; Reach and CheckPath both test
// against this bound, so they must keep using the same one.
constexpr std::uint16_t kFirstExtendedRegister = 0x100;

// The text of one read or write as typed. CheckRegister turns it into a RegisterAccess; `value` is
// filled by the write command only.
struct RegisterArgs {
  std::string bdf;
  std::string reg;
  std::string value;
  int width = 32;
  bool window = false;
};

// Only one of `id` and `classCode` is used in a run. `skip` starts as the text "0", so a missing
// option goes through the same parsing as a given one.
struct FindArgs {
  std::string id;
  std::string classCode;
  std::string skip = "0";
};

// A register access checked before any hardware is touched.
struct RegisterAccess {
  hw::Bdf bdf;
  std::uint16_t reg = 0;
  unsigned width = 32;
};

// Reports a bad argument through Fail itself, so a caller that gets nullopt has only the exit
// status left to set.
std::optional<RegisterAccess> CheckRegister(const RegisterArgs& args) {
  RegisterAccess access;
  const std::optional<hw::Bdf> bdf = ParseBdf(args.bdf);
  if (!bdf) {
    KitSession::Fail("bad function '" + args.bdf + "': expected bus:device.function in hex");
    return std::nullopt;
  }
  const std::optional<std::uint64_t> reg = base::ParseNumber(args.reg, kMaxRegister);
  if (!reg) {
    KitSession::Fail("bad register '" + args.reg + "': expected 0x000 to 0xFFF");
    return std::nullopt;
  }
  access.bdf = *bdf;
  access.reg = static_cast<std::uint16_t>(*reg);
  access.width = static_cast<unsigned>(args.width);
  // An access must start on a multiple of its own size in bytes: 0x42 passes at 16 bits (0x42 % 2
  // is 0) and is refused at 32 bits (0x42 % 4 is 2). This also keeps the whole access inside the
  // 4096-byte space, as the last 32-bit register that passes is 0xFFC. The division relies on the
  // option check that admits only widths 8, 16 and 32.
  if (access.reg % (access.width / 8) != 0) {
    KitSession::Fail("register " + Hex(access.reg, 3) + " is not aligned for a " +
                     std::to_string(access.width) + "-bit access");
    return std::nullopt;
  }
  return access;
}

// A register read or written, for --json.
Json RegisterJson(const RegisterAccess& access, bool window, std::uint32_t value) {
  return {{"function", hw::FormatPciAddress(access.bdf)},
          {"register", access.reg},
          {"width", access.width},
          {"access", window ? "window" : "ports"},
          {"value", value}};
}

// Why discovery found no window on a board that describes one: it lies where the discovery
// does not look (the discovery probes bases 0xFE000000 down to 0xB2000000 in 32 MiB steps),
// or it did not answer there. Empty when the board describes no window.
std::string UnfoundWindow(const KitSession& session) {
  const std::optional<std::uint32_t> described = session.DescribedWindowBase();
  if (!described)
    return "";
  // A described base that discovery does probe must have failed the comparison with the port
  // reads; any other base was not tried at all. The two cases get different texts.
  if (hw::HardwareAccess::EcamCandidate(*described)) {
    return "this board's memory-mapped configuration window at " + Hex(*described, 8) +
           " did not answer the window discovery (its reads did not match the ports' reads), "
           "so it cannot be used";
  }
  return "this board's memory-mapped configuration window lies at " + Hex(*described, 8) +
         ", outside the addresses the window discovery probes (0xB2000000 to 0xFE000000, every "
         "32 MiB), so it cannot be used";
}

// Why the window cannot be used: the machine has none, or discovery did not find it.
int RefuseMissingWindow(const KitSession& session) {
  // An empty text means the board describes no window either, which is the only case worded as the
  // board having none.
  const std::string unfound = UnfoundWindow(session);
  return KitSession::Fail(unfound.empty() ? "this board has no memory-mapped configuration window"
                                          : unfound);
}

// What an access through the chosen path reaches on this machine.
KitReach Reach(const RegisterAccess& access, bool window) {
  // Must be decided before the session opens, from the arguments alone. Register 0xFF through the
  // ports needs no extra set-up; 0x100 asks for the AMD extended one. For the window the register
  // number makes no difference.
  return window ? KitReach::PciWindow() : KitReach::PciPorts(access.reg >= kFirstExtendedRegister);
}

// Refuses what the chosen path cannot reach; 0 when it can.
int CheckPath(KitSession& session, const RegisterAccess& access, bool window) {
  // Runs inside the session and before the register access, because the window base and the state
  // of the extended port path are read from the session's hardware object. Reach only asks for the
  // set-up; this tells whether it took effect.
  hw::HardwareAccess& hardware = session.hardware();
  if (window) {
    if (hardware.ecamBase == hw::HardwareAccess::kNoEcamBase) {
      return RefuseMissingWindow(session);
    }
  } else if (access.reg >= kFirstExtendedRegister && !hardware.ExtendedCf8Enabled()) {
    return KitSession::Fail("register " + Hex(access.reg, 3) +
                            " lies in extended configuration space, which the port path "
                            "reaches only on an AMD northbridge set up for it; use --window");
  }
  return 0;
}

// Gives the value as 32 bits whatever the width, so printing and JSON need no case for each size.
// The default case is the 32-bit one, since the width option admits no other value besides 8 and
// 16. CheckPath must have passed first.
std::uint32_t ReadRegister(hw::HardwareAccess& hardware, const RegisterAccess& access,
                           bool window) {
  const hw::Bus bus = access.bdf.bus();
  const hw::Device device = access.bdf.device();
  const hw::Function function = access.bdf.function();
  switch (access.width) {
    case 8:
      return window ? hardware.EcamReadByte(bus, device, function, access.reg)
                    : hardware.PciReadByte(access.bdf, access.reg);
    case 16:
      return window ? hardware.EcamReadWord(bus, device, function, access.reg)
                    : hardware.PciReadWord(access.bdf, access.reg);
    default:
      return window ? hardware.EcamReadDword(bus, device, function, access.reg)
                    : hardware.PciReadDword(access.bdf, access.reg);
  }
}

// False can come only from the window path: the port writes are taken as done and answer true. The
// caller's failure message names the window for that reason.
bool WriteRegister(hw::HardwareAccess& hardware, const RegisterAccess& access, bool window,
                   std::uint32_t value) {
  const hw::Bus bus = access.bdf.bus();
  const hw::Device device = access.bdf.device();
  const hw::Function function = access.bdf.function();
  switch (access.width) {
    case 8: {
      // The narrowing drops no bits, because AddPciWrite has already limited the value to the
      // access width.
      const auto byte = static_cast<std::uint8_t>(value);
      if (window)
        return hardware.EcamWriteByte(bus, device, function, access.reg, byte);
      hardware.PciWriteByte(access.bdf, access.reg, byte);
      return true;
    }
    case 16: {
      const auto word = static_cast<std::uint16_t>(value);
      if (window)
        return hardware.EcamWriteWord(bus, device, function, access.reg, word);
      hardware.PciWriteWord(access.bdf, access.reg, word);
      return true;
    }
    default:
      if (window)
        return hardware.EcamWriteDword(bus, device, function, access.reg, value);
      hardware.PciWriteDword(access.bdf, access.reg, value);
      return true;
  }
}

// Positional arguments fill in the order they are added, so the write command adds VALUE after
// this call to get BDF REG VALUE.
void AddRegisterOptions(CLI::App& command, RegisterArgs& args) {
  command.add_option("BDF", args.bdf, "Function as bus:device.function in hex (00:1f.3)")
      ->required();
  command.add_option("REG", args.reg, "Register, 0x000 to 0xFFF (0x-prefixed hex or decimal)")
      ->required();
}

void AddAccessFlags(CLI::App& command, RegisterArgs& args) {
  command.add_option("--width", args.width, "Access width in bits")
      ->check(CLI::Validator(
          [](std::string& value) {
            if (cli::IsBlank(value))
              return cli::EmptyValueText();
            return value == "8" || value == "16" || value == "32" ? std::string()
                                                                  : value + " not in {8,16,32}";
          },
          "8|16|32", "width"));
  command.add_flag("--window", args.window,
                   "Go through the memory-mapped configuration window instead of the ports");
}

void AddPciRead(CLI::App& pci, const GlobalOptions& options) {
  auto readArgs = std::make_shared<RegisterArgs>();
  auto operands = std::make_shared<std::vector<std::string>>();
  CLI::App* read = pci.add_subcommand(
      "read", "Read configuration registers: BDF REG, and more BDF REG pairs in the same run");
  read->add_option("BDF_REG", *operands,
                   "Function as bus:device.function in hex (00:1f.3), then register 0x000 to "
                   "0xFFF (0x-prefixed hex or decimal); pair after pair")
      ->required();
  AddAccessFlags(*read, *readArgs);
  read->callback([&options, readArgs, operands] {
    if (operands->size() % 2 != 0) {
      ExitStatus() = KitSession::Fail("pci read takes pairs of BDF and REG; '" + operands->back() +
                                      "' has no register");
      return;
    }
    std::vector<RegisterAccess> accesses;
    for (std::size_t i = 0; i < operands->size(); i += 2) {
      RegisterArgs one = *readArgs;
      one.bdf = (*operands)[i];
      one.reg = (*operands)[i + 1];
      const std::optional<RegisterAccess> access = CheckRegister(one);
      if (!access) {
        ExitStatus() = 1;
        return;
      }
      accesses.push_back(*access);
    }
    // What the path reaches: the extended registers if any register is one.
    RegisterAccess widest = accesses.front();
    for (const RegisterAccess& access : accesses)
      widest.reg = std::max(widest.reg, access.reg);
    KitSession::RunReading(options, Reach(widest, readArgs->window), [&](KitSession& session) {
      hw::HardwareAccess& hardware = session.hardware();
      for (const RegisterAccess& access : accesses) {
        if (const int refused = CheckPath(session, access, readArgs->window))
          return refused;
      }
      std::vector<Json> results;
      std::string text;
      for (const RegisterAccess& access : accesses) {
        const std::uint32_t value = ReadRegister(hardware, access, readArgs->window);
        results.push_back(RegisterJson(access, readArgs->window, value));
        text += Hex(value, static_cast<int>(access.width / 4)) + '\n';
      }
      if (JsonOutput())
        return PrintJson(Results(std::move(results)));
      std::cout << text;
      return 0;
    });
  });
}

void AddPciWrite(CLI::App& pci, const GlobalOptions& options) {
  auto writeArgs = std::make_shared<RegisterArgs>();
  CLI::App* write = pci.add_subcommand("write", "Write a configuration register");
  AddRegisterOptions(*write, *writeArgs);
  write->add_option("VALUE", writeArgs->value, "Value (0x-prefixed hex or decimal)")->required();
  AddAccessFlags(*write, *writeArgs);
  write->callback([&options, writeArgs] {
    const std::optional<RegisterAccess> access = CheckRegister(*writeArgs);
    if (!access) {
      ExitStatus() = 1;
      return;
    }
    // The shift is done in 64 bits because shifting a 32-bit one by 32 is undefined. Width 8 gives
    // 0xFF, width 32 gives 0xFFFFFFFF.
    const std::uint64_t max = (std::uint64_t{1} << access->width) - 1;
    // Parsed before the session is opened, so a value too large for the width fails instead of
    // being cut: 0x100 with --width 8 is refused, not written as 0x00.
    const std::optional<std::uint64_t> value = base::ParseNumber(writeArgs->value, max);
    if (!value) {
      ExitStatus() = KitSession::Fail("bad value '" + writeArgs->value + "': expected 0 to " +
                                      Hex(max, static_cast<int>(access->width / 4)));
      return;
    }
    // Goes through Run, where read, window and find use RunReading, as this is the one pci command
    // that changes a register.
    KitSession::Run(options, Reach(*access, writeArgs->window), [&](KitSession& session) {
      hw::HardwareAccess& hardware = session.hardware();
      if (const int refused = CheckPath(session, *access, writeArgs->window))
        return refused;
      if (!WriteRegister(hardware, *access, writeArgs->window,
                         static_cast<std::uint32_t>(*value))) {
        return KitSession::Fail("the write through the window was refused");
      }
      // The JSON shows the value that was asked for; the register is not read back, and one with
      // read-only bits may hold something else.
      if (JsonOutput())
        return PrintJson(
            RegisterJson(*access, writeArgs->window, static_cast<std::uint32_t>(*value)));
      return 0;
    });
  });
}

void AddPciWindow(CLI::App& pci, const GlobalOptions& options) {
  CLI::App* window = pci.add_subcommand(
      "window", "Print the base of the memory-mapped configuration window, or none");
  window->callback([&options] {
    KitSession::RunReading(options, KitReach::PciWindow(), [](KitSession& session) {
      const hw::HardwareAccess& hardware = session.hardware();
      // "none" stays the answer; a window the board has but discovery misses is told beside it.
      const std::string unfound = hardware.ecamFound ? std::string() : UnfoundWindow(session);
      if (JsonOutput()) {
        Json answer = {
            {"pci_window_base", hardware.ecamFound ? Json(hardware.ecamBase) : Json(nullptr)},
            {"described_pci_window_base", nullptr},
            {"note", nullptr}};
        if (!unfound.empty()) {
          answer["described_pci_window_base"] = *session.DescribedWindowBase();
          answer["note"] = unfound;
        }
        return PrintJson(answer);
      }
      std::cout << (hardware.ecamFound ? Hex(hardware.ecamBase, 8) : std::string("none")) << '\n';
      if (!unfound.empty())
        std::cerr << "trevlo-kit: " << unfound << '\n';
      return 0;
    });
  });
}

// What a search that found nothing looked for, so that a value meant in the other order
// does not pass as a plain "none": each part, and "any" for a part that matches anything.
std::string Unfound(bool byId, std::uint32_t match, bool lspciForm, std::uint8_t skip) {
  const auto part = [](const char* name, std::uint32_t value, std::uint32_t any, int digits) {
    return std::string(name) + " " + (value == any ? std::string("any") : Hex(value, digits));
  };
  const std::string passed =
      skip == 0 ? "" : " beyond the " + std::to_string(skip) + " passed over (--skip)";
  if (byId) {
    std::string text = "no function has " + part("vendor", match & 0xFFFF, 0xFFFF, 4) + " and " +
                       part("device", match >> 16, 0xFFFF, 4) + passed;
    if (!lspciForm)
      text += " (0xDDDDVVVV puts the device first; lspci's order is --id VVVV:DDDD)";
    return text;
  }
  return "no function has " + part("class", match >> 16, 0xFF, 2) + ", " +
         part("subclass", match >> 8 & 0xFF, 0xFF, 2) + " and " +
         part("programming interface", match & 0xFF, 0xFF, 2) + passed;
}

void AddPciFind(CLI::App& pci, const GlobalOptions& options) {
  auto findArgs = std::make_shared<FindArgs>();
  CLI::App* find =
      pci.add_subcommand("find", "Find a function by identifier or class; prints bb:dd.f, or none");
  CLI::Option* id = find->add_option(
      "--id", findArgs->id,
      "Identifier 0xDDDDVVVV (device, vendor; 0xFFFF in one half: any) or lspci's VVVV:DDDD "
      "(vendor:device; an empty half: any)");
  CLI::Option* classCode = find->add_option(
      "--class", findArgs->classCode,
      "Class code 0xCCSSPP (0xFF in one or two of the bytes: any) or lspci's two-byte CCSS "
      "(class, subclass; any programming interface)");
  id->excludes(classCode);
  find->add_option("--skip", findArgs->skip, "Matches to pass over first (0 to 255)");
  find->callback([&options, findArgs, id, classCode] {
    if (id->count() + classCode->count() != 1) {
      ExitStatus() = KitSession::Fail("pci find needs --id or --class");
      return;
    }
    const bool byId = id->count() == 1;
    const std::string& text = byId ? findArgs->id : findArgs->classCode;
    const std::optional<std::uint32_t> match =
        byId ? ParsePciIdentifier(text) : ParsePciClass(text);
    if (!match) {
      ExitStatus() = KitSession::Fail(
          byId ? "bad identifier '" + text +
                     "': expected 0xDDDDVVVV (device first) or lspci's VVVV:DDDD (vendor first)"
               : "bad class code '" + text +
                     "': expected 0xCCSSPP or lspci's four hex digits CCSS (class, subclass)");
      return;
    }
    const bool lspciForm = !text.starts_with("0x") && !text.starts_with("0X");
    const std::optional<std::uint64_t> skip = base::ParseNumber(findArgs->skip, 0xFF);
    if (!skip) {
      ExitStatus() = KitSession::Fail("bad skip count '" + findArgs->skip + "': expected 0 to 255");
      return;
    }
    KitSession::RunReading(options, KitReach::PciPorts(false), [&](KitSession& session) {
      const auto count = static_cast<std::uint8_t>(*skip);
      const hw::Bdf found = byId ? session.hardware().PciFindDevice(hw::PciId{*match}, count)
                                 : session.hardware().PciFindDevice(hw::PciClass{*match}, count);
      if (!found.Found())
        std::cerr << "trevlo-kit: " << Unfound(byId, *match, lspciForm, count) << '\n';
      if (JsonOutput())
        return PrintJson(
            {{"function", found.Found() ? Json(hw::FormatPciAddress(found)) : Json(nullptr)}});
      std::cout << (found.Found() ? hw::FormatPciAddress(found) : std::string("none")) << '\n';
      return 0;
    });
  });
}

void AddPciCommands(CLI::App& command, const GlobalOptions& options) {
  CLI::App* pci = &command;
  pci->require_subcommand(1);
  AddPciRead(*pci, options);
  AddPciWrite(*pci, options);
  AddPciWindow(*pci, options);
  AddPciFind(*pci, options);
  AddPciDump(*pci, options);
}

const Registration registration({"pci", "PCI configuration space", AddPciCommands});

}  // namespace

}  // namespace trevlo::kit
