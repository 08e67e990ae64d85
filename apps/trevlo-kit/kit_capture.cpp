// trevlo-kit capture OUT [--no-cmos] [--all-variables]: reads the board (a virtual one with
// --board, else this machine) without changing it and writes the folder OUT, a board file
// with its data files from which `trevlo-board new NEW --from OUT/board.toml` makes a
// virtual board that answers the system's reads as the source did.
#include <sys/utsname.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "formats/flash_request.h"
#include "host/iomem_map.h"
#include "json/text.h"
#include "kit_capture_folder.h"
#include "kit_output.h"
#include "kit_parse.h"
#include "kit_registry.h"
#include "kit_session.h"
#include "toolkit/capture/board_reader.h"
#include "toolkit/capture/capture_files.h"
#include "toolkit/profiles/profile_store.h"
#include "toolkit/profiles/slot_profile_store.h"
#include "toolkit/stagelog/log_variable.h"

namespace trevlo::kit {

namespace {

namespace fs = std::filesystem;
using toolkit::capture::CapturedBoard;
using toolkit::capture::VariableName;

// Reads a board through a KitSession and writes what it found as a new folder. Capture chooses the
// variables to ask for, has ReadBoard do the reading, then completes the CapturedBoard with what
// the session or the host can add: a window base, the RAM size and a description of the source.
// CaptureFolder turns the result into files, which WriteNewFolder stores. On the way, the board's
// read and leftOut lists gather sentences on what was taken and what was not, so a step that drops
// something should add its reason there.
constexpr const char* kEfivarsDir = "/sys/firmware/efi/efivars";
constexpr std::uint64_t kMiB = 1u << 20;
// One MiB short of 4 GiB (4096 MiB); HostRamMib never returns more than this.
constexpr std::uint32_t kLargestRamMib = 4095;

struct CaptureArgs {
  std::string out;
  bool noCmos = false;
  bool allVariables = false;
};

// The first line of a small text file; empty when it cannot be read.
std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  // When the file cannot be opened, getline leaves the line empty, and the trim and the cut below
  // then have nothing to do.
  std::getline(in, line);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
    line.pop_back();
  return line.substr(0, 200);
}

// The GUIDs of this system's own variables.
std::vector<formats::Guid> OwnGuids() {
  return {formats::FlashRequest::kVendorGuid, toolkit::profiles::ProfileStore::kVersionGuid,
          toolkit::profiles::SlotProfileStore::kSlotGuid,
          toolkit::stagelog::LogVariable::kVendorGuid};
}

// The variables efivarfs lists ("Name-8be4df61-93ca-11d2-aa0d-00e098032b8c"), of this
// system's GUIDs or, with `all`, every one whose name is printable ASCII.
std::vector<VariableName> EfivarfsNames(bool all, std::vector<std::string>& skipped) {
  std::vector<VariableName> names;
  std::error_code failure;
  const std::vector<formats::Guid> own = OwnGuids();
  // With the error code given, a directory that cannot be opened yields an end iterator, so the
  // result is an empty list and not an exception.
  for (const auto& entry : fs::directory_iterator(kEfivarsDir, failure)) {
    const std::string file = entry.path().filename().string();
    // The last 37 characters must be a hyphen and the 36 characters of the GUID. "Boot0001-" plus
    // a GUID is 45 long, so the hyphen is at 8 and the name is the first 8 characters. Counting
    // from the end lets a name hold hyphens of its own, and a file of 37 characters or fewer has
    // no name and is passed over.
    if (file.size() <= 37 || file[file.size() - 37] != '-')
      continue;
    const std::string name = file.substr(0, file.size() - 37);
    const std::optional<formats::Guid> guid =
        formats::Guid::Parse("{" + file.substr(file.size() - 36) + "}");
    if (!guid)
      continue;
    const bool ours = std::find(own.begin(), own.end(), *guid) != own.end();
    // Comes before the name check, so that skipped holds only variables that were wanted but
    // cannot be named, not those of GUIDs nobody asked for.
    if (!ours && !all)
      continue;
    // A name over 512 characters fails here too. Bytes from 0x80 up fail whether char is signed
    // (they are negative) or unsigned (they are above 0x7E).
    const bool printable = name.size() <= 512 && std::all_of(name.begin(), name.end(), [](char c) {
                             return c >= 0x20 && c < 0x7F;
                           });
    if (!printable) {
      skipped.push_back(file);
      continue;
    }
    names.push_back({name, *guid});
  }
  return names;
}

// The RAM a virtual board reports ("ram: 512 MiB").
std::optional<std::uint32_t> BoardRamMib(const board::Board& board) {
  for (const board::BoardFact& fact : board.Facts()) {
    if (fact.key == "ram") {
      std::istringstream value(fact.value);
      std::uint32_t mib = 0;
      if (value >> mib)
        return mib;
    }
  }
  return std::nullopt;
}

// The RAM below 4 GiB this machine's kernel reports: up to the end of the highest System
// RAM or ACPI region in /proc/iomem, whole MiB, below the configuration window.
std::optional<std::uint32_t> HostRamMib(const CapturedBoard& board, std::string& how) {
  std::ifstream in("/proc/iomem");
  std::stringstream text;
  text << in.rdbuf();
  std::uint64_t end = 0;
  for (const host::IomemRegion& region : host::ParseIomem(text.str())) {
    const bool ram = region.name == "System RAM" || region.name.starts_with("ACPI");
    // Only top-level regions count, and one that ends above 4 GiB is ignored whole, not cut. The
    // last address is inclusive, hence the + 1.
    if (region.depth == 0 && ram && region.last < (std::uint64_t{1} << 32))
      end = std::max(end, region.last + 1);
  }
  if (end == 0) {
    how =
        "RAM: /proc/iomem shows no System RAM (it shows addresses to root only); the "
        "captured board has the default 512 MiB";
    return std::nullopt;
  }
  // Rounds up to whole MiB: an end of 0xBFFE0000 becomes 3072 MiB. A configuration window at
  // 0xB0000000 then lowers that to 2816 MiB, so that RAM and window do not overlap.
  std::uint64_t mib = (end + kMiB - 1) / kMiB;
  if (board.windowBase)
    mib = std::min<std::uint64_t>(mib, *board.windowBase / kMiB);
  mib = std::min<std::uint64_t>(mib, kLargestRamMib);
  how = "RAM: " + std::to_string(mib) +
        " MiB, the top of the System RAM and ACPI regions below 4 GiB in /proc/iomem (RAM "
        "above 4 GiB and the holes below are not modelled)";
  return static_cast<std::uint32_t>(mib);
}

// What this machine's firmware and board say of themselves (DMI), for capture.txt.
std::vector<std::string> DmiFacts() {
  std::vector<std::string> facts;
  const std::string dmi = "/sys/class/dmi/id/";
  const std::string vendor = FirstLine(dmi + "bios_vendor");
  const std::string version = FirstLine(dmi + "bios_version");
  const std::string date = FirstLine(dmi + "bios_date");
  if (vendor.empty() && version.empty() && date.empty())
    facts.push_back("firmware: no DMI firmware information could be read");
  else
    facts.push_back("firmware: vendor \"" + vendor + "\", version \"" + version + "\", date \"" +
                    date + "\" (DMI)");
  const std::string boardName =
      FirstLine(dmi + "board_vendor") + " " + FirstLine(dmi + "board_name");
  if (boardName != " ")
    facts.push_back("board: \"" + boardName + "\" (DMI)");
  return facts;
}

// Where the capture comes from ("this machine, Linux 6.1.0", or the virtual board's folder),
// with the RAM it has and, on this machine, its DMI facts.
std::string DescribeSource(KitSession& session, const GlobalOptions& options, CapturedBoard& board,
                           std::vector<std::string>& facts) {
  if (board::Board* virtualBoard = session.virtualBoard()) {
    board.ramMib = BoardRamMib(*virtualBoard);
    if (board.ramMib)
      board.read.push_back("RAM: " + std::to_string(*board.ramMib) + " MiB, as the board reports");
    return "the virtual board in " + fs::absolute(options.boardDir).lexically_normal().string();
  }
  utsname name{};
  std::string source = "this machine";
  if (::uname(&name) == 0)
    source += std::string(", Linux ") + name.release;
  std::string how;
  board.ramMib = HostRamMib(board, how);
  (board.ramMib ? board.read : board.leftOut).push_back(how);
  facts = DmiFacts();
  return source;
}

// What the capture leaves out of the firmware's variables, and why.
void NoteVariablesLeftOut(const CaptureArgs& args, bool listed,
                          const std::vector<std::string>& skipped, CapturedBoard& board) {
  if (listed) {
    if (!args.allVariables)
      board.leftOut.push_back(
          "variables of other GUIDs than this system's (efivarfs lists them): give "
          "--all-variables to take them");
    for (const std::string& file : skipped)
      board.leftOut.push_back("variable " + file +
                              ": its name is not printable ASCII, which a board file cannot name");
  } else {
    board.leftOut.push_back(
        std::string("variables of other names or GUIDs: the SMI variable service reads a "
                    "variable only by its name and lists none") +
        (args.allVariables ? " (--all-variables needs a listing: use --efivarfs on a UEFI "
                             "machine)"
                           : ""));
  }
}

int Capture(KitSession& session, const GlobalOptions& options, const CaptureArgs& args) {
  toolkit::capture::CaptureOptions captureOptions;
  captureOptions.cmos = !args.noCmos;
  captureOptions.knownVariables.push_back({std::string(toolkit::stagelog::LogVariable::kName),
                                           toolkit::stagelog::LogVariable::kVendorGuid});
  std::vector<std::string> skipped;
  const bool listed = session.platform().variableTransport() != nullptr;
  if (listed) {
    const std::vector<VariableName> names = EfivarfsNames(args.allVariables, skipped);
    captureOptions.knownVariables.insert(captureOptions.knownVariables.end(), names.begin(),
                                         names.end());
  }

  CapturedBoard board =
      toolkit::capture::ReadBoard(session.hardware(), session.platform(), captureOptions);
  // A window that lies where discovery does not look stays where it is on the captured board,
  // which then says of it what the source says.
  if (const std::optional<std::uint32_t> described = session.DescribedWindowBase();
      !board.windowBase && described && !hw::HardwareAccess::EcamCandidate(*described)) {
    board.windowBase = described;
    board.read.push_back("PCI configuration window: the board describes one at " +
                         Hex(*described, 8) +
                         ", outside the bases discovery probes; the board file keeps it there");
  }
  std::vector<std::string> facts;
  const std::string source = DescribeSource(session, options, board, facts);
  NoteVariablesLeftOut(args, listed, skipped, board);

  if (const base::Status written =
          WriteNewFolder(args.out, toolkit::capture::CaptureFolder(board, source, facts));
      !written)
    return KitSession::Fail(written.error());
  if (JsonOutput()) {
    Json leftOut = Json::array();
    for (const std::string& reason : board.leftOut)
      leftOut.push_back(json::Utf8(reason));
    return PrintJson({{"output_dir", args.out},
                      {"pci_functions", board.functions.size()},
                      {"memory_images", board.images.size()},
                      {"variables", board.variables.size()},
                      {"left_out", leftOut}});
  }
  std::cout << "board captured in " << args.out << " (" << board.functions.size()
            << " PCI functions, " << board.images.size() << " memory images, "
            << board.variables.size() << " variables; see capture.txt)\n";
  return 0;
}

void AddCaptureCommand(CLI::App& command, const GlobalOptions& options) {
  auto args = std::make_shared<CaptureArgs>();
  CLI::App* capture = &command;
  capture->add_option("OUT", args->out, "The folder to write; it must not exist")->required();
  capture->add_flag("--no-cmos", args->noCmos,
                    "Leave the CMOS out (it can hold a setup password's checksum)");
  capture->add_flag("--all-variables", args->allVariables,
                    "Take every UEFI variable the firmware lists, not only this system's own "
                    "(a listing needs --efivarfs)");
  capture->callback([&options, args] {
    KitSession::RunReadOnly(options,
                            [&](KitSession& session) { return Capture(session, options, *args); });
  });
}

const Registration registration(
    {"capture",
     "Read the board without changing it and write the folder OUT: a board file with its "
     "data files for trevlo-board new --from OUT/board.toml, and capture.txt",
     AddCaptureCommand});

}  // namespace

}  // namespace trevlo::kit
