// trevlo-kit cmos: CMOS RAM registers, bit fields and the extended bank.
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/number_text.h"
#include "hw/cmos_access.h"
#include "kit_output.h"
#include "kit_parse.h"
#include "kit_registry.h"
#include "kit_session.h"

namespace trevlo::kit {

namespace {

// Registers from here up depend on the bank detection; 0x7F and below pass CheckReachable whatever
// it found.
constexpr std::uint8_t kFirstBankRegister = 0x80;

// Holds the arguments as typed. Each subcommand has its own instance and fills only the members it
// binds; the texts become numbers in the callback.
struct CmosArgs {
  std::string reg;
  std::string mask;
  std::string value;
  bool checksum = false;
};

// Reports the bad text itself, so a caller that gets nullopt only has to set the exit status. The
// limit of 0xFF makes the narrowing cast lossless: "0x100" is refused and not cut to 0x00.
std::optional<std::uint8_t> ParseByte(const std::string& text, const char* what) {
  const std::optional<std::uint64_t> value = base::ParseNumber(text, 0xFF);
  if (!value) {
    KitSession::Fail(std::string("bad ") + what + " '" + text + "': expected 0x00 to 0xFF");
    return std::nullopt;
  }
  return static_cast<std::uint8_t>(*value);
}

// Kept apart from the answer "no bank", because a timeout leaves the question open. Both
// CheckReachable and the bank command end here.
int DetectionTimedOut() {
  return KitSession::Fail(
      "the CMOS extended bank detection timed out: the clock's update flag (register 0x0A "
      "bit 7) never cleared, so whether the board has the bank is unknown");
}

// 0 when the register can be reached; else the refusal.
int CheckReachable(const hw::CmosAccess& cmos, std::uint8_t reg) {
  // Comes before the test for a missing bank: after a timeout the bank value proves nothing, and
  // the user would be told that the board lacks it.
  if (reg >= kFirstBankRegister && cmos.detectionTimedOut)
    return DetectionTimedOut();
  if (reg >= kFirstBankRegister && cmos.bank == hw::CmosAccess::kNoBank) {
    return KitSession::Fail("register " + Hex(reg, 2) +
                            " lies in the extended CMOS bank, which this board does not have");
  }
  return 0;
}

// The bits of a register whose read-back shows whether a write took. The clock's time
// registers 0x00-0x09 count on their own and status C (0x0C) clears its flags when read, so
// they are not read back; status A's update flag (bit 7) is the clock's own.
std::uint8_t CheckedBits(std::uint8_t reg) {
  if (reg <= 0x09 || reg == 0x0C)
    return 0x00;
  // Leaving out bit 7 avoids a false alarm. If 0x26 is written to status A and 0xA6 is read during
  // an update, the difference is 0x80, and masked with 0x7F it is 0.
  return reg == hw::CmosAccess::kStatusA ? 0x7F : 0xFF;
}

// The refusal for a register (or bits of it) that does not take what is written, such as
// the read-only status D (0x0D): it reads `now`. A checksum corrected with the write was
// corrected for what was written.
int NotTaken(std::uint8_t reg, std::uint8_t now, const std::string& what, bool checksum) {
  // The remark on the checksum is added only when a correction was asked for and the register is
  // one that a checksum covers.
  return KitSession::Fail("register " + Hex(reg, 2) + " did not take " + what + ": it reads " +
                          Hex(now, 2) + " (a read-only register, or read-only bits)" +
                          (checksum && hw::CmosAccess::HasChecksum(reg)
                               ? "; the checksum that covers it was corrected for the value "
                                 "written all the same"
                               : ""));
}

void AddCmosRead(CLI::App& cmos, const GlobalOptions& options) {
  auto registers = std::make_shared<std::vector<std::string>>();
  CLI::App* read = cmos.add_subcommand("read", "Read CMOS registers, one or more in the same run");
  read->add_option("REG", *registers, "Register, 0x00 to 0xFF; more registers read more")
      ->required();
  read->callback([&options, registers] {
    std::vector<std::uint8_t> regs;
    for (const std::string& text : *registers) {
      const std::optional<std::uint8_t> reg = ParseByte(text, "register");
      if (!reg) {
        ExitStatus() = 1;
        return;
      }
      regs.push_back(*reg);
    }
    KitSession::RunReading(options, KitReach::Cmos(), [&](KitSession& session) {
      hw::CmosAccess access(session.hardware());
      for (const std::uint8_t reg : regs) {
        if (const int refused = CheckReachable(access, reg))
          return refused;
      }
      std::vector<Json> results;
      std::string text;
      for (const std::uint8_t reg : regs) {
        const std::uint8_t value = access.Read(reg);
        results.push_back({{"register", reg}, {"value", value}});
        text += Hex(value, 2) + '\n';
      }
      if (JsonOutput())
        return PrintJson(Results(std::move(results)));
      std::cout << text;
      return 0;
    });
  });
}

void AddCmosWrite(CLI::App& cmos, const GlobalOptions& options) {
  auto writeArgs = std::make_shared<CmosArgs>();
  CLI::App* write = cmos.add_subcommand("write", "Write a CMOS register");
  write->add_option("REG", writeArgs->reg, "Register, 0x00 to 0xFF")->required();
  write->add_option("VALUE", writeArgs->value, "Value, 0x00 to 0xFF")->required();
  write->add_flag("--checksum", writeArgs->checksum,
                  "Correct the checksum that covers the register");
  write->callback([&options, writeArgs] {
    const std::optional<std::uint8_t> reg = ParseByte(writeArgs->reg, "register");
    // The value is looked at only when the register was good, which keeps a command with two bad
    // arguments to one error message.
    const std::optional<std::uint8_t> value =
        reg ? ParseByte(writeArgs->value, "value") : std::nullopt;
    if (!reg || !value) {
      ExitStatus() = 1;
      return;
    }
    KitSession::Run(options, KitReach::Cmos(), [&](KitSession& session) {
      hw::CmosAccess access(session.hardware());
      if (const int refused = CheckReachable(access, *reg))
        return refused;
      // Without --checksum a covered register is changed alone, and its stored checksum is left as
      // it was.
      const bool written =
          writeArgs->checksum ? access.WriteWithChecksum(*reg, *value) : access.Write(*reg, *value);
      if (!written)
        return KitSession::Fail("the register was not written");
      // With no bits to check, the read itself is left out, not just the comparison: reading
      // status C would clear its flags. Otherwise the XOR marks the differing bits; 0x55 written
      // and 0x54 read gives 0x01, which is a refusal.
      if (const std::uint8_t bits = CheckedBits(*reg); bits != 0) {
        const std::uint8_t now = access.Read(*reg);
        if (((now ^ *value) & bits) != 0)
          return NotTaken(*reg, now, "the value " + Hex(*value, 2), writeArgs->checksum);
      }
      // In text mode a successful write prints nothing. The JSON flag is true only if the option
      // was given and a checksum covers the register.
      return JsonOutput() ? PrintJson({{"register", *reg},
                                       {"value", *value},
                                       {"checksum_corrected",
                                        writeArgs->checksum && hw::CmosAccess::HasChecksum(*reg)}})
                          : 0;
    });
  });
}

void AddCmosField(CLI::App& cmos, const GlobalOptions& options) {
  auto fieldArgs = std::make_shared<CmosArgs>();
  CLI::App* field = cmos.add_subcommand(
      "field", "Read the bits of a register under a mask, or write them (with the checksum)");
  field->add_option("REG", fieldArgs->reg, "Register, 0x00 to 0xFF")->required();
  field->add_option("MASK", fieldArgs->mask, "Mask of the field's bits")->required();
  CLI::Option* fieldValue = field->add_option(
      "VALUE", fieldArgs->value, "New field value: its bit 0 goes to the mask's lowest bit");
  field->callback([&options, fieldArgs, fieldValue] {
    // The presence of VALUE chooses between writing and reading, so a field value of 0 is still a
    // write.
    const bool writing = fieldValue->count() == 1;
    const std::optional<std::uint8_t> reg = ParseByte(fieldArgs->reg, "register");
    const std::optional<std::uint8_t> mask =
        reg ? ParseByte(fieldArgs->mask, "mask") : std::nullopt;
    // A read gets the filler 0 so that the test below passes. After a bad register or mask the
    // filler appears as well, but there the empty reg or mask stops the command.
    const std::optional<std::uint8_t> value =
        writing && mask ? ParseByte(fieldArgs->value, "value") : std::optional<std::uint8_t>(0);
    if (!reg || !mask || !value) {
      ExitStatus() = 1;
      return;
    }
    using Runner = void (*)(const GlobalOptions&, const KitReach&, const KitSession::Command&);
    // Both session entry points have the same signature, so one command body serves the two modes
    // and only the write goes through Run.
    const Runner run = writing ? Runner{&KitSession::Run} : Runner{&KitSession::RunReading};
    run(options, KitReach::Cmos(), [&](KitSession& session) {
      hw::CmosAccess access(session.hardware());
      if (const int refused = CheckReachable(access, *reg))
        return refused;
      if (!writing) {
        const std::uint8_t bits = access.ReadField(*reg, *mask);
        if (JsonOutput())
          return PrintJson({{"register", *reg}, {"mask", *mask}, {"value", bits}});
        std::cout << Hex(bits, 2) << '\n';
        return 0;
      }
      // The value is given unshifted. With mask 0x30 the value 0x02 stands for register bits 0x20,
      // while 0x04 needs a third bit and does not fit.
      if (!access.WriteField(*reg, *mask, *value)) {
        return KitSession::Fail("value " + Hex(*value, 2) + " does not fit mask " + Hex(*mask, 2));
      }
      // A field is checked where the whole register reads back what it holds.
      if (CheckedBits(*reg) == 0xFF && access.ReadField(*reg, *mask) != *value) {
        // The whole register is read again for the message. The last argument is true because a
        // field write includes the checksum, with no flag to ask for it.
        return NotTaken(*reg, access.Read(*reg),
                        "the field value " + Hex(*value, 2) + " under mask " + Hex(*mask, 2), true);
      }
      return JsonOutput() ? PrintJson({{"register", *reg}, {"mask", *mask}, {"value", *value}}) : 0;
    });
  });
}

void AddCmosBank(CLI::App& cmos, const GlobalOptions& options) {
  CLI::App* bank =
      cmos.add_subcommand("bank", "Print the extended bank's ports: 0x72, 0x74 or none");
  bank->callback([&options] {
    KitSession::RunReading(options, KitReach::Cmos(), [](KitSession& session) {
      const hw::CmosAccess access(session.hardware());
      // Has to precede any use of the bank value, or a timeout could be printed as "none".
      if (access.detectionTimedOut)
        return DetectionTimedOut();
      // Indexed by the bank value, so the order of the entries must follow the numbering in
      // CmosAccess.
      static constexpr const char* kNames[] = {"none", "0x72", "0x74"};
      if (JsonOutput()) {
        // JSON carries the port as a number, 114 for 0x72, and null where there is no bank.
        static constexpr int kPorts[] = {0, 0x72, 0x74};
        return PrintJson(
            {{"bank_port",
              access.bank == hw::CmosAccess::kNoBank ? Json(nullptr) : Json(kPorts[access.bank])}});
      }
      std::cout << kNames[access.bank] << '\n';
      return 0;
    });
  });
}

void AddCmosCommands(CLI::App& command, const GlobalOptions& options) {
  CLI::App* cmos = &command;
  cmos->require_subcommand(1);
  AddCmosRead(*cmos, options);
  AddCmosWrite(*cmos, options);
  AddCmosField(*cmos, options);
  AddCmosBank(*cmos, options);
}

const Registration registration({"cmos", "CMOS RAM", AddCmosCommands});

}  // namespace

}  // namespace trevlo::kit
