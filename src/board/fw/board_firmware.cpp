#include "board/fw/board_firmware.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "base/atomic_file.h"
#include "base/bounded_file.h"
#include "board/board_fault.h"
#include "board/fw/identity_placement.h"
#include "board/fw/image_state_file.h"
#include "board/fw/variable_store_file.h"
#include "formats/capsule_header.h"
#include "formats/identity_model_name.h"
#include "formats/identity_record_search.h"
#include "formats/little_endian.h"

namespace trevlo::board::fw {
namespace {

// `format` must hold exactly one conversion for an unsigned long long; despite the name it also
// serves decimals, as in "%02llu".
std::string Hex(const char* format, unsigned long long value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

BoardFirmware::BoardFirmware(devices::Machine& machine,
                             const description::FirmwareDescription& description,
                             description::FirmwareFiles files,
                             std::optional<std::filesystem::path> stateDir, bool mayWrite)
    : machine_(machine),
      description_(description),
      files_(std::move(files)),
      stateDir_(std::move(stateDir)),
      stateFlush_(stateDir_ ? std::optional<base::FolderFlush>(std::in_place, *stateDir_)
                            : std::nullopt),
      store_(description.variables.capacity, description.variables.writeProtected) {
  std::optional<ImageState> saved;
  if (stateDir_) {
    saved = ReadImageState(*stateDir_, kMaxImageSize, devices::FirmwareArea::kSize);
    flashState_ = ReadFlashState(*stateDir_);
    // The earlier file is read once and moved into the record, by a command that may write.
    std::string error;
    if (flashState_.legacy && mayWrite &&
        WriteFlashState(*stateDir_, flashState_.state, true, error, stateFlush()))
      flashState_.legacy = false;
  }
  flashed_ = saved.has_value();
  if (flashed_) {
    imageSize_ = saved->size;
    mapped_ = std::move(saved->mapped);
  } else {
    const auto area = machine_.firmwareArea.bytes();
    mapped_.assign(area.begin(), area.end());
    imageSize_ = mapped_.size();
    if (const auto& identity = description_.identity) {
      const auto record = BuildIdentityRecord(*identity, files_.identitySource).Encode();
      std::copy(record.begin(), record.end(),
                mapped_.begin() + (identity->address - devices::FirmwareArea::kBase));
    }
  }
  InitVariables();
  Start();

  const std::uint16_t port = description_.acpi ? description_.acpi->smiCommandPort : 0xB2;
  if (description_.smm.handler.value_or(description_.acpi.has_value()) && port != 0) {
    if (machine_.io.Claimed(port))
      throw BoardFault("the SMI command port " + Hex("0x%04llX", port) +
                       " is a port of another device");
    handler_ = std::make_unique<SmmHandler>(machine_.smi, machine_.memory, store_);
    machine_.io.Attach(port, 1, *handler_);
    handlerPort_ = port;
  }
}

BoardFirmware::~BoardFirmware() {
  // Taken off the bus before the member is destroyed, so the port cannot lead to a destroyed
  // handler.
  if (handler_)
    machine_.io.Detach(handlerPort_, 1);
}

void BoardFirmware::InitVariables() {
  std::vector<StoredVariable> variables;
  std::optional<std::vector<StoredVariable>> saved;
  if (stateDir_) {
    std::string error;
    saved = ReadVariableState(*stateDir_, store_.capacity(), error);
    if (!saved && !error.empty())
      throw BoardFault(error);
  }
  if (saved)
    variables = std::move(*saved);
  for (const description::VariableDesc& v : description_.variables.entries) {
    const bool nonVolatile = (v.attributes & kVariableNonVolatile) != 0;
    const std::u16string name = WidenName(v.name);
    const bool present = std::any_of(variables.begin(), variables.end(), [&](const auto& s) {
      return s.guid == v.guid && s.name == name;
    });
    // A board that has run keeps its non-volatile variables in its store; volatile ones the
    // firmware makes at every start.
    if ((!nonVolatile || !saved) && !present)
      variables.push_back({name, v.guid, v.attributes, v.data});
  }
  store_.Load(std::move(variables));
  if (stateDir_) {
    // The variables' rename is made durable by the next commit into the folder (the image's
    // when the request is acted on), else by the flush before the command ends (PayStateFlush).
    store_.SetPersist([this](const VariableStore& store, std::string& error) {
      return WriteVariableState(*stateDir_, store, error, *stateFlush_);
    });
  }
}

void BoardFirmware::Start() {
  // An image smaller than the area leaves the rest of it reading as erased flash, so that
  // nothing of an earlier image stays behind.
  const auto mapped = static_cast<std::uint32_t>(mapped_.size());
  machine_.firmwareArea.Load(
      devices::FirmwareArea::kBase,
      std::vector<std::uint8_t>(devices::FirmwareArea::kSize - mapped, 0xFF));
  machine_.firmwareArea.Load(devices::FirmwareArea::kBase + devices::FirmwareArea::kSize - mapped,
                             mapped_);
  acpi_.reset();
  if (description_.acpi && description_.acpi->generate) {
    std::vector<ReservedRange> reserved;
    if (const auto& identity = description_.identity)
      reserved.push_back({identity->address, formats::IdentityRecord::kSize,
                          "the identity record at " + Hex("0x%08llX", identity->address)});
    acpi_ = BuildAcpiTables(*description_.acpi, files_.ssdtBodies, reserved, machine_.memory);
  }
  running_.reset();
  // The running record is looked for where and as the system looks for it: from the firmware
  // area's start to just above 1 MiB, so a record may reach into the RAM behind the area.
  // The part in RAM is copied at once, the rest (a board with just over 1 MiB) read byte by byte.
  std::vector<std::uint8_t> searched(formats::kIdentitySearchSpan);
  devices::MemoryMap& memory = machine_.memory;
  const auto inRam = static_cast<std::uint32_t>(std::min<std::uint64_t>(
      searched.size(),
      memory.ramSize() - std::min(memory.ramSize(), formats::kIdentitySearchStart)));
  std::copy_n(memory.ram().Bytes(formats::kIdentitySearchStart, inRam), inRam, searched.begin());
  for (std::uint32_t i = inRam; i < searched.size(); ++i)
    searched[i] = static_cast<std::uint8_t>(memory.Read(formats::kIdentitySearchStart + i, 8));
  if (const auto match = formats::LocateIdentityRecord(searched))
    running_ = RunningRecord{match->address, match->record};
}

// Null with an empty error means that there is no state directory and nothing to write; Flash then
// accepts a missing writer.
std::unique_ptr<ImageStateWriter> BoardFirmware::NewImageWriter(std::string& error) const {
  error.clear();
  return stateDir_ ? ImageStateWriter::Create(*stateDir_, error) : nullptr;
}

bool BoardFirmware::Flash(std::uint64_t size, std::vector<std::uint8_t> mapped,
                          std::unique_ptr<ImageStateWriter> written, std::string& error) {
  if (size == 0 || size > kMaxImageSize ||
      mapped.size() != std::min<std::uint64_t>(size, devices::FirmwareArea::kSize)) {
    error = "an image of " + std::to_string(size) +
            " bytes does not fit the board's flash part (1 byte to 64 MiB)";
    return false;
  }
  if (stateDir_) {
    if (written == nullptr) {
      error = "the image was not written";
      return false;
    }
    // Its commit makes the renames before it durable first (the request, the flash state); the
    // next commit (the request's deletion) makes the image's durable before its own rename.
    if (!written->Commit(error, *stateFlush_))
      return false;
  }
  imageSize_ = size;
  mapped_ = std::move(mapped);
  flashed_ = true;
  Start();
  return true;
}

bool BoardFirmware::PayStateFlush(std::string& error) {
  if (!stateFlush_ || stateFlush_->Pay(error))
    return true;
  error = "the board's state files are replaced, but not yet safe on disk: " + error;
  return false;
}

RollbackFloor BoardFirmware::rollbackFloor() const {
  RollbackFloor rollback;
  switch (flashState_.kind) {
    case StoredFlashState::Kind::kUnreadable:
      rollback.unknown = flashState_.problem;
      break;
    case StoredFlashState::Kind::kAbsent:
      // A board that trusts certificates flashes only signed images and keeps the state
      // before the image: an image without the state means the state was lost.
      if (flashed_ && stateDir_)
        rollback.unknown = (*stateDir_ / kFlashStateFile).string() +
                           " is missing, and the board has flashed an image";
      break;
    case StoredFlashState::Kind::kRead:
      if (flashState_.state.signedImageFlashed) {
        rollback.lastCount = flashState_.state.lastMonotonicCount;
        if (!flashState_.legacy)
          rollback.lastImage = flashState_.state.lastImageSha256;
      }
      break;
  }
  if (running_)
    rollback.minimumVersion = {running_->record.MinMajorVersion, running_->record.MinMinorVersion};
  return rollback;
}

bool BoardFirmware::KeepFlashState(std::uint64_t count,
                                   const std::array<std::uint8_t, 32>& imageSha256,
                                   std::string& error) {
  StoredFlashState kept;
  kept.kind = StoredFlashState::Kind::kRead;
  kept.state.signedImageFlashed = true;
  kept.state.lastMonotonicCount = count;
  kept.state.lastImageSha256 = imageSha256;
  // Durable before the image is renamed: the image's commit pays the folder's flush it owes.
  if (stateDir_ &&
      !WriteFlashState(*stateDir_, kept.state, flashState_.legacy, error, stateFlush()))
    return false;
  flashState_ = kept;
  return true;
}

bool BoardFirmware::AcceptsCapsule(const formats::Guid& guid) const {
  const auto& extra = description_.flash.capsuleGuids;
  return guid == formats::CapsuleHeader::kTrevloPackageGuid ||
         std::find(extra.begin(), extra.end(), guid) != extra.end();
}

void BoardFirmware::AppendFacts(std::vector<BoardFact>& facts) const {
  using Json = nlohmann::ordered_json;
  facts.push_back({"firmware image",
                   std::to_string(imageSize_) + " bytes, " +
                       (flashed_ ? std::string("flashed (") + kImageStateFile + ")"
                                 : std::string("from the board file")),
                   {{"size", imageSize_}, {"flashed", flashed_}}});
  if (const package::CertificateSet* trusted = trustedCertificates()) {
    facts.push_back({"trusted certificate", trusted->Subjects(), trusted->Subjects()});
    const RollbackFloor rollback = rollbackFloor();
    if (rollback.unknown)
      facts.push_back({"monotonic count", "unknown: " + *rollback.unknown, nullptr});
    else
      facts.push_back({"monotonic count", std::to_string(rollback.lastCount), rollback.lastCount});
  }
  if (running_) {
    const formats::IdentityRecord& r = running_->record;
    const std::string minimum =
        std::to_string(r.MinMajorVersion) + "." + Hex("%02llu", r.MinMinorVersion);
    facts.push_back({"identity record", Hex("0x%08llX", running_->address), running_->address});
    const std::string model(formats::ModelNameOf(r).View());
    facts.push_back({"model", model, model});
    facts.push_back({"version", r.VersionText(), r.VersionText()});
    facts.push_back({"date", r.DateText(), r.DateText()});
    facts.push_back({"minimum version", minimum, minimum});
  } else {
    facts.push_back(
        {"identity record", "none (no \"$CN1368$\" record with a valid checksum)", nullptr});
  }
  if (acpi_) {
    const description::AcpiDesc& a = *description_.acpi;
    facts.push_back({"acpi",
                     "RSDP " + Hex("0x%08llX", acpi_->rsdp) + " revision " +
                         std::to_string(a.rsdpRevision) + ", tables " +
                         Hex("0x%08llX", acpi_->rsdt) + "-" +
                         Hex("0x%08llX", acpi_->tablesEnd - 1ull) + ", SMI_CMD " +
                         Hex("0x%02llX", a.smiCommandPort),
                     {{"from_memory_images", false},
                      {"rsdp", acpi_->rsdp},
                      {"revision", a.rsdpRevision},
                      {"tables", {{"first", acpi_->rsdt}, {"last", acpi_->tablesEnd - 1ull}}},
                      {"smi_command_port", a.smiCommandPort}}});
  } else if (description_.acpi) {
    facts.push_back({"acpi",
                     "from the memory images",
                     {{"from_memory_images", true},
                      {"rsdp", nullptr},
                      {"revision", nullptr},
                      {"tables", nullptr},
                      {"smi_command_port", nullptr}}});
  } else {
    facts.push_back({"acpi", "none", nullptr});
  }
  facts.push_back({"smm handler", handler_ ? Hex("port 0x%02llX", handlerPort_) : "none",
                   handler_ ? Json{{"port", handlerPort_}} : Json(nullptr)});
  std::string store = std::to_string(store_.variables().size()) + " variable(s), " +
                      std::to_string(store_.usedBytes()) + " of " +
                      std::to_string(store_.capacity()) + " bytes";
  if (store_.writeProtected())
    store += ", write-protected";
  facts.push_back({"variables",
                   store,
                   {{"count", store_.variables().size()},
                    {"used", store_.usedBytes()},
                    {"capacity", store_.capacity()},
                    {"write_protected", store_.writeProtected()}}});
}

}  // namespace trevlo::board::fw
