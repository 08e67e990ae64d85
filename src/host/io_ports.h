#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "host/access_log.h"
#include "host/system.h"
#include "platform/ports.h"

namespace trevlo::host {

// x86 I/O ports from user space, with the least privilege that works. A port is opened the
// first time it is used (or before the run, for the ranges a command names) with ioperm for
// just the ports of that access: the kernel's per-process port bitmap covers all 65,536
// ports. Only where the kernel refuses ioperm (an old kernel whose bitmap ends at 0x400, or
// one built without it) is iopl(3) asked for, which opens every port at once. A port the
// kernel refuses both ways reads as all ones and takes no writes; the refusal goes to the
// access log, and each grant to its trace.
class IoPorts final : public platform::Ports {
 public:
  IoPorts(System& system, AccessLog& log) : system_(system), log_(log) {}

  // Opens the given {first, count} ranges now; fails with why the kernel refused (and its
  // errno in `refusedErrno`, for wording a refusal to root).
  base::Status Open(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& ranges,
                    int* refusedErrno = nullptr);

  std::uint8_t In8(std::uint16_t port) override;
  std::uint16_t In16(std::uint16_t port) override;
  std::uint32_t In32(std::uint16_t port) override;
  void Out8(std::uint16_t port, std::uint8_t value) override;
  void Out16(std::uint16_t port, std::uint16_t value) override;
  void Out32(std::uint16_t port, std::uint32_t value) override;

  // Opens the ports of one access of `size` bytes at `port`; false when refused.
  bool Ensure(std::uint16_t port, unsigned size);

 private:
  static constexpr std::uint32_t kPortCount = 0x10000;

  std::uint32_t In(std::uint16_t port, unsigned size);
  void Out(std::uint16_t port, unsigned size, std::uint32_t value);
  // 0, or why the kernel refused: "ioperm: ..., iopl: ..." after `error`'s errno.
  int Grant(std::uint32_t first, std::uint32_t count, std::string* refusal = nullptr);

  System& system_;
  AccessLog& log_;
  std::bitset<kPortCount> granted_;
  bool all_ = false;
  std::bitset<kPortCount> refused_;
};

}  // namespace trevlo::host
