#include "board/fw/acpi_builder.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "board/board_fault.h"
#include "formats/acpi_table.h"
#include "formats/little_endian.h"

namespace trevlo::board::fw {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Header = formats::AcpiHeader;
using Rsdp = formats::AcpiRsdp;
using Fadt = formats::AcpiFadt;
using Facs = formats::AcpiFacs;

constexpr std::uint32_t kHeaderSize = Header::kSize;
constexpr std::uint32_t kFacsSize = Facs::kSize;
constexpr std::string_view kOemId = "TREVLO";
constexpr std::string_view kOemTableId = "TREVLOVB";
constexpr std::string_view kCreatorId = "TRVL";

// Fills exactly `field` bytes: shorter text is padded with blanks and longer text is cut, so
// "SSDT0" in an 8-byte field gets three blanks.
void Put(Bytes& bytes, std::size_t at, std::string_view text, std::size_t field) {
  for (std::size_t i = 0; i < field; ++i)
    bytes[at + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
}

std::uint8_t Sum(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

// Sets the byte at `at` so that the first `count` bytes sum to 0, or to 1 when broken.
void SetChecksum(Bytes& bytes, std::size_t at, std::size_t count, bool broken) {
  // The old value must not count in the sum. If the other bytes sum to 0x2F0, Sum gives 0xF0 and
  // the checksum becomes 0x10, or 0x11 when broken.
  bytes[at] = 0;
  bytes[at] =
      static_cast<std::uint8_t>(0x100 - Sum(std::span(bytes).first(count)) + (broken ? 1 : 0));
}

class Builder {
 public:
  explicit Builder(const description::AcpiDesc& desc) : desc_(desc) {}

  bool Broken(std::string_view signature) const {
    return std::find(desc_.brokenChecksums.begin(), desc_.brokenChecksums.end(), signature) !=
           desc_.brokenChecksums.end();
  }

  // A table: the standard header followed by `payload`.
  Bytes Table(std::string_view signature, std::uint8_t revision,
              std::span<const std::uint8_t> payload, std::string_view oemTableId = kOemTableId,
              std::string_view creatorId = kCreatorId, std::uint32_t creatorRevision = 1) const {
    Bytes t(kHeaderSize + payload.size(), 0);
    Put(t, Header::kSignature, signature, Header::kSignatureSize);
    t[Header::kRevision] = revision;
    Put(t, Header::kOemId, kOemId, Header::kOemIdSize);
    Put(t, Header::kOemTableId, oemTableId, Header::kOemTableIdSize);
    formats::StoreLe32(t, Header::kOemRevision, 1);
    Put(t, Header::kCreatorId, creatorId, Header::kCreatorIdSize);
    formats::StoreLe32(t, Header::kCreatorRevision, creatorRevision);
    std::copy(payload.begin(), payload.end(), t.begin() + kHeaderSize);
    // Length goes in before the checksum, which covers it along with the rest of the table.
    formats::StoreLe32(t, Header::kLength, static_cast<std::uint32_t>(t.size()));
    SetChecksum(t, Header::kChecksum, t.size(), Broken(signature));
    return t;
  }

  // Decides for the whole set: from revision 2 on there is an XSDT, and the FADT, DSDT and SSDTs
  // take their newer revisions.
  bool Modern() const { return desc_.rsdpRevision >= 2; }

  std::uint32_t FadtSize() const { return Modern() ? Fadt::kRevision4Size : Fadt::kSize; }

  Bytes Fadt(std::uint32_t facs, std::uint32_t dsdt) const {
    Bytes p(FadtSize() - kHeaderSize, 0);
    // Field offsets count from the table's start, but p begins behind the header, so the header's
    // size comes off each.
    const auto field = [&](std::size_t offset) { return offset - kHeaderSize; };
    formats::StoreLe32(p, field(Fadt::kFirmwareCtrl), facs);
    formats::StoreLe32(p, field(Fadt::kDsdt), dsdt);
    formats::StoreLe16(p, field(Fadt::kSciInt), 9);
    formats::StoreLe32(p, field(Fadt::kSmiCmd), desc_.smiCommandPort);
    // The bytes an operating system writes to the SMI command port to switch ACPI mode on and off.
    p[field(Fadt::kAcpiEnable)] = 0xF0;
    p[field(Fadt::kAcpiDisable)] = 0xF1;
    p[field(Fadt::kCentury)] = 0x32;  // the RTC's century register
    if (Modern()) {
      formats::StoreLe64(p, field(Fadt::kXFirmwareCtrl), facs);
      formats::StoreLe64(p, field(Fadt::kXDsdt), dsdt);
    }
    return Table("FACP", Modern() ? 4 : 1, p);
  }

  // The FACS has its own layout with no checksum or standard header, so it bypasses Table().
  static Bytes Facs() {
    Bytes f(kFacsSize, 0);
    Put(f, Facs::kSignature, "FACS", 4);
    formats::StoreLe32(f, Facs::kLength, kFacsSize);
    return f;
  }

  // Name (_Sx_, Package () {...}) for each sleep state: a sleep type the way a compiler
  // writes it (Zero, One, or a byte constant).
  Bytes Dsdt() const {
    Bytes aml;
    for (const auto& [state, values] : desc_.sleepStates) {
      // NameOp, the four-character name and PackageOp. The state must be a single digit, as it
      // becomes one character: 5 gives _S5_.
      aml.insert(aml.end(), {0x08, '_', 'S', static_cast<std::uint8_t>('0' + state), '_', 0x12});
      Bytes elements;
      for (const std::uint8_t v : values) {
        // 0 and 1 are the opcodes Zero and One themselves; larger values need the byte prefix.
        if (v > 1)
          elements.push_back(0x0A);
        elements.push_back(v);
      }
      // Counts itself, the element count and the elements: values 5 and 0 encode as 0A 05 00,
      // giving a length of 5. This one-byte form reaches 63, so the elements may take at most 61
      // bytes.
      aml.push_back(static_cast<std::uint8_t>(2 + elements.size()));  // PkgLength
      aml.push_back(static_cast<std::uint8_t>(values.size()));        // NumElements
      aml.insert(aml.end(), elements.begin(), elements.end());
    }
    return Table("DSDT", Modern() ? 2 : 1, aml);
  }

  Bytes Ssdt(std::size_t index, std::span<const std::uint8_t> body) const {
    const description::SsdtDesc& s = desc_.ssdts[index];
    // Falls back to the table's index, so unnamed SSDTs get distinct IDs: SSDT0, SSDT1.
    const std::string id = s.oemTableId.empty() ? "SSDT" + std::to_string(index) : s.oemTableId;
    return Table("SSDT", Modern() ? 2 : 1, body, id,
                 s.creatorId.empty() ? kCreatorId : std::string_view(s.creatorId),
                 s.creatorRevision);
  }

  Bytes Rsdt(const std::vector<std::uint32_t>& entries) const {
    Bytes p(4 * entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
      formats::StoreLe32(p, 4 * i, entries[i]);
    return Table("RSDT", 1, p);
  }

  Bytes Xsdt(const std::vector<std::uint32_t>& entries) const {
    Bytes p(8 * entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
      formats::StoreLe64(p, 8 * i, entries[i]);
    return Table("XSDT", 1, p);
  }

  Bytes Rsdp(std::uint32_t rsdt, std::uint32_t xsdt) const {
    Bytes r(formats::AcpiRsdp::SizeFor(desc_.rsdpRevision), 0);
    Put(r, 0, Rsdp::kSignature, Rsdp::kSignature.size());
    Put(r, Rsdp::kOemId, kOemId, Header::kOemIdSize);
    r[Rsdp::kRevision] = desc_.rsdpRevision;
    formats::StoreLe32(r, Rsdp::kRsdtAddress, rsdt);
    if (Modern()) {
      formats::StoreLe32(r, Rsdp::kLength, static_cast<std::uint32_t>(r.size()));
      formats::StoreLe64(r, Rsdp::kXsdtAddress, xsdt);
    }
    SetChecksum(r, Rsdp::kChecksum, Rsdp::kSize, Broken("RSDP"));
    if (Modern())
      SetChecksum(r, Rsdp::kExtendedChecksum, r.size(), false);  // over all 36 bytes
    return r;
  }

 private:
  // Held by reference: the description must outlive the Builder.
  const description::AcpiDesc& desc_;
};

std::string Hex(std::uint64_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
  return text;
}

// Ranges exclude their end, so ranges that only touch do not overlap: 0x1000-0x2000 and
// 0x2000-0x3000 give false.
bool Overlaps(std::uint64_t base, std::uint64_t end, std::uint64_t otherBase,
              std::uint64_t otherEnd) {
  return base < otherEnd && otherBase < end;
}

// The tables' bytes, made once: only their places depend on where they go.
struct TableBytes {
  Bytes dsdt;
  std::vector<Bytes> ssdts;
  std::uint32_t listed = 1;  // the RSDT's and XSDT's entries: the FADT and the listed SSDTs
  std::uint32_t fadtSize = 0;
};

TableBytes MakeTables(const Builder& b, const description::AcpiDesc& desc,
                      std::span<const std::vector<std::uint8_t>> ssdtBodies) {
  TableBytes t;
  t.dsdt = b.Dsdt();
  for (std::size_t i = 0; i < desc.ssdts.size(); ++i)
    t.ssdts.push_back(b.Ssdt(
        i, i < ssdtBodies.size() ? std::span(ssdtBodies[i]) : std::span<const std::uint8_t>()));
  for (const description::SsdtDesc& s : desc.ssdts)
    t.listed += s.inRsdt ? 1 : 0;
  t.fadtSize = b.FadtSize();
  return t;
}

// The tables one behind the other from `base`; their end in 64 bits, so that no sum wraps.
std::pair<AcpiLayout, std::uint64_t> PlaceTables(const Builder& b, const TableBytes& t,
                                                 std::uint64_t base) {
  AcpiLayout l;
  std::uint64_t at = base;
  const auto take = [&](std::uint64_t size, std::uint64_t alignment) {
    at = (at + alignment - 1) & ~(alignment - 1);
    const std::uint64_t start = at;
    at += size;
    return static_cast<std::uint32_t>(start);
  };
  l.rsdt = take(kHeaderSize + 4 * t.listed, 16);
  if (b.Modern())
    l.xsdt = take(kHeaderSize + 8 * t.listed, 16);
  l.fadt = take(t.fadtSize, 64);
  l.facs = take(kFacsSize, 64);
  l.dsdt = take(t.dsdt.size(), 16);
  for (const Bytes& ssdt : t.ssdts)
    l.ssdts.push_back(take(ssdt.size(), 16));
  return {l, at};
}

// Where the tables start: acpi.tables_address, or else the highest 64 KiB boundary from which
// `total` bytes end inside RAM. Throws BoardFault when that is below 1 MiB.
std::uint64_t TablesBase(const description::AcpiDesc& desc, std::uint64_t total,
                         std::uint64_t ram) {
  if (desc.tablesAddress)
    return *desc.tablesAddress;
  const std::uint64_t base = total > ram ? 0 : (ram - total) & ~std::uint64_t{0xFFFF};
  if (base < 0x100000)
    throw BoardFault("acpi: the tables' " + std::to_string(total) +
                     " bytes find no room in RAM above 1 MiB; give acpi.tables_address");
  return base;
}

// Throws BoardFault when the tables from `base` to `end` run past RAM or overlap the program's
// low memory, the RSDP, or one of the `reserved` ranges (as the RSDP must not either).
void CheckTablesRoom(const description::AcpiDesc& desc, std::uint64_t base, std::uint64_t end,
                     std::uint64_t ram, std::span<const ReservedRange> reserved) {
  if (end > ram)
    throw BoardFault("acpi.tables_address " + Hex(base) + ": the tables' " +
                     std::to_string(end - base) + " bytes run past the end of RAM at " + Hex(ram));
  if (Overlaps(base, end, devices::MemoryMap::kLowMemoryBase, devices::MemoryMap::kLowMemoryEnd))
    throw BoardFault("acpi.tables_address " + Hex(base) + ": the tables (up to " + Hex(end - 1) +
                     ") overlap the program's low memory " +
                     Hex(devices::MemoryMap::kLowMemoryBase) + "-" +
                     Hex(devices::MemoryMap::kLowMemoryEnd - 1));
  const std::uint64_t rsdpEnd =
      std::uint64_t{desc.rsdpAddress} + formats::AcpiRsdp::SizeFor(desc.rsdpRevision);
  if (Overlaps(base, end, desc.rsdpAddress, rsdpEnd))
    throw BoardFault("acpi.tables_address " + Hex(base) + ": the tables overlap the RSDP");
  for (const ReservedRange& r : reserved) {
    if (Overlaps(base, end, r.base, std::uint64_t{r.base} + r.size) ||
        Overlaps(desc.rsdpAddress, rsdpEnd, r.base, std::uint64_t{r.base} + r.size))
      throw BoardFault("acpi: the tables at " + Hex(base) + "-" + Hex(end - 1) +
                       " or the RSDP at " + Hex(desc.rsdpAddress) + " overlap " + r.what);
  }
}

// Writes every table, and the RSDP, into its place.
void LoadTables(const Builder& b, const description::AcpiDesc& desc, const TableBytes& t,
                const AcpiLayout& layout, devices::MemoryMap& memory) {
  std::vector<std::uint32_t> entries{layout.fadt};
  for (std::size_t i = 0; i < t.ssdts.size(); ++i) {
    if (desc.ssdts[i].inRsdt)
      entries.push_back(layout.ssdts[i]);
  }
  memory.Load(layout.rsdt, b.Rsdt(entries));
  if (b.Modern())
    memory.Load(layout.xsdt, b.Xsdt(entries));
  memory.Load(layout.fadt, b.Fadt(layout.facs, layout.dsdt));
  memory.Load(layout.facs, Builder::Facs());
  memory.Load(layout.dsdt, t.dsdt);
  for (std::size_t i = 0; i < t.ssdts.size(); ++i)
    memory.Load(layout.ssdts[i], t.ssdts[i]);
  memory.Load(layout.rsdp, b.Rsdp(layout.rsdt, layout.xsdt));
}

}  // namespace

AcpiLayout BuildAcpiTables(const description::AcpiDesc& desc,
                           std::span<const std::vector<std::uint8_t>> ssdtBodies,
                           std::span<const ReservedRange> reserved, devices::MemoryMap& memory) {
  const Builder b(desc);
  const TableBytes tables = MakeTables(b, desc, ssdtBodies);
  const std::uint64_t ram = memory.ramSize();
  const std::uint64_t base = TablesBase(desc, PlaceTables(b, tables, 0).second, ram);
  auto [placed, end] = PlaceTables(b, tables, base);
  AcpiLayout layout = std::move(placed);
  layout.rsdp = desc.rsdpAddress;
  CheckTablesRoom(desc, base, end, ram, reserved);
  layout.tablesEnd = static_cast<std::uint32_t>(end);
  LoadTables(b, desc, tables, layout, memory);
  return layout;
}

}  // namespace trevlo::board::fw
