/*
 * Builds a board from description text or from an instance directory, reports its make-up as facts
 * and writes its CMOS back when it is saved or destroyed. Both factories fill a Setup inside
 * Guarded, which turns the expected exceptions into failures, and hand it to the constructor. Only
 * the directory route sets a state directory and a lock; without a state directory SaveState has
 * nothing to do. The lock is taken before saved state is read and then moves into the board, whose
 * access mode decides whether changes may be written.
 */
#include "board/instance/virtual_board.h"

#include <cstdio>
#include <system_error>

#include "base/atomic_file.h"
#include "base/bounded_file.h"
#include "board/description/board_toml.h"
#include "board/description/named_file.h"
#include "board/description/pci_class_name.h"
#include "board/description/toml_fields.h"
#include "board/fw/variable_store_file.h"
#include "board/instance/board_state.h"

namespace trevlo::board::instance {
namespace fs = std::filesystem;
namespace {

// Lets the constructor's initialiser list produce a clock with its fixed time already set, before
// machine_ is given that clock.
seam::BoardClock MakeClock(const description::BoardDescription& description) {
  seam::BoardClock clock;
  clock.SetFixedTime(description.fixedTime);
  return clock;
}

// `format` must consume exactly one unsigned long long, hence the ll in the callers' formats. The
// result is cut at 31 characters.
std::string Hex(const char* format, unsigned long long value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

using Json = nlohmann::ordered_json;

// The class code's low byte is the programming interface; shifting by 8 drops it and leaves base
// class and sub-class, so 0x030000 becomes 0x0300. In the header type, bit 7 marks a
// multi-function device and the low seven bits give the layout.
Json PciJson(const devices::PciHostBridge::Function& f) {
  const devices::PciFunction& s = *f.space;
  Json data = {{"function", base::FormatPciAddress(f.address)},
               {"class", s.classCode() >> 8},
               {"class_name", description::PciClassName(s.classCode())},
               {"vendor", s.vendor()},
               {"device", s.device()},
               {"revision", s.revision()},
               {"subsystem_vendor", nullptr},
               {"subsystem_device", nullptr},
               {"multi_function", (s.headerType() & 0x80) != 0}};
  // Only a type 0 header has the subsystem identifiers at these registers. With header type 0x80
  // they are filled in; with 0x01, a bridge, they stay null but the keys are still present.
  if ((s.headerType() & 0x7F) == 0) {
    data["subsystem_vendor"] = s.subsystemVendor();
    data["subsystem_device"] = s.subsystemDevice();
  }
  return data;
}

// The text twin of PciJson: the same registers and the same header type tests, so a change to one
// usually belongs in the other.
std::string PciLine(const devices::PciHostBridge::Function& f) {
  const devices::PciFunction& s = *f.space;
  char ids[96];
  std::snprintf(ids, sizeof ids, " [%04x]: %04x:%04x (rev %02x)", s.classCode() >> 8, s.vendor(),
                s.device(), s.revision());
  std::string line =
      base::FormatPciAddress(f.address) + " " + description::PciClassName(s.classCode()) + ids;
  if ((s.headerType() & 0x7F) == 0) {
    // `line` already holds a copy of the first text, so the buffer can be used again.
    std::snprintf(ids, sizeof ids, ", subsystem %04x:%04x", s.subsystemVendor(),
                  s.subsystemDevice());
    line += ids;
  }
  if ((s.headerType() & 0x80) != 0)
    line += ", multi-function";
  return line;
}

using Opened = base::Result<std::unique_ptr<VirtualBoard>>;

// Builds a board, turning the faults of a bad description into the failure.
template <typename Make>
Opened Guarded(Make make) {
  // A failure that make() returns passes through unchanged, and an exception of a type not caught
  // below still reaches the caller.
  try {
    return make();
  } catch (const description::DescriptionError& e) {
    return Opened::Failure(e.what());
  } catch (const BoardFault& e) {
    return Opened::Failure(e.what());
  } catch (const fs::filesystem_error& e) {
    return Opened::Failure(e.what());
  } catch (const std::bad_alloc&) {
    return Opened::Failure("there is not enough memory to build the board");
  }
}

// Removes the temporaries that writers killed before their commit left beside the state files.
// Only a writer holding the board's lock calls this: no other writer's temporary is live then.
void RemoveLeftTemporaries(const fs::path& dir) {
  static constexpr const char* kStateFiles[] = {kCmosStateFile, fw::kVariableStateFile,
                                                fw::BoardFirmware::kImageStateFile,
                                                fw::kFlashStateFile, fw::kLegacyCountFile};
  std::error_code ec;
  // If the directory cannot be opened, the error code form yields an end iterator and the loop
  // does not run. Removal errors also land in `ec` and are ignored, so a leftover that cannot be
  // deleted does not stop the board from opening.
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    for (const char* target : kStateFiles) {
      if (base::IsTemporaryFor(name, target)) {
        fs::remove(entry.path(), ec);
        break;
      }
    }
  }
}

// Why a folder without a board file cannot be opened, and how to make a board.
std::string NotABoard(const fs::path& dir) {
  std::error_code ec;
  const std::string name = dir.string();
  if (!fs::exists(dir, ec))
    return name + ": no such folder; 'trevlo-board new " + name + "' makes a board there";
  if (!fs::is_directory(dir, ec))
    return name +
           ": not a folder, so not a board; 'trevlo-board new DIR' makes a board in a "
           "new folder";
  const std::string why = name + " is not a board: it holds no board.toml; ";
  // Making a board in place is suggested only for a folder known to be empty; one with contents,
  // or one that cannot be listed, gets the advice to use a new folder.
  if (fs::is_empty(dir, ec) && !ec)
    return why + "'trevlo-board new " + name + "' makes a board there";
  return why + "'trevlo-board new DIR' makes a board in a new folder";
}

}  // namespace

// Members are initialised in the order the header declares them, and this list depends on it. Once
// lock_ and description_ have been moved out of `setup`, later entries must use the members.
// machine_ reads setup.files before firmware_ takes the firmware part out of it. The last
// firmware_ argument is true with no lock or a writer's lock, and false for a board opened for
// reading.
VirtualBoard::VirtualBoard(Setup setup)
    : lock_(std::move(setup.lock)),
      openedCmos_(setup.cmos),
      description_(std::move(setup.description)),
      stateDir_(std::move(setup.stateDir)),
      clock_(MakeClock(description_)),
      machine_(description_, setup.files, clock_, setup.cmos),
      firmware_(machine_, description_.firmware, std::move(setup.files.firmware), stateDir_,
                !lock_ || lock_->access() != BoardAccess::kRead),
      ports_(machine_.io, tracer_),
      physicalMemory_(machine_.memory, machine_.a20, machine_.cpu, tracer_),
      processor_(machine_.cpu, machine_.memory, machine_.a20, machine_.msrs, machine_.cpuid, ports_,
                 machine_.smi, tracer_),
      lowMemory_(machine_.memory.ram(), tracer_),
      dos_(setup.driveC ? std::optional<seam::DosDrive>(seam::DosDrive(*setup.driveC))
                        : std::nullopt,
           keys_, transcript_, description_.stdoutIsDevice),
      console_(transcript_),
      bios_(keys_) {
  // Readers share the lock, so the variable store gets a persist hook that writes nothing and
  // reports why.
  if (lock_ && lock_->access() == BoardAccess::kRead) {
    firmware_.variables().SetPersist([](const fw::VariableStore&, std::string& error) {
      error = "the board is open for reading only";
      return false;
    });
  }
}

// A destructor cannot return the failure, so it is dropped. A caller that needs to know whether
// the state was kept must call SaveState itself first.
VirtualBoard::~VirtualBoard() {
  (void)SaveState();
}

base::Status VirtualBoard::SaveState() {
  if (!stateDir_)
    return {};
  std::string error;
  // An unchanged CMOS needs no write, but a folder flush may still be owed. This is also the retry
  // path: if the flush at the end fails after MarkSaved, the next call comes through here and asks
  // for it again.
  if (!machine_.cmos.dirty()) {
    if (!firmware_.PayStateFlush(error))
      return base::Status::Failure(error);
    return {};
  }
  // The comparison is with the contents at opening, not with the dirty mark, which stays set. A
  // byte changed from 0x40 to 0x41 and back passes; one left at 0x41 makes the save fail.
  if (lock_ && lock_->access() == BoardAccess::kRead) {
    // A command that reads may write a register and put its value back (a bank probe).
    if (machine_.cmos.contents() == openedCmos_)
      return {};
    return base::Status::Failure(
        "the board is open for reading only; its CMOS changes are not kept");
  }
  // The write leaves its folder flush to the object the firmware's state files use, and
  // PayStateFlush settles it below. When the write fails, MarkSaved is not reached, so the CMOS
  // stays dirty and a later save tries again.
  if (!WriteCmosState(*stateDir_, machine_.cmos.contents(), error, *firmware_.stateFlush()))
    return base::Status::Failure(error);
  machine_.cmos.MarkSaved();
  if (!firmware_.PayStateFlush(error))
    return base::Status::Failure(error);
  return {};
}

// The CMOS starts from InitialCmos each time, and drive C exists only if the description names a
// folder for it. The description is moved into `setup` last because the files, the CMOS and drive
// C are all read from it first.
Opened VirtualBoard::FromToml(std::string_view toml, const fs::path& baseDir) {
  return Guarded([&]() -> Opened {
    std::string error;
    auto description = description::ParseBoardDescription(toml, error);
    if (!description)
      return Opened::Failure(error);
    Setup setup;
    setup.files = description::ReadBoardFiles(*description, baseDir);
    setup.cmos = InitialCmos(*description);
    if (description->driveC)
      setup.driveC = description::NamedFolder(baseDir, *description->driveC, "dos.drive_c");
    setup.description = std::move(*description);
    return std::make_unique<VirtualBoard>(std::move(setup));
  });
}

Opened VirtualBoard::Open(const fs::path& dir, BoardAccess access) {
  return Guarded([&]() -> Opened {
    std::string error;
    std::string text;
    const fs::path file = dir / "board.toml";
    // The instance's own copy of its board file: never reached through a link.
    const base::BoundedRead read =
        base::ReadBoundedFile(file, description::kBoardFileLimit, text, base::LinkRule::kRefuse);
    // This check comes before the lock because Acquire makes a missing lock file, and a folder
    // that is no board should not be given one.
    if (!read.ok()) {
      std::error_code ec;
      return Opened::Failure(read.status == base::ReadStatus::kMissing || !fs::is_directory(dir, ec)
                                 ? NotABoard(dir)
                                 : read.error);
    }
    // Before any state is read: what this command reads is what the last writer left.
    std::unique_ptr<BoardLock> lock = BoardLock::Acquire(dir, access, error);
    if (!lock)
      return Opened::Failure(error);
    if (access == BoardAccess::kWrite)
      RemoveLeftTemporaries(dir);
    auto description = description::ParseBoardDescription(text, error);
    if (!description)
      return Opened::Failure(file.string() + ": " + error);
    Setup setup;
    setup.files = description::ReadBoardFiles(*description, dir);
    const auto saved = ReadCmosState(dir, error);
    // No value with an empty error means the board has not saved its CMOS yet; with a text it
    // means a file that must not be replaced by defaults.
    if (!saved && !error.empty())
      return Opened::Failure(error);
    // A saved CMOS is used whole, so the board file's CMOS bytes count only while there is no
    // saved file.
    setup.cmos = saved ? *saved : InitialCmos(*description);
    const fs::path drive = dir / "C";
    if (std::error_code ec; !fs::is_directory(drive, ec)) {
      // is_directory follows links but symlink_status does not, so a dangling link named C is
      // reported as "not a folder" rather than as missing. A link that does lead to a folder
      // passes this test and is judged by NamedFolder below.
      if (fs::exists(fs::symlink_status(drive, ec)))
        return Opened::Failure(drive.string() +
                               ": is not a folder, and drive C's folder must be one");
      // A capture's folder holds a board file but is no board yet.
      return Opened::Failure(drive.string() + ": drive C's folder is missing; 'mkdir " +
                             drive.string() + "' makes an empty one, or 'trevlo-board new DIR " +
                             "--from " + file.string() + "' a board from this board file");
    }
    // The instance's own folders obey the board file's rule: in the board, no link leading
    // out (a C that is a link to a folder elsewhere would let a run write there).
    setup.driveC = description::NamedFolder(dir, "C", "drive C");
    setup.stateDir = dir;
    // Until this point an early return releases the lock through the local pointer. From here it
    // belongs to the Setup and then to the board.
    setup.lock = std::move(lock);
    setup.description = std::move(*description);
    return std::make_unique<VirtualBoard>(std::move(setup));
  });
}

// Each fact carries a label, a text for people and a JSON value for programs. The trailing `true`
// is given for the labels pushed in a loop (image, pci, msr), which can occur more than once.
std::vector<BoardFact> VirtualBoard::Facts() const {
  const description::BoardDescription& d = description_;
  const devices::Machine& m = machine_;
  std::vector<BoardFact> facts;
  if (!d.name.empty())
    facts.push_back({"board", d.name, d.name});
  facts.push_back({"ram", std::to_string(d.ramMib) + " MiB", {{"mib", d.ramMib}}});
  facts.push_back(
      {"firmware area", "0x000E0000-0x000FFFFF", {{"first", 0xE0000}, {"last", 0xFFFFF}}});
  for (std::size_t i = 0; i < d.images.size(); ++i) {
    facts.push_back({"image",
                     Hex("0x%08llX", d.images[i].address) + " " + d.images[i].file,
                     {{"address", d.images[i].address}, {"file", d.images[i].file}},
                     true});
  }
  if (m.windowBase) {
    const unsigned long long end = *m.windowBase + m.windowSize - 1ull;
    // PCI configuration space takes 1 MiB of window per bus (32 devices, 8 functions, 4 KiB each),
    // so the size shifted right by 20 is the bus count. A window at 0xE0000000 of 0x10000000 bytes
    // ends at 0xEFFFFFFF and covers 256 buses.
    facts.push_back({"pci window",
                     Hex("0x%08llX", *m.windowBase) + "-" + Hex("0x%08llX", end) + " (" +
                         std::to_string(m.windowSize >> 20) + " buses)",
                     {{"first", *m.windowBase}, {"last", end}, {"buses", m.windowSize >> 20}}});
  } else {
    facts.push_back({"pci window", "none", nullptr});
  }
  for (const auto& f : m.pci.functions())
    facts.push_back({"pci", PciLine(f), PciJson(f), true});
  facts.push_back({"cpu vendor", m.cpuid.vendor(), m.cpuid.vendor()});
  for (const auto& [number, entry] : m.msrs.entries()) {
    facts.push_back({"msr",
                     Hex("0x%08llX", number) + " = " + Hex("0x%016llX", entry.value) +
                         (entry.writable ? "" : " (read-only)"),
                     {{"number", number}, {"value", entry.value}, {"writable", entry.writable}},
                     true});
  }
  // Port 0 stands for a board without an extended bank. Otherwise the data port follows the index
  // port, so 0x72 is shown as "0x72/0x73".
  const std::uint16_t bank = m.cmos.extendedIndexPort();
  facts.push_back(
      {"cmos extended bank",
       bank == 0 ? "none" : Hex("0x%02llX", bank) + "/" + Hex("0x%02llX", bank + 1u),
       bank == 0 ? Json(nullptr) : Json{{"index_port", bank}, {"data_port", bank + 1u}}});
  const char* updateFlag = d.cmosUpdateFlag == description::UpdateFlag::kStuck ? "stuck" : "normal";
  facts.push_back({"cmos update flag", updateFlag, updateFlag});
  const char* controller = d.keyboardControllerResponsive ? "responsive" : "unresponsive";
  facts.push_back({"keyboard controller", controller, controller});
  const seam::DosDrive* drive = dos_.driveC();
  facts.push_back({"drive c", drive != nullptr ? drive->root().string() : "none",
                   drive != nullptr ? Json(drive->root().string()) : Json(nullptr)});
  firmware_.AppendFacts(facts);
  return facts;
}

}  // namespace trevlo::board::instance

namespace trevlo::board {

namespace {

// The board's own type behind the face.
base::Result<std::unique_ptr<Board>> AsBoard(
    base::Result<std::unique_ptr<instance::VirtualBoard>> opened) {
  // A Result of the derived pointer is unpacked and wrapped again by hand: the error text is
  // carried over, or ownership moves to the base pointer while the board keeps its lock.
  if (!opened)
    return base::Result<std::unique_ptr<Board>>::Failure(opened.error());
  return std::unique_ptr<Board>(std::move(*opened));
}

}  // namespace

base::Result<std::unique_ptr<Board>> Board::FromToml(std::string_view toml,
                                                     const std::filesystem::path& baseDir) {
  return AsBoard(instance::VirtualBoard::FromToml(toml, baseDir));
}

base::Result<std::unique_ptr<Board>> Board::Open(const std::filesystem::path& dir,
                                                 BoardAccess access) {
  return AsBoard(instance::VirtualBoard::Open(dir, access));
}

}  // namespace trevlo::board
