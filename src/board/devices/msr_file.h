#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "board/description/board_description.h"

namespace trevlo::board::devices {

// The processor's model-specific registers that the board implements. An access to any
// other register faults (#GP), and so does a write to a read-only one.
class MsrFile {
 public:
  explicit MsrFile(const std::vector<description::MsrDesc>& msrs);

  bool Read(std::uint32_t number, std::uint64_t& value) const;
  bool Write(std::uint32_t number, std::uint64_t value);

  // The stored value of a register, for devices wired to its bits; it stays valid as long
  // as the file does. nullptr when the board has no such register.
  const std::uint64_t* Watch(std::uint32_t number) const;

  struct Entry {
    std::uint64_t value;
    bool writable;
  };
  const std::map<std::uint32_t, Entry>& entries() const { return entries_; }

 private:
  std::map<std::uint32_t, Entry> entries_;
};

}  // namespace trevlo::board::devices
