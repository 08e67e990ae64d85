#include "board/description/firmware_toml.h"

#include <algorithm>
#include <cstdio>

#include "base/hex_text.h"
#include "formats/acpi_table.h"
#include "formats/firmware_area.h"
#include "formats/identity_record.h"
#include "formats/variable_attributes.h"
#include "formats/variable_name.h"

namespace trevlo::board::description {
namespace {

constexpr std::uint64_t kMaxU8 = 0xFF;
constexpr std::uint64_t kMaxU16 = 0xFFFF;
constexpr std::uint64_t kMaxU32 = 0xFFFFFFFF;
constexpr std::uint32_t kMaxCapacity = 16u << 20;
using formats::kMaxVariableName;

// An empty text passes, so callers that need at least one character check the size themselves.
bool Printable(std::string_view text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7E)
      return false;
  }
  return true;
}

// A printable ASCII text of at most `max` characters.
std::optional<std::string> Text(TomlFields& f, std::string_view key, std::size_t max) {
  auto text = f.String(key);
  if (text && (text->size() > max || !Printable(*text))) {
    f.Fail(key, "must be printable ASCII of at most " + std::to_string(max) + " characters");
  }
  return text;
}

// One character; `allowEmpty`: "" gives NUL.
std::optional<char> Character(TomlFields& f, std::string_view key, bool allowEmpty) {
  const auto text = f.String(key);
  if (!text)
    return std::nullopt;
  // NUL marks a character given as none, while nullopt marks a key left out, for which the
  // revision later keeps its default '0'.
  if (allowEmpty && text->empty())
    return '\0';
  if (text->size() != 1 || !Printable(*text))
    f.Fail(key, allowEmpty ? "must be one printable character, or \"\" for none"
                           : "must be one printable character");
  return (*text)[0];
}

// The cast is not checked: `max` has to fit in T, as 0xFF does for an 8-bit field.
template <typename T>
std::optional<T> Number(TomlFields& f, std::string_view key, std::uint64_t max) {
  const auto value = f.Unsigned(key, max);
  if (!value)
    return std::nullopt;
  return static_cast<T>(*value);
}

std::string Hex(std::uint64_t value) {
  // "0x", eight digits and the ending NUL take 11 of the 16 bytes. The cast drops bits above the
  // low 32, so this suits 32-bit values only.
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}

// Takes the node itself, so it serves a single key as well as the items of an array, and the error
// gives the line of the item at fault. A node that is no string fails like a malformed GUID.
formats::Guid ReadGuid(TomlFields& f, std::string_view key, const toml::node& node) {
  const auto* text = node.as_string();
  const auto guid = text != nullptr ? formats::Guid::Parse(text->get()) : std::nullopt;
  if (!guid) {
    throw DescriptionError(LinePrefix(node) + f.Name(key) +
                           " must hold GUIDs in registry form (\"{8F132913-6907-4192-A227-"
                           "6CBCD7A50E6C}\")");
  }
  return *guid;
}

void ReadSsdts(TomlFields& fields, AcpiDesc& a) {
  const auto tables = fields.TableArray("ssdt");
  for (std::size_t i = 0; i < tables.size(); ++i) {
    TomlFields f(*tables[i], fields.Name("ssdt") + "[" + std::to_string(i) + "]");
    SsdtDesc s;
    s.oemTableId = Text(f, "oem_table_id", 8).value_or("");
    if (auto creator = Text(f, "creator_id", 4)) {
      // Text has already refused longer ones, so this catches short ones. Left out, the id stays
      // empty.
      if (creator->size() != 4)
        f.Fail("creator_id", "must be 4 characters");
      s.creatorId = *creator;
    }
    s.creatorRevision = Number<std::uint32_t>(f, "creator_revision", kMaxU32).value_or(1);
    s.inRsdt = f.Bool("in_rsdt").value_or(true);
    if (auto file = f.String("file")) {
      if (file->empty())
        f.Fail("file", "must name a file");
      s.file = *file;
    }
    f.CheckNoOthers();
    a.ssdts.push_back(std::move(s));
  }
}

void ReadSleepStates(TomlFields& fields, AcpiDesc& a) {
  const toml::table* table = fields.Table("sleep_states");
  if (table == nullptr)
    return;
  TomlFields f(*table, fields.Name("sleep_states"));
  // Asks for S0 to S5 by name; a key such as S6 is never asked for and so fails in CheckNoOthers.
  for (unsigned state = 0; state <= 5; ++state) {
    const std::string key = std::string("S").append(std::to_string(state));
    const toml::array* values = f.Array(key);
    if (values == nullptr)
      continue;
    auto bytes = ByteValues(*values, f.Name(key));
    if (bytes.empty() || bytes.size() > 7)
      f.Fail(key, "must hold 1 to 7 package elements");
    a.sleepStates[state] = std::move(bytes);
  }
  f.CheckNoOthers();
}

}  // namespace

void ReadIdentity(TomlFields& f, BoardDescription& d) {
  IdentityDesc id;
  if (const auto address = f.Unsigned("address", kMaxU32)) {
    if (*address < formats::kFirmwareAreaBase || *address > formats::kFirmwareAreaBase +
                                                                formats::kFirmwareAreaSize -
                                                                formats::IdentityRecord::kSize)
      f.Fail("address", "must place the 64-byte record inside the firmware area 0xE0000-0xFFFFF");
    id.address = static_cast<std::uint32_t>(*address);
  }
  if (auto source = f.String("source")) {
    if (source->empty())
      f.Fail("source", "must name a file");
    id.source = *source;
  }
  const auto model = Text(f, "model", formats::IdentityRecord::kModelNameSize);
  const auto phase = Character(f, "phase", false);
  const auto major = Number<std::uint8_t>(f, "major", kMaxU8);
  const auto minor = Number<std::uint8_t>(f, "minor", kMaxU8);
  const auto revision = Character(f, "revision", true);
  const auto year = Number<std::uint16_t>(f, "year", kMaxU16);
  const auto month = Number<std::uint8_t>(f, "month", kMaxU8);
  const auto day = Number<std::uint8_t>(f, "day", kMaxU8);
  const auto tag = Text(f, "tag", 5);
  if (id.source) {
    const std::pair<const char*, bool> fields[] = {
        {"model", model.has_value()},       {"phase", phase.has_value()},
        {"major", major.has_value()},       {"minor", minor.has_value()},
        {"revision", revision.has_value()}, {"year", year.has_value()},
        {"month", month.has_value()},       {"day", day.has_value()},
        {"tag", tag.has_value()},
    };
    for (const auto& [key, given] : fields) {
      if (given)
        f.Fail(key, "cannot be given beside identity.source, whose text holds the fields");
    }
  } else if (!model) {
    f.Fail("model", "is missing (give the record's fields, or identity.source)");
  }
  id.model = model.value_or("");
  id.phase = phase.value_or(id.phase);
  id.major = major.value_or(id.major);
  id.minor = minor.value_or(id.minor);
  id.revision = revision.value_or(id.revision);
  id.year = year.value_or(id.year);
  id.month = month.value_or(id.month);
  id.day = day.value_or(id.day);
  id.tag = tag.value_or("");
  id.minMajor = Number<std::uint8_t>(f, "min_major", kMaxU8).value_or(0);
  id.minMinor = Number<std::uint8_t>(f, "min_minor", kMaxU8).value_or(0);
  if (const auto checksum = f.String("checksum")) {
    if (*checksum != "valid" && *checksum != "broken")
      f.Fail("checksum", "must be \"valid\" or \"broken\"");
    id.brokenChecksum = *checksum == "broken";
  }
  f.CheckNoOthers();
  d.firmware.identity = std::move(id);
}

void ReadAcpi(TomlFields& f, BoardDescription& d) {
  AcpiDesc a;
  a.generate = f.Bool("generate").value_or(true);
  a.smiCommandPort = Number<std::uint16_t>(f, "smi_command_port", kMaxU16).value_or(0xB2);
  const auto revision = f.Unsigned("rsdp_revision", kMaxU8);
  if (revision && *revision != 0 && *revision != 2)
    f.Fail("rsdp_revision", "must be 0 (ACPI 1.0) or 2 (ACPI 2.0 and later)");
  a.rsdpRevision = static_cast<std::uint8_t>(revision.value_or(0));
  const auto rsdp = f.Unsigned("rsdp_address", kMaxU32);
  if (rsdp) {
    if (*rsdp % 16 != 0 || *rsdp < formats::kFirmwareAreaBase ||
        *rsdp + formats::AcpiRsdp::SizeFor(a.rsdpRevision) >
            formats::kFirmwareAreaBase + formats::kFirmwareAreaSize)
      f.Fail("rsdp_address",
             "must be a multiple of 16 that places the RSDP inside 0xE0000-0xFFFFF");
    a.rsdpAddress = static_cast<std::uint32_t>(*rsdp);
  }
  if (const auto efi = f.Unsigned("efi_rsdp_address", kMaxU32)) {
    if (*efi + formats::AcpiRsdp::kExtendedSize > std::uint64_t{kMaxU32} + 1)
      f.Fail("efi_rsdp_address", "must leave room for a 36-byte RSDP below 4 GiB");
    a.efiRsdpAddress = static_cast<std::uint32_t>(*efi);
  }
  const auto tables = f.Unsigned("tables_address", kMaxU32);
  if (tables) {
    if (*tables % 16 != 0)
      f.Fail("tables_address", "must be a multiple of 16");
    a.tablesAddress = static_cast<std::uint32_t>(*tables);
  }
  ReadSleepStates(f, a);
  ReadSsdts(f, a);
  if (const toml::array* broken = f.Array("broken_checksums")) {
    for (const toml::node& item : *broken) {
      const auto* text = item.as_string();
      const std::string_view known[] = {"RSDP", "RSDT", "XSDT", "FACP", "DSDT", "SSDT"};
      if (text == nullptr ||
          std::find(std::begin(known), std::end(known), text->get()) == std::end(known)) {
        throw DescriptionError(LinePrefix(item) + f.Name("broken_checksums") +
                               " must list signatures out of \"RSDP\", \"RSDT\", \"XSDT\", "
                               "\"FACP\", \"DSDT\" and \"SSDT\"");
      }
      a.brokenChecksums.push_back(text->get());
    }
  }
  if (!a.generate && (revision || rsdp || tables || !a.sleepStates.empty() || !a.ssdts.empty() ||
                      !a.brokenChecksums.empty())) {
    f.Fail("generate",
           "is false: the memory images carry the tables, and only acpi.smi_command_port (the "
           "port of the SMI handler) applies");
  }
  f.CheckNoOthers();
  d.firmware.acpi = std::move(a);
}

void ReadSmm(TomlFields& f, BoardDescription& d) {
  // Stored without a default, so that a key left out stays apart from false.
  d.firmware.smm.handler = f.Bool("handler");
  f.CheckNoOthers();
}

void ReadVariables(TomlFields& fields, BoardDescription& d) {
  VariablesDesc& v = d.firmware.variables;
  v.capacity = Number<std::uint32_t>(fields, "capacity", kMaxCapacity).value_or(v.capacity);
  v.writeProtected = fields.Bool("write_protected").value_or(false);
  const auto entries = fields.TableArray("entry");
  std::uint64_t used = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    TomlFields f(*entries[i], fields.Name("entry") + "[" + std::to_string(i) + "]");
    VariableDesc e;
    const auto name = Text(f, "name", kMaxVariableName);
    if (!name || name->empty())
      f.Fail("name", "must be a name of 1 to " + std::to_string(kMaxVariableName) +
                         " printable ASCII characters");
    e.name = *name;
    const toml::node* guid = f.Node("guid");
    if (guid == nullptr)
      f.Fail("guid", "is missing");
    e.guid = ReadGuid(f, "guid", *guid);
    e.attributes = Number<std::uint32_t>(f, "attributes", kMaxU32).value_or(e.attributes);
    if (const std::string problem = formats::VariableAttributesProblem(e.attributes);
        !problem.empty())
      f.Fail("attributes", Hex(e.attributes) + " " + problem);
    const auto hex = f.String("hex");
    // Pairs of digits, white space anywhere between them.
    auto bytes = hex ? base::ParseHexBytes(*hex, " \t\n\r") : std::nullopt;
    if (bytes)
      e.data = std::move(*bytes);
    if (!bytes || e.data.empty())
      f.Fail("hex", "must hold the data: pairs of hexadecimal digits, one byte at least");
    for (const VariableDesc& other : v.entries) {
      if (other.name == e.name && other.guid == e.guid)
        f.Fail("name", "repeats an earlier entry with the same GUID");
    }
    used += 2 * (e.name.size() + 1) + e.data.size();
    f.CheckNoOthers();
    v.entries.push_back(std::move(e));
  }
  if (used > v.capacity)
    fields.Fail("capacity", std::to_string(v.capacity) + " is less than the " +
                                std::to_string(used) + " bytes the entries take");
  fields.CheckNoOthers();
}

void ReadFlash(TomlFields& f, BoardDescription& d) {
  if (const toml::array* guids = f.Array("capsule_guids")) {
    for (const toml::node& item : *guids)
      d.firmware.flash.capsuleGuids.push_back(ReadGuid(f, "capsule_guids", item));
  }
  d.firmware.flash.trustedCertificate = f.String("trusted_certificate");
  f.CheckNoOthers();
}

void CheckFirmwareDescription(const BoardDescription& d) {
  const auto& identity = d.firmware.identity;
  const auto& acpi = d.firmware.acpi;
  if (!identity || !acpi || !acpi->generate)
    return;
  const std::uint64_t rsdpEnd =
      std::uint64_t{acpi->rsdpAddress} + formats::AcpiRsdp::SizeFor(acpi->rsdpRevision);
  if (acpi->rsdpAddress < identity->address + formats::IdentityRecord::kSize &&
      identity->address < rsdpEnd) {
    throw DescriptionError("acpi.rsdp_address " + Hex(acpi->rsdpAddress) +
                           " overlaps the identity record at " + Hex(identity->address));
  }
}

}  // namespace trevlo::board::description
