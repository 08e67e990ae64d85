// The readiness check of trevlo-kit doctor on a fixture tree of /proc and /sys: every
// requirement of a run reported, each on its own, and nothing of the machine touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fake_system.h"
#include "formats/flash_request.h"
#include "formats/identity_record.h"
#include "host/efivarfs_transport.h"
#include "host/readiness_check.h"
#include "host/readiness_power.h"
#include "host/readiness_preflight.h"
#include "host/readiness_probe_system.h"
#include "trevlo/trevlo_command_line.h"

namespace trevlo::host::testing {
namespace {

using Status = ReadinessItem::Status;
// Runs the readiness check, the power check and the check before a run against a fake machine, and
// then the real read-only system layer against temporary files. A ReadyMachine starts with
// everything in place; a test changes its files, its fake or its options and then calls Check,
// which yields a list of items, each with a check name, a status and a detail. A missing item
// forbids the run, while a note does not. ByCheck and Lines turn the list into something easy to
// compare. Many tests also read the fake's recorded calls, to show that nothing was touched that
// should not be.
constexpr std::uint16_t kMakers = 0x1AF4;

// A UEFI machine on AC power that gives a run everything, as files below a temporary
// directory; tests break one part of it.
struct ReadyMachine {
  TempDir root;
  FakeSystem fake;
  AccessLog log{nullptr};
  // The opt-in is given but no firmware search is offered, so the ACPI tables and the SMI handler
  // end as notes even on a ready machine.
  ReadinessOptions options{
      .efivarfs = false, .optedIn = true, .makersVendorId = kMakers, .findFirmware = {}};

  ReadyMachine() {
    const std::string r = root.path();
    // The ACPI region is indented below a Reserved one, and the expected lines still list it as a
    // range of its own, so nested entries count too.
    root.Write("proc/iomem",
               "00000000-00000fff : Reserved\n"
               "00001000-0009fbff : System RAM\n"
               "000e0000-000fffff : Reserved\n"
               "  000f0000-000fffff : System ROM\n"
               "00100000-1ffdefff : System RAM\n"
               "1ffdf000-1fffffff : Reserved\n"
               "  1ffe0000-1ffeffff : ACPI Tables\n"
               "b0000000-bfffffff : PCI MMCONFIG 0000 [bus 00-ff]\n");
    // Bits 0 to 40 are all set. The "root without raw I/O" case writes 000001fffffdffff instead:
    // the digit d, binary 1101, covers bits 16 to 19 and leaves bit 17 clear, which is
    // CAP_SYS_RAWIO.
    root.Write("proc/self/status", "Name:\tdoctor\nCapEff:\t000001ffffffffff\n");
    root.Write("proc/self/pagemap", "");
    // efivarfs is mounted although the options do not ask for it, so its line reads "ok" and not
    // "note".
    root.Write("proc/self/mounts",
               "sysfs /sys sysfs rw 0 0\n"
               "securityfs /sys/kernel/security securityfs rw 0 0\n"
               "efivarfs /sys/firmware/efi/efivars efivarfs rw 0 0\n");
    root.Write("sys/kernel/security/lockdown", "[none] integrity confidentiality\n");
    root.Write("sys/module/msr/parameters/allow_writes", "default\n");
    root.Mkdir("sys/firmware/efi/efivars");
    root.Write("sys/firmware/acpi/tables/FACP", Fadt(0xB2));
    // The first device carries another vendor, so the check has to go on to the second one,
    // 0000:00:03.0, to find the maker's id.
    root.Write("sys/bus/pci/devices/0000:00:00.0/config", Config(0x8086));
    root.Write("sys/bus/pci/devices/0000:00:03.0/config", Config(kMakers));
    root.Write("sys/class/power_supply/AC/type", "Mains\n");
    root.Write("sys/class/power_supply/AC/online", "1\n");
    root.Write("sys/class/power_supply/BAT0/type", "Battery\n");
    root.Write("sys/class/power_supply/BAT0/status", "Charging\n");
    root.Write("sys/class/power_supply/BAT0/capacity", "80\n");
    fake.types[r + "/dev/mem"] = FileType::kCharacterDevice;
    fake.types[r + "/dev/cpu/0/msr"] = FileType::kCharacterDevice;
    fake.memPath = r + "/dev/mem";
    // The running firmware's identity record in its area.
    formats::IdentityRecord record;
    record.SetSignature();
    record.SetModelName("TR-B450 PRO");
    // Comes last, after the signature and the name are set, because a checksum made before them
    // would no longer fit the record.
    record.FixCheckSum();
    const auto bytes = record.Encode();
    // Physical memory is keyed by page number, so page 0xF1 begins at 0xF1000.
    auto& page = fake.physical[0xF1];
    page.fill(0);
    // The offset puts the record at 0xF1000 + 0x230 = 0xF1230, the address that the "identity
    // record" line reports.
    std::copy(bytes.begin(), bytes.end(), page.begin() + 0x230);
  }

  // Builds a table that is zero but for its signature and the SMI command port at offset 48. A
  // port of 0 stands for a machine without one.
  static std::string Fadt(std::uint32_t smiPort) {
    std::string fadt(116, '\0');
    fadt.replace(0, 4, "FACP");
    // Stores the port with its lowest byte first: 0xB2 becomes B2 00 00 00 at offsets 48 to 51.
    for (int i = 0; i < 4; ++i)
      fadt[48 + static_cast<std::size_t>(i)] = static_cast<char>(smiPort >> (8 * i));
    return fadt;
  }
  // Builds a PCI configuration space with just the subsystem vendor id at 0x2C, low byte first:
  // 0x1AF4 becomes F4 at 0x2C and 1A at 0x2D. All else is zero, so a match can rest on this field
  // alone.
  static std::string Config(std::uint16_t subsystemVendor) {
    std::string config(256, '\0');
    config[0x2C] = static_cast<char>(subsystemVendor);
    config[0x2D] = static_cast<char>(subsystemVendor >> 8);
    return config;
  }
  // Takes a file or a whole directory tree; a path that does not exist is no error.
  void Remove(const std::string& relative) {
    std::filesystem::remove_all(root.path() + "/" + relative);
  }

  // Uses the options and files as they are at the time of the call, so a test has to make its
  // changes first.
  std::vector<ReadinessItem> Check() {
    ProbeContext context{fake, root.path(), log};
    return CheckReadiness(context, options);
  }
};

// Folds items that share a check name, such as the several devmem_range lines, into one status.
// Missing wins wherever it stands: ok, missing, ok gives missing. Otherwise the first status
// stays.
std::map<std::string, Status> ByCheck(const std::vector<ReadinessItem>& items) {
  std::map<std::string, Status> statuses;
  for (const ReadinessItem& item : items) {
    // emplace leaves an existing entry alone, so a later ok cannot cover up an earlier missing.
    auto [it, inserted] = statuses.emplace(item.check, item.status);
    if (!inserted && item.status == Status::kMissing)
      it->second = Status::kMissing;
  }
  return statuses;
}

std::vector<std::string> Lines(const std::vector<ReadinessItem>& items) {
  std::vector<std::string> lines;
  for (const ReadinessItem& item : items)
    lines.push_back(ReadinessLine(item));
  return lines;
}

TEST(ReadinessCheck, AReadyMachinePassesEveryRequirementTouchingNothing) {
  ReadyMachine machine;
  const std::vector<ReadinessItem> items = machine.Check();
  EXPECT_TRUE(RunAllowed(items));
  const std::vector<std::string> expected = {
      "opt-in: ok",
      "root: ok",
      "lockdown: ok",
      "/dev/mem: ok",
      "/dev/mem 0x000E0000-0x000FFFFF (firmware area: identity record and RSDP): ok",
      "/dev/mem 0x00100000-0x00100247 (end of the identity record search): ok (System RAM, "
      "which /dev/mem refuses: the search's last candidates there are not read, and firmware "
      "keeps its record below 1 MiB)",
      "/dev/mem 0x1FFE0000-0x1FFEFFFF (ACPI Tables): ok",
      "/dev/mem 0xB0000000-0xBFFFFFFF (PCI MMCONFIG 0000 [bus 00-ff]): ok",
      "msr device: ok",
      "msr writes: ok",
      "pagemap: ok",
      "UEFI: ok",
      "efivarfs: ok",
      "ACPI tables: note: not searched: the run's search of the firmware area and walk of the "
      "tables read /dev/mem, which needs the opt-in; the EFI system table names no RSDP, so the "
      "run finds one only in 0xE0000-0xFFFFF",
      "SMI port: ok (0x00B2)",
      "SMI handler: note: not verified: whether the firmware answers the SMI call shows with the "
      "opt-in, which makes one read-only GetVariable call through it",
      "vendor id: ok (0x1AF4 at 0000:00:03.0)",
      "identity record: ok (TR-B450 PRO at 0x000F1230)",
      "power: ok (AC online, battery at 80 %)",
      "flash request: ok (none pending)",
  };
  // Compares the whole report, so the order of the lines and their exact wording count as well.
  EXPECT_EQ(Lines(items), expected);
  // Files read, /dev/mem pages asked for and the firmware area read; nothing else.
  for (const std::string& call : machine.fake.calls) {
    // A list of what is allowed and not of what is forbidden, so a new kind of call fails here
    // until someone adds it on purpose.
    EXPECT_TRUE(call.starts_with("ReadFile ") || call.starts_with("TypeOf ") ||
                call.starts_with("Open ") || call == "Close" || call.starts_with("MapShared ") ||
                call == "Unmap" || call == "EffectiveUserId" || call.starts_with("ReadAt mem "))
        << call;
  }
  // Each page mapped to ask for access has to be unmapped again.
  EXPECT_EQ(machine.fake.liveMappings, 0);
}

TEST(ReadinessCheck, WithoutTheOptInNothingBehindADeviceIsRead) {
  // The run's firmware search (which maps the firmware area and calls through the SMI) is
  // offered, and taken only with the opt-in.
  for (const bool optedIn : {false, true}) {
    SCOPED_TRACE(optedIn ? "opted in" : "without the opt-in");
    ReadyMachine machine;
    machine.options.optedIn = optedIn;
    int searches = 0;
    // Stands in for the real search and just counts its calls; notMade gives the reason why the
    // findings are empty.
    machine.options.findFirmware = [&searches] {
      ++searches;
      FirmwareFindings findings;
      findings.notMade = "the search was only counted";
      return findings;
    };
    const std::vector<ReadinessItem> items = machine.Check();
    EXPECT_EQ(searches, optedIn ? 1 : 0);
    // With the opt-in, memory may be read, so the checks below hold just for the pass without it.
    if (optedIn)
      continue;
    EXPECT_FALSE(machine.fake.TouchedHardware());
    // The absent opt-in is a note and not a missing requirement, so doctor can say that the
    // machine itself is ready.
    EXPECT_TRUE(RunAllowed(items));
    EXPECT_EQ(ByCheck(items)["opt_in"], Status::kNote);
    EXPECT_EQ(ByCheck(items)["identity_record"], Status::kNote);
  }
}

// Each fault shows as its own requirement missing, and every other one is still checked.
TEST(ReadinessCheck, EachMissingRequirementIsReportedWithTheOthers) {
  struct Case {
    const char* name;
    std::function<void(ReadyMachine&)> breakIt;
    // Names of checks, not lines: several missing devmem_range items count once.
    std::vector<std::string> missing;  // the checks reported missing, no others
    // Looked for in the first missing item in the order of the report, not in the order of the
    // list above.
    const char* says;                  // in the first missing line
  };
  const Case cases[] = {
      {"not root", [](ReadyMachine& m) { m.fake.euid = 1000; }, {"root"}, "run it as root"},
      {"root without raw I/O",
       [](ReadyMachine& m) { m.root.Write("proc/self/status", "CapEff:\t000001fffffdffff\n"); },
       {"root"},
       "CAP_SYS_RAWIO"},
      {"locked down",
       [](ReadyMachine& m) {
         m.root.Write("sys/kernel/security/lockdown", "none [integrity] confidentiality\n");
       },
       {"lockdown"},
       "integrity mode"},
      {"locked down, no securityfs",
       [](ReadyMachine& m) {
         // With the directory gone there is no lockdown file to read, and the word on the command
         // line is enough for a missing. The next test has a case without such a word, which is
         // just a note.
         m.Remove("sys/kernel/security");
         m.root.Write("proc/cmdline", "root=/dev/sda1 lockdown=confidentiality quiet\n");
       },
       {"lockdown"},
       "lockdown=confidentiality"},
      {"no /dev/mem",
       [](ReadyMachine& m) {
         // The identity record is read through /dev/mem, so it goes missing along with the device.
         m.fake.types.erase(m.root.path() + "/dev/mem");
         m.fake.memPath.clear();
       },
       {"devmem", "identity_record"},
       "CONFIG_DEVMEM"},
      {"STRICT_DEVMEM",
       [](ReadyMachine& m) { m.fake.mapErrors[0xB0000] = EPERM; },
       {"devmem_range"},
       "iomem=relaxed"},
      {"an ACPI table in a busy region iomem does not name",
       [](ReadyMachine& m) {
         std::string rsdt(40, '\0');
         rsdt.replace(0, 4, "RSDT");
         // An RSDT has a 36-byte header and then 4-byte table addresses, so these 40 bytes hold
         // one entry. Its bytes 00 50 FE 1F, lowest first, give 0x1FFE5000.
         rsdt[36] = '\x00', rsdt[37] = '\x50', rsdt[38] = '\xFE', rsdt[39] = '\x1F';
         m.root.Write("sys/firmware/acpi/tables/RSDT", rsdt);
         // The page of that table, 0x1FFE5000 / 4096 = 0x1FFE5; the refusal has to name the
         // table's address.
         m.fake.mapErrors[0x1FFE5] = EPERM;
       },
       {"devmem_range"},
       "0x1FFE5000"},
      {"the firmware area as System RAM",
       [](ReadyMachine& m) {
         // The type of the region decides: /dev/mem refuses System RAM, and here that covers the
         // area the identity record has to be read from. In the healthy map just the tail of the
         // search past 1 MiB is System RAM, which is accepted.
         m.root.Write("proc/iomem",
                      "00000000-0009ffff : System RAM\n"
                      "000e0000-000fffff : System RAM\n");
       },
       {"devmem_range"},
       "System RAM"},
      {"no msr driver",
       [](ReadyMachine& m) { m.fake.types.erase(m.root.path() + "/dev/cpu/0/msr"); },
       {"msr"},
       "CONFIG_X86_MSR"},
      {"msr writes filtered",
       [](ReadyMachine& m) { m.root.Write("sys/module/msr/parameters/allow_writes", "off\n"); },
       {"msr_writes"},
       "allow_writes"},
      {"no pagemap", [](ReadyMachine& m) { m.Remove("proc/self/pagemap"); }, {"pagemap"}, ""},
      {"no efivarfs with --efivarfs",
       [](ReadyMachine& m) {
         // The option turns efivarfs from a convenience into a requirement; the next test has the
         // same mount table without the option and expects a note.
         m.options.efivarfs = true;
         m.root.Write("proc/self/mounts", "sysfs /sys sysfs rw 0 0\n");
       },
       {"efivarfs"},
       "mount -t efivarfs"},
      {"no UEFI with --efivarfs",
       [](ReadyMachine& m) {
         m.options.efivarfs = true;
         // Just uefi is expected as missing, so the user gets the root cause and no second
         // complaint about efivarfs.
         m.Remove("sys/firmware/efi");
       },
       {"uefi"},
       "leave out --efivarfs"},
      {"no SMI port",
       [](ReadyMachine& m) {
         m.root.Write("sys/firmware/acpi/tables/FACP", ReadyMachine::Fadt(0));
       },
       {"smi_port"},
       "--efivarfs"},
      {"no FADT", [](ReadyMachine& m) { m.Remove("sys/firmware/acpi"); }, {"smi_port"}, "FADT"},
      {"not the maker's board",
       [](ReadyMachine& m) { m.Remove("sys/bus/pci/devices/0000:00:03.0"); },
       {"vendor_id"},
       "0x1AF4"},
      {"no identity record",
       [](ReadyMachine& m) { m.fake.physical.erase(0xF1); },
       {"identity_record"},
       "no identity record"},
      {"on battery",
       [](ReadyMachine& m) { m.root.Write("sys/class/power_supply/AC/online", "0\n"); },
       {"power"},
       "--on-battery"},
      {"three at once",
       [](ReadyMachine& m) {
         // The expected names are in alphabetical order, but root is reported before the others,
         // so the text looked for is the one about root.
         m.fake.euid = 1000;
         m.root.Write("sys/module/msr/parameters/allow_writes", "off\n");
         m.root.Write("sys/class/power_supply/BAT0/capacity", "12\n");
       },
       {"msr_writes", "power", "root"},
       "run it as root"},
  };
  // Each case with the opt-in and without it: without it the firmware area is not read (the
  // identity record is only noted), and nothing behind a device is touched whatever is broken.
  for (const Case& c : cases) {
    for (const bool optedIn : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (optedIn ? ", opted in" : ", without the opt-in"));
      ReadyMachine machine;
      machine.options.optedIn = optedIn;
      // Runs after the opt-in is set and before Check, so the same fault is seen in both modes.
      c.breakIt(machine);
      const std::vector<ReadinessItem> items = machine.Check();
      std::vector<std::string> expected = c.missing;
      // Without the opt-in the record is not read and cannot be found missing. For the "no
      // identity record" case this empties the list, so the run has to count as allowed.
      if (!optedIn)
        std::erase(expected, std::string("identity_record"));
      EXPECT_EQ(RunAllowed(items), expected.empty());
      std::vector<std::string> missing;
      for (const ReadinessItem& item : items) {
        // Adds each check name once, however many of its items are missing.
        if (item.status == Status::kMissing &&
            std::find(missing.begin(), missing.end(), item.check) == missing.end())
          missing.push_back(item.check);
      }
      // Both lists are sorted because they are compared as sets; the order of the report is not
      // the point here.
      std::sort(missing.begin(), missing.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(missing, expected);
      const auto first = std::find_if(items.begin(), items.end(), [](const ReadinessItem& item) {
        return item.status == Status::kMissing;
      });
      if (!expected.empty()) {
        // Has to be an ASSERT, since the next line dereferences the iterator.
        ASSERT_NE(first, items.end());
        EXPECT_NE(first->detail.find(c.says), std::string::npos) << ReadinessLine(*first);
      }
      // Every requirement still has its line.
      const std::map<std::string, Status> statuses = ByCheck(items);
      // The devmem_range and efivarfs checks are not asked for in this list.
      for (const char* check :
           {"opt_in", "root", "lockdown", "devmem", "msr", "msr_writes", "pagemap", "uefi", "acpi",
            "smi_port", "smi_handler", "vendor_id", "identity_record", "power", "flash_request"}) {
        EXPECT_EQ(statuses.count(check), 1u) << check;
      }
      if (!optedIn) {
        EXPECT_EQ(statuses.at("identity_record"), Status::kNote);
        EXPECT_FALSE(machine.fake.TouchedHardware());
      }
      // Opening the platform runs modprobe when the msr device is absent; this check may not, even
      // in the "no msr driver" case.
      for (const std::string& call : machine.fake.calls)
        EXPECT_FALSE(call.starts_with("Run ")) << call;  // no driver is loaded
    }
  }
}

TEST(ReadinessCheck, WhatARunCopesWithIsNoObstacle) {
  struct Case {
    const char* name;
    std::function<void(ReadyMachine&)> change;
    const char* check;
    Status status;
  };
  const Case cases[] = {
      {"msr driver not loaded but at hand",
       [](ReadyMachine& m) {
         // The same missing device as in "no msr driver" above, but here the module can be loaded
         // when a run needs it.
         m.fake.types.erase(m.root.path() + "/dev/cpu/0/msr");
         // The kernel release picks the module directory: "6.1.0-test" leads to
         // lib/modules/6.1.0-test/modules.dep, which lists msr.ko.
         m.root.Write("proc/sys/kernel/osrelease", "6.1.0-test\n");
         m.root.Write("lib/modules/6.1.0-test/modules.dep", "kernel/arch/x86/kernel/msr.ko:\n");
       },
       "msr", Status::kOk},
      {"no efivarfs, SMI run",
       [](ReadyMachine& m) { m.root.Write("proc/self/mounts", "sysfs /sys sysfs rw 0 0\n"); },
       "efivarfs", Status::kNote},
      {"no UEFI, SMI run", [](ReadyMachine& m) { m.Remove("sys/firmware/efi"); }, "uefi",
       Status::kNote},
      {"no SMI port with --efivarfs",
       [](ReadyMachine& m) {
         // A run through efivarfs does not go through the SMI, so a port of 0 is no obstacle to
         // it.
         m.options.efivarfs = true;
         m.root.Write("sys/firmware/acpi/tables/FACP", ReadyMachine::Fadt(0));
       },
       "smi_port", Status::kOk},
      {"lockdown unknown without securityfs",
       [](ReadyMachine& m) {
         m.Remove("sys/kernel/security");
         // Keeps the efivarfs entry, so that securityfs is the one mount gone. No command line is
         // written, so nothing hints at a lockdown.
         m.root.Write("proc/self/mounts", "efivarfs /sys/firmware/efi/efivars efivarfs rw 0 0\n");
       },
       "lockdown", Status::kNote},
      {"a flash request pending",
       [](ReadyMachine& m) {
         // The file's name is built from the request's variable name and vendor GUID by the
         // transport itself, so the test cannot drift from the name a run uses.
         m.root.Write("sys/firmware/efi/efivars/" +
                          *EfivarfsTransport::FileName(formats::FlashRequest::kVariableName,
                                                       formats::FlashRequest::kVendorGuid.bytes),
                      std::string(8, '\0'));
       },
       "flash_request", Status::kNote},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadyMachine machine;
    c.change(machine);
    const std::vector<ReadinessItem> items = machine.Check();
    EXPECT_TRUE(RunAllowed(items));
    // ok and note both allow the run, so the status is compared too, to show which of the two it
    // is.
    EXPECT_EQ(ByCheck(items)[c.check], c.status);
  }
}

TEST(ReadinessCheck, PendingRequestLineSaysTheRunReplacesIt) {
  ReadyMachine machine;
  const std::string file = *EfivarfsTransport::FileName(formats::FlashRequest::kVariableName,
                                                        formats::FlashRequest::kVendorGuid.bytes);
  machine.root.Write("sys/firmware/efi/efivars/" + file, std::string(8, '\0'));
  const std::vector<ReadinessItem> items = machine.Check();
  // The flash request is the last line of the report, so a check added after it would break this
  // test.
  EXPECT_EQ(ReadinessLine(items.back()),
            "flash request: note: a flash request is already pending (" + file +
                "): the run replaces it");
}

TEST(PowerSupplyCheck, OnBatteryOrLowBatteryIsRefusedAMachineWithoutOnePasses) {
  struct Supply {
    const char* name;
    // File names below the supply's directory and their contents; an attribute left out is a file
    // that does not exist.
    std::map<std::string, std::string> attributes;
  };
  struct Case {
    const char* name;
    std::vector<Supply> supplies;
    bool refused;
    const char* says;
  };
  const Supply acOn{"AC", {{"type", "Mains"}, {"online", "1"}}};
  const Supply acOff{"AC", {{"type", "Mains"}, {"online", "0"}}};
  const auto battery = [](const char* capacity, const char* status) {
    return Supply{"BAT0", {{"type", "Battery"}, {"capacity", capacity}, {"status", status}}};
  };
  // The limit is 25 %: 25 passes and 24 is refused, even while charging. Without an adapter
  // listed, the battery's status decides. A battery with scope Device, as in a mouse, and a bay
  // with present 0 are passed over, whatever their capacity.
  const Case cases[] = {
      {"no supplies at all", {}, false, "no battery"},
      {"desktop on AC", {acOn}, false, "no battery"},
      {"laptop on AC", {acOn, battery("80", "Charging")}, false, "AC online, battery at 80 %"},
      {"laptop on AC, full at 25 %", {acOn, battery("25", "Full")}, false, "battery at 25 %"},
      {"laptop unplugged", {acOff, battery("90", "Discharging")}, true, "on battery"},
      {"low battery on AC", {acOn, battery("24", "Charging")}, true, "at 24 %, below 25 %"},
      {"no adapter listed, discharging", {battery("90", "Discharging")}, true, "on battery"},
      {"no adapter listed, charging", {battery("90", "Charging")}, false, "not discharging"},
      {"a mouse's low battery",
       {acOn, {"hid-mouse", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "3"}}}},
       false,
       "no battery"},
      {"an empty bay",
       {acOn, {"BAT1", {{"type", "Battery"}, {"present", "0"}, {"capacity", "0"}}}},
       false,
       "no battery"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree for each case, so no supply is left over from the one before.
    TempDir root;
    // Made even when the case has no supplies, so "no supplies at all" means an empty directory
    // and not an absent one.
    root.Mkdir("sys/class/power_supply");
    for (const Supply& supply : c.supplies)
      for (const auto& [key, value] : supply.attributes)
        root.Write("sys/class/power_supply/" + std::string(supply.name) + "/" + key, value + "\n");
    FakeSystem fake;
    AccessLog log(nullptr);
    ProbeContext context{fake, root.path(), log};
    const PowerCheck check = CheckPowerSupply(context);
    EXPECT_EQ(check.refused, c.refused);
    EXPECT_NE(check.text.find(c.says), std::string::npos) << check.text;
    if (c.refused) {
      // A refusal has to name the option that lifts it.
      EXPECT_NE(check.text.find("--on-battery"), std::string::npos) << check.text;
    }
  }
}

TEST(TrevloPreflight, BatteryRefusesUnlessAllowedAPendingRequestIsAWarning) {
  const std::string file = *EfivarfsTransport::FileName(formats::FlashRequest::kVariableName,
                                                        formats::FlashRequest::kVendorGuid.bytes);
  struct Case {
    const char* name;
    std::vector<const char*> argv;
    bool unplugged;
    bool pending;
    bool refused;
    // Compared whole, so an empty list also demands that there are no warnings.
    std::vector<std::string> warnings;
  };
  // A dry run is refused on battery like a real one; just the permission lifts that. With a
  // request pending, the wording differs: "this run replaces it" for a real run, "a real run
  // replaces it" for a dry one.
  const Case cases[] = {
      {"on AC", {"trevlo", "/C"}, false, false, false, {}},
      {"unplugged", {"trevlo", "/C"}, true, false, true, {}},
      {"unplugged, dry run", {"trevlo", "--dry-run", "/C"}, true, false, true, {}},
      {"unplugged, allowed", {"trevlo", "--on-battery", "/C"}, true, false, false, {}},
      {"pending",
       {"trevlo", "/C"},
       false,
       true,
       false,
       {"a flash request is already pending (" + file + "): this run replaces it"}},
      {"pending, dry run",
       {"trevlo", "--dry-run", "--on-battery", "/C"},
       true,
       true,
       false,
       {"a flash request is already pending (" + file + "): a real run replaces it"}},
      // After the tool's first option the word is the tool's, not the permission.
      {"too late", {"trevlo", "/C", "--on-battery"}, true, false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadyMachine machine;
    if (c.unplugged)
      machine.root.Write("sys/class/power_supply/AC/online", "0\n");
    if (c.pending)
      machine.root.Write("sys/firmware/efi/efivars/" + file, std::string(8, '\0'));
    // Goes through the real parser, so the "too late" case shows that --on-battery after /C still
    // parses but gives no permission.
    const auto line = app::ParseTrevloCommandLine(static_cast<int>(c.argv.size()), c.argv.data());
    // The parsed line is dereferenced below, so a failed parse has to end the test here.
    ASSERT_TRUE(line) << line.error();
    ProbeContext context{machine.fake, machine.root.path(), machine.log};
    const Preflight preflight = CheckBeforeRun(context, line->onBattery, line->dryRun);
    EXPECT_EQ(!preflight.refusal.empty(), c.refused) << preflight.refusal;
    EXPECT_EQ(preflight.warnings, c.warnings);
    EXPECT_FALSE(machine.fake.TouchedHardware());
  }
}

// The system layer doctor and trevlo's checks run on: files are read, nothing is changed.
TEST(ProbeSystem, ReadsFilesAndRefusesEverythingElse) {
  TempDir dir;
  const std::string file = dir.Write("status", "0123456789");
  ProbeSystem system(std::nullopt);
  std::string contents;
  // The last argument limits the size: of ten bytes, four are returned, and cutting the file short
  // is not an error.
  EXPECT_EQ(system.ReadFile(file, contents, 4), 0);
  EXPECT_EQ(contents, "0123");
  // A file opened for writing is opened read-only.
  const int fd = system.Open(file, O_RDWR | O_TRUNC, 0);
  ASSERT_GE(fd, 0);
  char byte = 'x';
  // Has to fail although O_RDWR was asked for, since the descriptor was opened read-only.
  EXPECT_LT(system.WriteAt(fd, &byte, 1, 0), 0);
  // Reads one byte at offset 3, which is '3', so the same descriptor still serves for reading.
  EXPECT_EQ(system.ReadAt(fd, &byte, 1, 3), 1);
  EXPECT_EQ(byte, '3');
  system.Close(fd);
  // All ten bytes are still there, so O_TRUNC was dropped along with the right to write.
  EXPECT_EQ(system.ReadFile(file, contents, 100), 0);
  EXPECT_EQ(contents, "0123456789");
  // A pipe is no file to read whole.
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int writer = ::open(fifo.c_str(), O_RDWR);  // keeps the open of the reader from waiting
  // Has to come back with an error and not wait: the pipe is open for writing but holds no data,
  // so a plain read would block the test.
  EXPECT_LT(system.ReadFile(fifo, contents, 100), 0);
  ::close(writer);
  // This and the following calls would change the machine or gain rights, so each returns -EPERM,
  // even if the tests run as root.
  EXPECT_EQ(system.Run({"true"}), -EPERM);
  EXPECT_EQ(system.GrantPorts(0x70, 2), -EPERM);
  EXPECT_EQ(system.GrantAllPorts(), -EPERM);
  EXPECT_EQ(system.Unlink(file), -EPERM);
  EXPECT_EQ(system.Restart(), -EPERM);
  // The file is still a regular one, so the refused Unlink above did not remove it.
  EXPECT_EQ(system.TypeOf(file), FileType::kRegular);
}

}  // namespace
}  // namespace trevlo::host::testing
