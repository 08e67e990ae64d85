#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace trevlo::host {

// What a command reaches on the board; the backend checks and opens only that.
struct HostNeeds {
  bool ports = true;      // I/O ports (ioperm, or iopl where ioperm is refused)
  bool memory = true;     // physical memory through /dev/mem
  bool msr = true;        // model-specific registers through the msr device, reads and writes
  bool lowMemory = true;  // buffers with known physical addresses, for the SMI
  // The drive root must be a FAT file system (the tool's own run, whose request names a
  // file the firmware reads there). Otherwise the current directory stands in for it when
  // it lies on none.
  bool fatDrive = true;
  // Port ranges to open before the run, so that a refusal shows before anything is done:
  // {first port, count}. Other ports are opened when first used.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> portRanges;

  // Everything the tool's run reaches: the keyboard controller, port 0x61, CMOS, PCI
  // configuration, physical memory, MSRs and the SMI buffers.
  static HostNeeds Tool();
};

// How a command wants the board reached.
struct HostOptions {
  bool allowHardware = false;   // the command's opt-in option was given
  std::string driveRoot;        // --drive-root DIR; empty: the FAT mount of the current dir
  bool efivarfs = false;        // firmware variables through efivarfs instead of the SMI
  bool verbose = false;         // show the probe order and every refused access
  std::ostream* log = nullptr;  // where those lines go; standard error when nullptr
  // Where the program's standard output and its console writes go instead, uncoloured (a
  // program whose standard output holds one JSON object shows its text on standard error);
  // nullptr: standard output and this process's console.
  std::ostream* textOutput = nullptr;
  // What the command would do on this machine, shown when the opt-in is missing.
  std::string intent;
  HostNeeds needs = HostNeeds::Tool();
  // Where /proc, /sys and /dev are looked up: "/" on a board; tests name a fixture tree.
  std::string systemRoot = "/";
  // The current directory and this program's executable; empty: the process's own.
  std::string currentDirectory;
  std::string executable;
};

}  // namespace trevlo::host
