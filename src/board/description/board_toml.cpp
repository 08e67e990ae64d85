/*
 * Turns a board file's TOML text into a BoardDescription, with one reader function per section.
 * ParseBoardDescription parses the text, and ReadDescription calls the reader of each section that
 * is present; the readers fill one shared description, whose defaults stand where a key is absent.
 * The readers here ask their TomlFields for the keys they know and call CheckNoOthers last, since
 * a key nobody asked for by then counts as unknown. A bad value throws DescriptionError up to
 * ParseBoardDescription, so a half-filled description is never returned.
 */
#include "board/description/board_toml.h"

#include <toml++/toml.h>

#include <cstdio>
#include <set>
#include <utility>

#include "board/description/firmware_toml.h"
#include "board/description/toml_fields.h"

namespace trevlo::board::description {
namespace {

constexpr std::uint64_t kMaxU8 = 0xFF;
constexpr std::uint64_t kMaxU16 = 0xFFFF;
constexpr std::uint64_t kMaxU32 = 0xFFFFFFFF;

// Casts a number to the field's width and keeps an absent one absent. The cast drops high bits
// without notice, so the caller must bound the value first, as the maximum passed to Unsigned
// does.
template <typename T>
std::optional<T> Narrow(std::optional<std::uint64_t> value) {
  if (!value)
    return std::nullopt;
  return static_cast<T>(*value);
}

// [[x.bytes]] entries: a start position (under `startKey`) and its values; the run must end
// at or before `limit`.
std::vector<ByteRun> ReadByteRuns(TomlFields& parent, std::string_view key,
                                  std::string_view startKey, std::uint32_t limit) {
  std::vector<ByteRun> runs;
  const auto tables = parent.TableArray(key);
  for (std::size_t i = 0; i < tables.size(); ++i) {
    TomlFields fields(*tables[i], parent.Name(key) + "[" + std::to_string(i) + "]");
    ByteRun run;
    // With limit - 1 as the largest start, limit - run.start is at least 1 and the subtraction
    // below cannot wrap. For PCI bytes (limit 0x1000) a start of 0xFFE leaves room for two values;
    // a third is refused.
    const auto start = fields.Unsigned(startKey, limit - 1);
    if (!start)
      fields.Fail(startKey, "is missing");
    run.start = static_cast<std::uint32_t>(*start);
    const toml::array* values = fields.Array("values");
    if (values == nullptr)
      fields.Fail("values", "is missing");
    run.values = ByteValues(*values, fields.Name("values"));
    if (run.values.size() > limit - run.start) {
      char message[64];
      std::snprintf(message, sizeof message, "runs past the last position, 0x%X", limit - 1);
      fields.Fail("values", message);
    }
    fields.CheckNoOthers();
    runs.push_back(std::move(run));
  }
  return runs;
}

void ReadBoard(TomlFields& fields, BoardDescription& d) {
  if (auto name = fields.String("name"))
    d.name = *name;
  fields.CheckNoOthers();
}

void ReadMemory(TomlFields& fields, BoardDescription& d) {
  if (const auto* ram = fields.Node("ram_mib")) {
    const auto* value = ram->as_integer();
    // Checked as a signed integer, so zero and negative numbers get this message too. The upper
    // bound keeps the size below 4 GiB: 4095 MiB is 0xFFF00000 bytes.
    if (value == nullptr || value->get() < 1 || value->get() > 4095) {
      fields.Fail("ram_mib", "must be an integer from 1 to 4095");
    }
    d.ramMib = static_cast<std::uint32_t>(value->get());
  }
  const auto images = fields.TableArray("image");
  for (std::size_t i = 0; i < images.size(); ++i) {
    TomlFields image(*images[i], fields.Name("image") + "[" + std::to_string(i) + "]");
    MemoryImageDesc desc;
    // An explicit address of 0 is accepted, so absence is tested on the optional and not on the
    // value.
    const auto address = image.Unsigned("address", kMaxU32);
    if (!address)
      image.Fail("address", "is missing");
    desc.address = static_cast<std::uint32_t>(*address);
    const auto file = image.String("file");
    if (!file || file->empty())
      image.Fail("file", "must name a file");
    desc.file = *file;
    image.CheckNoOthers();
    d.images.push_back(std::move(desc));
  }
  fields.CheckNoOthers();
}

// [[pci.function.bar]]: the BARs a function decodes.
std::vector<PciBar> ReadPciBars(TomlFields& parent) {
  std::vector<PciBar> bars;
  const auto tables = parent.TableArray("bar");
  for (std::size_t i = 0; i < tables.size(); ++i) {
    TomlFields fields(*tables[i], parent.Name("bar") + "[" + std::to_string(i) + "]");
    PciBar bar;
    const auto index = fields.Unsigned("index", 5);
    if (!index)
      fields.Fail("index", "is missing");
    bar.index = static_cast<unsigned>(*index);
    const std::string kind = fields.String("kind").value_or("memory32");
    if (kind == "memory32") {
      bar.kind = PciBar::Kind::kMemory32;
    } else if (kind == "memory64") {
      bar.kind = PciBar::Kind::kMemory64;
    } else if (kind == "io") {
      bar.kind = PciBar::Kind::kIo;
    } else {
      fields.Fail("kind", "must be \"memory32\", \"memory64\" or \"io\"");
    }
    const bool io = bar.kind == PciBar::Kind::kIo;
    const auto size = fields.Unsigned("size", kMaxU32);
    if (!size)
      fields.Fail("size", "is missing");
    const std::uint64_t least = io ? 4 : 16;
    const std::uint64_t most = io ? 0x100 : 0x80000000u;
    // A power of two shares no bit with the number below it: 0x1000 & 0xFFF is 0, while 0x1800 &
    // 0x17FF is 0x1000. A size of 0 passes that test and is caught by the lower bound, which also
    // keeps the modulo below from dividing by zero.
    if ((*size & (*size - 1)) != 0 || *size < least || *size > most) {
      fields.Fail("size", io ? "must be a power of two from 4 to 0x100 for an I/O BAR"
                             : "must be a power of two from 16 to 0x80000000 for a memory BAR");
    }
    bar.size = static_cast<std::uint32_t>(*size);
    const auto prefetchable = fields.Bool("prefetchable");
    if (prefetchable && io)
      fields.Fail("prefetchable", "applies to memory BARs only");
    bar.prefetchable = prefetchable.value_or(false);
    // The address is 32 bits wide for a memory64 BAR too. When left out it is 0, which is a
    // multiple of any size and so passes the next check.
    bar.address =
        static_cast<std::uint32_t>(fields.Unsigned("address", io ? 0xFFFF : kMaxU32).value_or(0));
    // Alignment also keeps the BAR inside its address space: the highest base for a 0x100-byte I/O
    // BAR is 0xFF00, which ends at 0xFFFF.
    if (bar.address % bar.size != 0)
      fields.Fail("address", "must be a multiple of the BAR's size");
    fields.CheckNoOthers();
    bars.push_back(bar);
  }
  return bars;
}

// Fills everything in `desc` but its key, which the caller sets beforehand. It returns only with a
// parsed address, which the caller's check for repeats relies on.
void ReadPciFunction(TomlFields& f, PciFunctionDesc& desc) {
  const auto bdf = f.String("bdf");
  if (!bdf)
    f.Fail("bdf", "is missing");
  const auto address = base::ParsePciAddress(*bdf);
  if (!address)
    f.Fail("bdf", "must be a PCI address such as \"00:1f.3\"");
  desc.address = *address;
  // Fields left out stay nullopt instead of becoming 0, so an explicit 0 can be told from no value
  // at all.
  desc.vendor = Narrow<std::uint16_t>(f.Unsigned("vendor", kMaxU16));
  desc.device = Narrow<std::uint16_t>(f.Unsigned("device", kMaxU16));
  desc.classCode = Narrow<std::uint32_t>(f.Unsigned("class", 0xFFFFFF));
  desc.revision = Narrow<std::uint8_t>(f.Unsigned("revision", kMaxU8));
  desc.headerType = Narrow<std::uint8_t>(f.Unsigned("header_type", kMaxU8));
  desc.subsystemVendor = Narrow<std::uint16_t>(f.Unsigned("subsystem_vendor", kMaxU16));
  desc.subsystemDevice = Narrow<std::uint16_t>(f.Unsigned("subsystem_device", kMaxU16));
  // 0x1000 is the full 4 KiB configuration space of a PCI Express function.
  desc.bytes = ReadByteRuns(f, "bytes", "offset", 0x1000);
  desc.bars = ReadPciBars(f);
  f.CheckNoOthers();
}

void ReadPci(TomlFields& fields, BoardDescription& d) {
  if (auto window = fields.Unsigned("window", kMaxU32)) {
    // Each bus takes 1 MiB of the window (32 devices of 8 functions with 4 KiB each), hence the
    // alignment and the shift by 20 below.
    if (*window % 0x100000 != 0)
      fields.Fail("window", "must be a multiple of 0x100000");
    d.pciWindow = static_cast<std::uint32_t>(*window);
  }
  if (const auto* buses = fields.Node("window_buses")) {
    const auto* value = buses->as_integer();
    if (value == nullptr || value->get() < 1 || value->get() > 256) {
      fields.Fail("window_buses", "must be an integer from 1 to 256");
    }
    // Relies on `window` having been read above; the size check that follows dereferences it.
    if (!d.pciWindow)
      fields.Fail("window_buses", "needs pci.window");
    d.pciWindowBuses = static_cast<std::uint32_t>(value->get());
    // Summed in 64 bits, since the end may be 4 GiB itself. A window at 0xF8000000 with 128 buses
    // ends exactly there and is accepted; with 256 buses it would end at 0x108000000 and is
    // refused.
    if (static_cast<std::uint64_t>(*d.pciWindow) + (std::uint64_t{*d.pciWindowBuses} << 20) >
        (std::uint64_t{1} << 32)) {
      fields.Fail("window_buses", "makes the window run past 4 GiB");
    }
  }
  if (const toml::array* dumps = fields.Array("dumps")) {
    for (const toml::node& item : *dumps) {
      const auto* file = item.as_string();
      if (file == nullptr || file->get().empty()) {
        // Thrown directly so that the line prefix comes from the offending item and not from the
        // array as a whole.
        throw DescriptionError(LinePrefix(item) + fields.Name("dumps") +
                               " must be an array of file names");
      }
      d.pciDumps.push_back(file->get());
    }
  }
  const auto functions = fields.TableArray("function");
  for (std::size_t i = 0; i < functions.size(); ++i) {
    PciFunctionDesc desc;
    desc.key = fields.Name("function") + "[" + std::to_string(i) + "]";
    TomlFields f(*functions[i], desc.key);
    ReadPciFunction(f, desc);
    // Compares parsed addresses, so two spellings of the same address still count as a repeat.
    // Reading `bdf` again for the message cannot come back empty, because ReadPciFunction has
    // already required it.
    for (const PciFunctionDesc& other : d.pciFunctions) {
      if (other.address == desc.address) {
        f.Fail("bdf", "repeats " + other.key + " (" + *f.String("bdf") + ")");
      }
    }
    d.pciFunctions.push_back(std::move(desc));
  }
  fields.CheckNoOthers();
}

void ReadCpu(TomlFields& fields, BoardDescription& d) {
  if (auto vendor = fields.String("vendor")) {
    // CPUID leaf 0 returns the vendor in three 4-byte registers, hence exactly 12 characters.
    // Bytes from 0x80 up fail the range test whether char is signed (negative) or unsigned (above
    // 0x7E).
    bool printable = vendor->size() == 12;
    for (const char c : *vendor)
      printable = printable && c >= 0x20 && c < 0x7F;
    if (!printable)
      fields.Fail("vendor", "must be 12 ASCII characters (\"AuthenticAMD\")");
    d.cpuVendor = *vendor;
    d.cpuVendorGiven = true;
  }
  const auto msrs = fields.TableArray("msr");
  std::set<std::uint32_t> numbers;
  for (std::size_t i = 0; i < msrs.size(); ++i) {
    TomlFields f(*msrs[i], fields.Name("msr") + "[" + std::to_string(i) + "]");
    MsrDesc msr;
    const auto number = f.Unsigned("number", kMaxU32);
    if (!number)
      f.Fail("number", "is missing");
    msr.number = static_cast<std::uint32_t>(*number);
    // The set spans all entries, so the second entry for a number is refused instead of one of
    // them quietly winning.
    if (!numbers.insert(msr.number).second)
      f.Fail("number", "repeats an earlier MSR");
    msr.value = f.Unsigned64("value").value_or(0);
    msr.writable = f.Bool("writable").value_or(true);
    f.CheckNoOthers();
    d.msrs.push_back(msr);
  }
  const auto leaves = fields.TableArray("cpuid");
  // Leaf and sub-leaf, with -1 for an entry without a sub-leaf. The second part is 64 bits wide so
  // that sub-leaf 0xFFFFFFFF stays apart from -1. An entry for leaf 4 alone and one for leaf 4,
  // sub-leaf 0 are therefore different and may both be given.
  std::set<std::pair<std::uint32_t, std::int64_t>> seen;
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    TomlFields f(*leaves[i], fields.Name("cpuid") + "[" + std::to_string(i) + "]");
    CpuidLeafDesc leaf;
    const auto number = f.Unsigned("leaf", kMaxU32);
    if (!number)
      f.Fail("leaf", "is missing");
    leaf.leaf = static_cast<std::uint32_t>(*number);
    leaf.subleaf = Narrow<std::uint32_t>(f.Unsigned("subleaf", kMaxU32));
    leaf.eax = static_cast<std::uint32_t>(f.Unsigned("eax", kMaxU32).value_or(0));
    leaf.ebx = static_cast<std::uint32_t>(f.Unsigned("ebx", kMaxU32).value_or(0));
    leaf.ecx = static_cast<std::uint32_t>(f.Unsigned("ecx", kMaxU32).value_or(0));
    leaf.edx = static_cast<std::uint32_t>(f.Unsigned("edx", kMaxU32).value_or(0));
    // Tests whether the file gave a vendor, not whether cpuVendor is set, because that has a
    // default. The vendor must be read before this loop for the test to work.
    if (leaf.leaf == 0 && d.cpuVendorGiven) {
      f.Fail("leaf", "0 is made from cpu.vendor; give one or the other");
    }
    if (!seen.insert({leaf.leaf, leaf.subleaf ? std::int64_t{*leaf.subleaf} : -1}).second) {
      f.Fail("leaf", "repeats an earlier leaf");
    }
    f.CheckNoOthers();
    d.cpuid.push_back(leaf);
  }
  fields.CheckNoOthers();
}

void ReadCmos(TomlFields& fields, BoardDescription& d) {
  if (auto bank = fields.String("extended_bank")) {
    if (*bank == "0x72") {
      d.cmosBank = CmosBank::kPorts72;
    } else if (*bank == "0x74") {
      d.cmosBank = CmosBank::kPorts74;
    } else if (*bank == "none") {
      d.cmosBank = CmosBank::kNone;
    } else {
      fields.Fail("extended_bank", "must be \"0x72\", \"0x74\" or \"none\"");
    }
  }
  if (auto flag = fields.String("update_flag")) {
    if (*flag == "normal") {
      d.cmosUpdateFlag = UpdateFlag::kNormal;
    } else if (*flag == "stuck") {
      d.cmosUpdateFlag = UpdateFlag::kStuck;
    } else {
      fields.Fail("update_flag", "must be \"normal\" or \"stuck\"");
    }
  }
  // The limit of 0x100 admits registers 0x00 to 0xFF: a run starting at 0xFF may hold one value.
  d.cmosBytes = ReadByteRuns(fields, "bytes", "register", 0x100);
  fields.CheckNoOthers();
}

void ReadKeyboardController(TomlFields& fields, BoardDescription& d) {
  d.keyboardControllerResponsive = fields.Bool("responsive").value_or(true);
  fields.CheckNoOthers();
}

void ReadDos(TomlFields& fields, BoardDescription& d) {
  if (auto drive = fields.String("drive_c")) {
    // An absent key leaves driveC unset; an empty string is refused, so driveC holds a non-empty
    // name whenever it is set.
    if (drive->empty())
      fields.Fail("drive_c", "must name a folder");
    d.driveC = *drive;
  }
  d.stdoutIsDevice = fields.Bool("stdout_is_device").value_or(true);
  fields.CheckNoOthers();
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned day) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last. 2024-05-01 keeps y = 2024.
  y -= m <= 2 ? 1 : 0;
  // Rounds down for negative years as well, where plain division would round towards zero: y = -1
  // gives era -1, and the year of the era below is then 399, within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year with March 1 as 0. For May 1 it is (153 * 2 + 2) / 5 + 1 - 1 = 61, the days of
  // March and April.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 is the distance from 0000-03-01 to 1970-01-01.
  // For 2024-05-01: era 5, day 8827 of the era, 730485 + 8827 - 719468 = 19844.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void ReadClock(TomlFields& fields, BoardDescription& d) {
  if (const toml::node* node = fields.Node("time")) {
    if (const auto* seconds = node->as_integer()) {
      d.fixedTime = seconds->get();
    } else if (const auto* stamp = node->as_date_time()) {
      const toml::date_time& t = stamp->get();
      // 2024-05-01T12:00:00 gives 19844 * 86400 + 43200 = 1714564800. Fractions of a second are
      // dropped.
      std::int64_t value = DaysFromCivil(t.date.year, t.date.month, t.date.day) * 86400 +
                           std::int64_t{t.time.hour} * 3600 + std::int64_t{t.time.minute} * 60 +
                           t.time.second;
      // The offset is how far local time runs ahead of UTC, so it is subtracted: +02:00 takes off
      // 7200 seconds. A date-time without an offset is taken as UTC.
      if (t.offset)
        value -= std::int64_t{t.offset->minutes} * 60;
      d.fixedTime = value;
    } else {
      fields.Fail("time", "must be a date-time (2024-05-01T12:00:00Z) or seconds since 1970");
    }
  }
  fields.CheckNoOthers();
}

void ReadDescription(const toml::table& root, BoardDescription& d) {
  TomlFields fields(root, "");
  using Reader = void (*)(TomlFields&, BoardDescription&);
  // Sections are read in this order, whatever their order in the file. A new section needs an
  // entry here, or CheckNoOthers below reports its name as unknown.
  const std::pair<const char*, Reader> sections[] = {
      {"board", ReadBoard}, {"memory", ReadMemory}, {"pci", ReadPci},
      {"cpu", ReadCpu},     {"cmos", ReadCmos},     {"keyboard_controller", ReadKeyboardController},
      {"dos", ReadDos},     {"clock", ReadClock},   {"identity", ReadIdentity},
      {"acpi", ReadAcpi},   {"smm", ReadSmm},       {"variables", ReadVariables},
      {"flash", ReadFlash},
  };
  for (const auto& [name, reader] : sections) {
    if (const toml::table* table = fields.Table(name)) {
      TomlFields section(*table, name);
      reader(section, d);
    }
  }
  fields.CheckNoOthers();
  // Runs after all the sections, when the whole description is filled in.
  CheckFirmwareDescription(d);
}

}  // namespace

std::optional<BoardDescription> ParseBoardDescription(std::string_view text, std::string& error) {
  try {
    const toml::table root = toml::parse(text);
    BoardDescription description;
    ReadDescription(root, description);
    return description;
  } catch (const toml::parse_error& e) {
    // A syntax error carries its position separately, so line and column are put in front here; a
    // DescriptionError's text is passed on as it stands.
    const auto& begin = e.source().begin;
    error = "line " + std::to_string(begin.line) + ", column " + std::to_string(begin.column) +
            ": " + std::string(e.description());
  } catch (const DescriptionError& e) {
    error = e.what();
  }
  return std::nullopt;
}

}  // namespace trevlo::board::description
