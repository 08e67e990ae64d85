// The opt-in guards every hardware path, and each refusal of the kernel is named before
// anything is touched.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>

#include "firmware/platform_identity.h"
#include "host_fixture.h"
#include "hw/cmos_access.h"
#include "hw/hardware_access.h"
#include "support/program_run.h"

namespace trevlo::host::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Checks that a refusal comes before hardware is touched, and that its message names the cause.
// Most tests build a HealthyMachine, break or reconfigure part of it, and then call Open, which
// passes the opt-in decision and a factory for the fake system layer to OpenHostPlatform. What
// comes back is checked through the platform, the refusal text, the verbose log and the fake's
// list of recorded calls. Changes to a machine have to be made before Open, since that is where
// the checks run. The last tests start real programs and look at the environment and the rights
// these receive.
TEST(HardwareOptInTest, OnlyTheOptionOrTheVariableSetToOneGrant) {
  struct Case {
    bool option;
    // Null stands for a variable that is not set, which is a different case from one set to an
    // empty string.
    const char* environment;
    bool granted;
  } const cases[] = {
      {false, nullptr, false}, {true, nullptr, true}, {false, "1", true},   {false, "0", false},
      {false, "yes", false},   {false, "", false},    {false, " 1", false}, {true, "0", true},
  };
  // The option alone grants, even against a variable set to "0". Without it the value has to be
  // exactly "1": "yes", an empty value and " 1" with its leading space are all refused.
  for (const Case& c : cases) {
    const HardwareOptIn decision = HardwareOptIn::Decide(c.option, c.environment);
    // The message replaces a null value with "unset", because a null char pointer must not be
    // streamed.
    EXPECT_EQ(decision.granted(), c.granted)
        << "option " << c.option << " environment " << (c.environment ? c.environment : "unset");
  }
  // The refusal quotes the value it found, so that a user who set the variable to something else
  // sees why it did not count.
  EXPECT_THAT(HardwareOptIn::Decide(false, "yes").RefusalText(),
              HasSubstr("TREVLO_ALLOW_HARDWARE is set to \"yes\"; only \"1\""));
}

TEST(HardwareOptInTest, AskingForAGrantWithoutTheOptInEndsTheProgram) {
  // The statement runs in a child process, so its end does not end the tests; the text is matched
  // against what the child wrote to stderr.
  EXPECT_DEATH((void)HardwareOptIn::Decide(false, nullptr).grant(), "without the user's opt-in");
}

TEST(HardwareGuardTest, WithoutTheOptInNoSystemLayerIsMadeAndTheIntentIsTold) {
  HealthyMachine machine;
  std::string error;
  EXPECT_EQ(machine.Open(error, /*optIn=*/false), nullptr);
  // The fixture's factory sets this flag when it is called, so false means that OpenHostPlatform
  // refused before asking for a system layer.
  EXPECT_FALSE(machine.systemMade);
  // Stricter than TouchedHardware: not even the harmless question for the user id may have been
  // asked.
  EXPECT_TRUE(machine.fake->calls.empty());
  // This sentence is options.intent from the fixture, handed through into the refusal.
  EXPECT_THAT(error, HasSubstr("This would flash the board."));
  EXPECT_THAT(error, HasSubstr("Nothing was touched"));
  EXPECT_THAT(error, HasSubstr("--allow-hardware"));
  EXPECT_THAT(error, HasSubstr("TREVLO_ALLOW_HARDWARE=1"));
}

TEST(HardwareGuardTest, WithTheOptInTheChecksComeFirstAndOpeningTouchesNothing) {
  HealthyMachine machine;
  std::string error;
  // Declared after the machine, so the platform is destroyed first, while the fake system and the
  // log it was opened with still exist.
  auto platform = machine.Open(error);
  ASSERT_NE(platform, nullptr) << error;
  const auto& calls = machine.fake->calls;
  ASSERT_FALSE(calls.empty());
  // The user id comes first, so a user without the rights is turned away before a device is
  // opened.
  EXPECT_EQ(calls.front(), "EffectiveUserId");
  // Opening asks for the PCI ports and opens the devices, but reads and writes nothing.
  for (const std::string& call : calls) {
    // The fake records each call as text, the method's name first and then its arguments, so a
    // part of the text is enough to find a kind of access.
    EXPECT_THAT(call, Not(HasSubstr("PortIn")));
    EXPECT_THAT(call, Not(HasSubstr("PortOut")));
    EXPECT_THAT(call, Not(HasSubstr("ReadAt mem")));
    EXPECT_THAT(call, Not(HasSubstr("Ioctl msr")));
    EXPECT_THAT(call, Not(HasSubstr("Restart")));
  }
  // The PCI ports through ioperm: no iopl where ioperm does.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "GrantPorts 0x0cf8 8"), calls.end());
  // The fixture lets the narrow grant succeed, so the wider one must not be tried. The
  // PortsRefused case below covers the fallback, where both are refused.
  EXPECT_EQ(std::find(calls.begin(), calls.end(), "GrantAllPorts"), calls.end());
  // The end of the range is the start plus the count less one: 0x0CF8 + 8 - 1 = 0x0CFF, which is
  // the grant recorded above as "0x0cf8 8".
  EXPECT_THAT(machine.verbose.str(), HasSubstr("ioperm: ports 0x0CF8-0x0CFF"));
  EXPECT_EQ(platform->programPath(), "C:\\TREVLO.EXE");
  // The fixture leaves options.efivarfs off, so no transport is made; the next test turns it on
  // and gets one.
  EXPECT_EQ(platform->variableTransport(), nullptr);
  EXPECT_FALSE(platform->processor().RealMode());
}

TEST(HardwareGuardTest, TheVerboseLogShowsTheProbeOrder) {
  HealthyMachine machine;
  machine.options.efivarfs = true;
  // Both the directory and the mount entry are needed: the NoUefi and EfivarfsNotMounted cases
  // below show the refusal that each one's absence gives.
  machine.root.Mkdir("sys/firmware/efi/efivars");
  machine.root.Write("proc/self/mounts",
                     "efivarfs /sys/firmware/efi/efivars efivarfs rw,nosuid 0 0\n");
  std::string error;
  auto platform = machine.Open(error);
  ASSERT_NE(platform, nullptr) << error;
  EXPECT_NE(platform->variableTransport(), nullptr);
  const std::string log = machine.verbose.str();
  // Where the last step was found. Each search starts there, so a step that was logged too early
  // is not found and fails the test.
  std::size_t at = 0;
  for (const char* step : {"Trying method ioports", "ioports: OK", "Trying method devmem",
                           "b0000000-bfffffff (PCI MMCONFIG 0000 [bus 00-ff]): open to /dev/mem",
                           "devmem: OK", "Trying method msr", "msr: OK", "Trying method pagemap",
                           "pagemap: OK", "Trying method efivarfs", "efivarfs: OK"}) {
    const std::size_t found = log.find(step, at);
    // Has to be an ASSERT: after a miss, npos would become the start of the next search, and all
    // later steps would seem to be missing too.
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << log;
    at = found;
  }
}

// Each cause the kernel or the machine can give for refusing, with the message it yields.
struct Refusal {
  // Also becomes the last part of the test's name, so it has to be unique and made of letters and
  // digits.
  const char* name;
  // Runs on a healthy machine before it is opened, so that the refusal can be put down to this one
  // change.
  std::function<void(HealthyMachine&)> breakIt;
  // A part of the refusal is enough, so some entries begin or stop in the middle of a sentence.
  const char* message;
};

// Test output names the cause instead of dumping the parameter's bytes.
void PrintTo(const Refusal& refusal, std::ostream* os) {
  *os << refusal.name;
}

// Holds no state: each test makes its own machine, so one cause cannot leak into the next.
class RefusalTest : public ::testing::TestWithParam<Refusal> {};

// A kernel without securityfs mounted: nothing shows its lockdown state.
void UnmountSecurityfs(HealthyMachine& machine) {
  // std::filesystem needs the full path, while root.Write below takes one relative to the
  // fixture's root.
  std::filesystem::remove(machine.root.path() + "/sys/kernel/security/lockdown");
  // The mount table has to change as well. If it still listed securityfs, the absent lockdown file
  // would mean a kernel without lockdown support, as
  // AKernelWithoutLockdownSupportRefusesWithoutNamingLockdown shows.
  machine.root.Write("proc/self/mounts", "sysfs /sys sysfs rw 0 0\n");
}

TEST_P(RefusalTest, NamesTheCauseAndTouchesNothing) {
  HealthyMachine machine;
  GetParam().breakIt(machine);
  std::string error;
  // Open gives the opt-in by default, so the refusal comes from the broken machine and not from an
  // absent opt-in.
  EXPECT_EQ(machine.Open(error), nullptr);
  EXPECT_THAT(error, HasSubstr(GetParam().message));
  EXPECT_THAT(error, HasSubstr("Nothing was touched"));
  // The call list is not expected to be empty here, since finding the cause takes calls of its
  // own, such as the one for the user id.
  EXPECT_FALSE(machine.fake->TouchedHardware());
}

// Makes one test of each entry; the lambda at the end supplies the name, as in
// Causes/RefusalTest.NamesTheCauseAndTouchesNothing/NotRoot.
INSTANTIATE_TEST_SUITE_P(
    Causes, RefusalTest,
    ::testing::Values(
        Refusal{"NotRoot", [](HealthyMachine& m) { m.fake->euid = 1000; },
                "not running as root: I/O ports, /dev/mem, the msr device and firmware "
                "variables are open to root only"},
        Refusal{"Lockdown",
                [](HealthyMachine& m) {
                  // The kernel marks the active mode with brackets, and the message has to repeat
                  // the bracketed word: [integrity] here, where the healthy fixture has [none].
                  m.root.Write("sys/kernel/security/lockdown",
                               "none [integrity] confidentiality\n");
                },
                "the kernel is locked down (integrity mode, /sys/kernel/security/lockdown)"},
        Refusal{"LockdownConfidentiality",
                [](HealthyMachine& m) {
                  m.root.Write("sys/kernel/security/lockdown",
                               "none integrity [confidentiality]\n");
                },
                "the kernel is locked down (confidentiality mode"},
        // Without securityfs the lockdown state cannot be read: the kernel's EPERM to root
        // is named as the possible lockdown it is.
        Refusal{"LockdownUncheckedOnTheCommandLine",
                [](HealthyMachine& m) {
                  UnmountSecurityfs(m);
                  // With no lockdown file to read, this word is a hint and no proof, hence the
                  // "may be locked down" in the message.
                  m.root.Write("proc/cmdline", "BOOT_IMAGE=/vmlinuz lockdown=integrity quiet\n");
                  // Errors for opening are set by path and as a positive errno.
                  m.fake->openErrors[m.fake->memPath] = EPERM;
                },
                "/dev/mem cannot be opened: Operation not permitted; the kernel may be locked "
                "down (lockdown=integrity is on its command line), which refuses this to root, "
                "but lockdown could not be checked: securityfs is not mounted at "
                "/sys/kernel/security (mount -t securityfs securityfs /sys/kernel/security, "
                "then read /sys/kernel/security/lockdown)"},
        Refusal{"LockdownUnchecked",
                [](HealthyMachine& m) {
                  UnmountSecurityfs(m);
                  // "nolockdown=x" contains "lockdown=x" but is another word. The expected message
                  // says nothing of the command line, so a plain search for the text would fail
                  // this case.
                  m.root.Write("proc/cmdline", "BOOT_IMAGE=/vmlinuz nolockdown=x\n");
                  m.fake->openErrors[m.fake->memPath] = EPERM;
                },
                "/dev/mem cannot be opened: Operation not permitted; a locked-down kernel "
                "refuses this to root, but lockdown could not be checked: securityfs is not "
                "mounted"},
        Refusal{"PortsRefusedLockdownUnchecked",
                [](HealthyMachine& m) {
                  UnmountSecurityfs(m);
                  // The grant errors are negative errno values, unlike those in openErrors and
                  // mapErrors. Both are set so that the fallback from ioperm to iopl fails too.
                  m.fake->grantPortsError = -EPERM;
                  m.fake->grantAllError = -EPERM;
                },
                "iopl: Operation not permitted); a locked-down kernel refuses this to root, but "
                "lockdown could not be checked"},
        Refusal{"NoDevMem", [](HealthyMachine& m) { m.fake->types.erase(m.fake->memPath); },
                "the kernel offers no /dev/mem"},
        Refusal{"StrictDevMem", [](HealthyMachine& m) { m.fake->mapErrors[0xB0000] = EPERM; },
                "the kernel refuses /dev/mem access to b0000000-bfffffff (PCI MMCONFIG 0000 "
                "[bus 00-ff]), a region it holds busy (STRICT_DEVMEM with "
                "CONFIG_IO_STRICT_DEVMEM); boot with iomem=relaxed"},
        Refusal{"StrictDevMemOnAcpiTables",
                [](HealthyMachine& m) {
                  // Replaces the whole memory map with this single region, so the refusal can name
                  // no other.
                  m.root.Write("proc/iomem", "1f76c000-1f77dfff : ACPI Tables\n");
                  // mapErrors is keyed by page number, the address divided by 4096: 0x1F76C000 /
                  // 4096 = 0x1F76C. The StrictDevMem case above gets 0xB0000 from 0xB0000000 in
                  // the same way.
                  m.fake->mapErrors[0x1F76C] = EPERM;
                },
                "access to 1f76c000-1f77dfff (ACPI Tables)"},
        Refusal{"NoMsrDevice", [](HealthyMachine& m) { m.fake->types.erase(m.fake->msrPath); },
                "no msr device (/dev/cpu/0/msr): the kernel's msr driver is not loaded and "
                "\"modprobe msr\" ended with status 1"},
        Refusal{"MsrWriteFilter",
                [](HealthyMachine& m) {
                  m.root.Write("sys/module/msr/parameters/allow_writes", "off\n");
                },
                "the kernel's msr driver refuses MSR writes "
                "(/sys/module/msr/parameters/allow_writes is \"off\")"},
        Refusal{"NoPagemap",
                [](HealthyMachine& m) {
                  std::filesystem::remove(m.root.path() + "/proc/self/pagemap");
                },
                "/proc/self/pagemap is missing"},
        Refusal{"NoUefi", [](HealthyMachine& m) { m.options.efivarfs = true; },
                "no efivarfs: this machine did not start through UEFI (/sys/firmware/efi is "
                "missing)"},
        Refusal{"EfivarfsNotMounted",
                [](HealthyMachine& m) {
                  m.options.efivarfs = true;
                  // The directory exists, unlike in NoUefi, so the machine counts as started
                  // through UEFI and the absent mount is what gets named.
                  m.root.Mkdir("sys/firmware/efi/efivars");
                  m.root.Write("proc/self/mounts", "sysfs /sys sysfs rw 0 0\n");
                },
                "no efivarfs: it is not mounted at /sys/firmware/efi/efivars"},
        Refusal{"PortsRefused",
                [](HealthyMachine& m) {
                  // The same errors as in PortsRefusedLockdownUnchecked, but here the lockdown
                  // file can be read and says [none], so the message ends without a word about
                  // lockdown.
                  m.fake->grantPortsError = -EPERM;
                  m.fake->grantAllError = -EPERM;
                },
                "the kernel refused I/O ports 0x0CF8-0x0CFF (ioperm: Operation not permitted; "
                "iopl: Operation not permitted)"}),
    [](const ::testing::TestParamInfo<Refusal>& param) { return param.param.name; });

TEST(HardwareGuardTest, AKernelWithoutLockdownSupportRefusesWithoutNamingLockdown) {
  // securityfs is mounted but shows no lockdown file: this kernel cannot be locked down.
  HealthyMachine machine;
  std::filesystem::remove(machine.root.path() + "/sys/kernel/security/lockdown");
  // This entry makes the difference to UnmountSecurityfs: the file is absent although the place to
  // look for it is there.
  machine.root.Write("proc/self/mounts", "securityfs /sys/kernel/security securityfs rw 0 0\n");
  // Must be ignored: a kernel without lockdown support does not act on the word, so the refusal
  // may not repeat it as a hint.
  machine.root.Write("proc/cmdline", "lockdown=integrity\n");
  machine.fake->openErrors[machine.fake->memPath] = EPERM;
  std::string error;
  EXPECT_EQ(machine.Open(error), nullptr);
  // Compared whole and not by a part, so that any added hint about lockdown fails the test.
  EXPECT_EQ(error,
            "cannot reach the hardware: /dev/mem cannot be opened: Operation not permitted. "
            "Nothing was touched.");
  EXPECT_THAT(machine.verbose.str(), HasSubstr("kernel lockdown: none (this kernel has no "
                                               "lockdown support)"));
}

TEST(HostRunTest, ABoardWithoutAnIdentityRecordEndsWithoutWarnings) {
  // The record search runs on a little past the firmware area, into System RAM at 1 MiB,
  // which the kernel refuses to /dev/mem: that is no failure of the run.
  HealthyMachine machine;
  machine.fake->portValues[0xCFC] = firmware::PlatformIdentity::BoardVendorId;  // every function
  // Page 0x100 is address 0x100000, or 1 MiB, the first page past the firmware area.
  machine.fake->mapErrors[0x100] = EPERM;
  std::string error;
  auto platform = machine.Open(error);
  ASSERT_NE(platform, nullptr) << error;
  hw::HardwareAccess hardware(*platform);
  const firmware::PlatformIdentity identity(hardware);
  EXPECT_TRUE(identity.boardMatches);
  EXPECT_FALSE(identity.recordFound);
  // Proves that the search did ask for the refused page; without this, the empty summary below
  // could also mean that it stopped earlier.
  EXPECT_THAT(machine.fake->calls, ::testing::Contains("MapShared 0x100000 4096 uncached"));
  EXPECT_THAT(platform->log().Summary(), ::testing::IsEmpty());
}

TEST(HostRunTest, ACommandOpensOnlyWhatItUsesAndRunsWhereTheRestIsMissing) {
  // CMOS through the ports on a machine without the msr device, /dev/mem or pagemap.
  HealthyMachine machine;
  // Each of these removals would be a refusal for a command that needs the part, as NoMsrDevice,
  // NoDevMem and NoPagemap show.
  machine.fake->types.erase(machine.fake->msrPath);
  machine.fake->types.erase(machine.fake->memPath);
  std::filesystem::remove(machine.root.path() + "/proc/self/pagemap");
  machine.options.needs.memory = false;
  machine.options.needs.msr = false;
  machine.options.needs.lowMemory = false;
  machine.options.needs.fatDrive = false;
  // Two ports from 0x70 on: the CMOS index port 0x70 and the data port 0x71.
  machine.options.needs.portRanges = {{0x70, 2}};
  machine.fake->portValues[0x71] = 0x26;
  std::string error;
  auto platform = machine.Open(error);
  ASSERT_NE(platform, nullptr) << error;
  // The line break in the expected text pins the end of the list: nothing may follow the I/O
  // ports.
  EXPECT_THAT(machine.verbose.str(), HasSubstr("this command uses I/O ports\n"));
  // The set-up without the window discovery and the AMD register reaches only the ports.
  hw::HardwareAccess hardware(*platform, hw::HardwareAccess::SetUp::kFull,
                              hw::SetUpParts{.discovery = false, .amdExtendedCf8 = false});
  hw::CmosAccess cmos(hardware);
  // The value set for port 0x71 comes back, so the read went through the granted ports.
  EXPECT_EQ(cmos.Read(0x10), 0x26);
  EXPECT_THAT(platform->log().Summary(), ::testing::IsEmpty());
  for (const std::string& call : machine.fake->calls) {
    EXPECT_THAT(call, Not(HasSubstr("/dev/mem")));
    EXPECT_THAT(call, Not(HasSubstr("/dev/cpu")));
    EXPECT_THAT(call, Not(HasSubstr("/proc/iomem")));
    EXPECT_THAT(call, Not(HasSubstr("modprobe")));
    EXPECT_THAT(call, Not(HasSubstr("GrantAllPorts")));
  }
  EXPECT_THAT(machine.fake->calls, ::testing::Contains("GrantPorts 0x0070 2"));
  // The whole set-up would have needed what this command did not open.
  hw::HardwareAccess whole(*platform);
  // Both set-ups report to the same platform log, so the check for an empty summary has to stand
  // before the whole set-up is made.
  EXPECT_THAT(platform->log().Summary(), ::testing::Not(::testing::IsEmpty()));
}

TEST(HardwareGuardTest, AMissingMsrDriverIsLoadedFirst) {
  HealthyMachine machine;
  machine.fake->types.erase(machine.fake->msrPath);
  // Plays the driver being loaded: the device appears when exactly "modprobe msr" is run. Open
  // therefore has to look for the device again afterwards, or it would still refuse.
  machine.fake->onRun = [&machine](const std::vector<std::string>& argv) {
    if (argv == std::vector<std::string>{"modprobe", "msr"})
      machine.fake->types[machine.fake->msrPath] = FileType::kCharacterDevice;
    return 0;
  };
  std::string error;
  EXPECT_NE(machine.Open(error), nullptr) << error;
}

TEST(HardwareGuardTest, TheToolMustLieOnAFatDrive) {
  HealthyMachine machine;
  // Drops the fixture's vfat entry for the drive folder, so the folder falls to the file system
  // mounted at /, which is ext4.
  machine.root.Write("proc/self/mountinfo", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
  std::string error;
  EXPECT_EQ(machine.Open(error), nullptr);
  EXPECT_THAT(error, HasSubstr("is not on a FAT file system (it is on ext4, mounted at /)"));

  HealthyMachine elsewhere;
  // The drive itself is still a FAT one here; the program just lies outside the folder that serves
  // as drive C.
  elsewhere.options.executable = "/usr/local/bin/trevlo";
  EXPECT_EQ(elsewhere.Open(error), nullptr);
  EXPECT_THAT(error, HasSubstr("this program (/usr/local/bin/trevlo) does not lie on drive C"));
}

TEST(HardwareGuardTest, TheBinaryWithoutTheOptInSaysWhatItWouldDoAndEndsWithOne) {
  // The built program; the test runs never carry the opt-in.
  const test_support::ProgramRun run =
      test_support::RunProgram("trevlo", "/C /X", ::testing::TempDir());
  // Joined because the test does not care which of the two streams carries the message.
  const std::string output = run.out + run.err;
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(output, HasSubstr("would run the flash request on this machine"));
  EXPECT_THAT(output, HasSubstr("Nothing was touched"));
}

// Sets an environment variable of this process for one scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv runs, since the pointer from getenv may not stay valid
    // once the variable is changed.
    if (const char* old = std::getenv(name))
      old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedVariable() {
    // Tells a variable that was not set from one that was empty: the first is removed again, the
    // second is set back to its empty value.
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  // A copy would restore the variable a second time, at the end of its own scope, so copying is
  // ruled out.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  // Holds the pointer and not the text, so the name has to outlive the object; the string literals
  // used here do.
  const char* name_;
  std::optional<std::string> old_;
};

// The capability sets of /proc/<pid>/status text: the value of `field` ("CapBnd").
std::uint64_t CapabilitySet(const std::string& status, const std::string& field) {
  // The line break in front ties the match to the start of a line, which is why the caller puts
  // one before the first line of the text too.
  const std::size_t at = status.find("\n" + field + ":\t");
  // An absent field yields all bits set, so the check for cleared rights fails instead of passing
  // by accident. The value starts after the name and three more characters, the line break, colon
  // and tab: 6 + 3 = 9 for CapBnd. It is read as hexadecimal.
  return at == std::string::npos ? ~0ull
                                 : std::stoull(status.substr(at + field.size() + 3), nullptr, 16);
}

TEST(HardwareGuardTest, ProgramsTheTestsRunNeverSeeTheOptInNorHoldRawAccessRights) {
  // Even when the person running the tests has the opt-in set.
  const ScopedVariable optIn("TREVLO_ALLOW_HARDWARE", "1");
  // A harmless variable that has to get through: it shows that the opt-in is taken out by name and
  // that the environment is not simply emptied.
  const ScopedVariable other("TREVLO_TEST_PROBE", "kept");
  const test_support::ProgramRun env =
      test_support::RunProgram("/usr/bin/env", "", ::testing::TempDir());
  ASSERT_EQ(env.status, 0) << env.err;
  EXPECT_THAT("\n" + env.out, HasSubstr("\nTREVLO_TEST_PROBE=kept\n"));
  EXPECT_THAT(env.out, Not(HasSubstr("TREVLO_ALLOW_HARDWARE")));
  // A program started to run beside the test gets what the test adds, but never the opt-in.
  const test_support::ProgramRun started =
      test_support::StartProgram("/usr/bin/env", "", ::testing::TempDir(),
                                 {"TREVLO_BOARD_WAIT=0", "TREVLO_ALLOW_HARDWARE=1"})
          .Finish();
  ASSERT_EQ(started.status, 0) << started.err;
  // Of the two variables passed explicitly, this one has to arrive, while the opt-in beside it is
  // dropped.
  EXPECT_THAT("\n" + started.out, HasSubstr("\nTREVLO_BOARD_WAIT=0\n"));
  EXPECT_THAT("\n" + started.out, HasSubstr("\nTREVLO_TEST_PROBE=kept\n"));
  EXPECT_THAT(started.out, Not(HasSubstr("TREVLO_ALLOW_HARDWARE")));

  // Nor can the child reach ports, MSRs or physical memory, or restart the machine, had it
  // the opt-in after all: those rights are gone from what any program it starts can hold.
  const test_support::ProgramRun status =
      test_support::RunProgram("/bin/cat", "/proc/self/status", ::testing::TempDir());
  // In /proc/self, "self" is the cat process that opens it, so the sets shown are those of the
  // child and not of the test.
  ASSERT_EQ(status.status, 0) << status.err;
  // Linux numbers CAP_SYS_RAWIO 17 and CAP_SYS_BOOT 22, so the masks are 0x20000 and 0x400000.
  constexpr std::uint64_t kRawIo = 1ull << 17, kBoot = 1ull << 22;
  // Under a parent that leaves them inheritable or ambient too (ctest runs this test so as
  // well: HardwareGuardTest.UnderAParentWithInheritableRights).
  for (const char* set : {"CapBnd", "CapPrm", "CapEff", "CapInh", "CapAmb"})
    EXPECT_EQ(CapabilitySet("\n" + status.out, set) & (kRawIo | kBoot), 0u) << set;
}

}  // namespace
}  // namespace trevlo::host::testing
