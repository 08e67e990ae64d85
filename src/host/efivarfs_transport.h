#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/access_log.h"
#include "host/system.h"
#include "platform/variable_transport.h"

namespace trevlo::host {

// UEFI variables through the kernel's efivarfs, for UEFI boards whose firmware answers no
// SMI: each variable is the file "<Name>-<guid>" in the mount, its content the 4-byte
// attributes (little-endian) followed by the data.
//
// A write puts attributes and data in one write() call, which the kernel passes to the
// firmware's SetVariable as one request. The kernel marks the variables it knows the
// firmware needs as immutable, and every file it creates for a new variable; such a file
// gets the flag cleared for the write and set again after. A new variable's file is created
// first and, when the firmware refuses the data (a full store), has its flag cleared and is
// removed again, so a failed write leaves no empty entry; an existing variable is never
// removed because a write to it failed.
class EfivarfsTransport final : public platform::VariableTransport {
 public:
  EfivarfsTransport(System& system, AccessLog& log, std::string directory)
      : system_(system), log_(log), directory_(std::move(directory)) {}

  Status Get(std::string_view name, const std::array<std::uint8_t, 16>& guid,
             std::uint32_t& attributes, std::span<std::uint8_t> data, std::uint32_t& size) override;
  Status Set(std::string_view name, const std::array<std::uint8_t, 16>& guid,
             std::uint32_t attributes, std::span<const std::uint8_t> data) override;

  // The file name of a variable: the name (8-bit text, each byte one character, written in
  // UTF-8 as the kernel names its files), "-" and the GUID in lower-case text; nullopt for
  // an empty name or one holding "/" or a NUL.
  static std::optional<std::string> FileName(std::string_view name,
                                             const std::array<std::uint8_t, 16>& guid);

  // The kernel's flag requests (linux/fs.h) and its immutable flag.
  static constexpr unsigned long kGetFlags = 0x80086601ul;
  static constexpr unsigned long kSetFlags = 0x40086602ul;
  static constexpr int kImmutable = 0x10;
  // Largest variable read back whole.
  static constexpr std::size_t kMaxVariable = 1 << 20;

 private:
  // Clears the immutable flag of an existing file; true when it was set (and is now clear).
  bool ClearImmutable(const std::string& path);
  void SetImmutable(const std::string& path);
  Status Failed(const std::string& what, const std::string& file, int error);

  System& system_;
  AccessLog& log_;
  std::string directory_;
};

}  // namespace trevlo::host
