#include "host/io_ports.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace trevlo::host {

namespace {

std::string PortText(std::uint32_t port) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(port));
  return text;
}

std::string Range(std::uint32_t first, std::uint32_t count) {
  // The last port is first + count - 1: 0xCF8 with a count of 4 gives 0x0CF8-0x0CFB. A count of 0
  // would give a backward range, so Open skips those.
  return count == 1 ? PortText(first) : PortText(first) + "-" + PortText(first + count - 1);
}

}  // namespace

// Returns 0 or a negative errno, and fills `refusal` only when ioperm and iopl have both failed.
int IoPorts::Grant(std::uint32_t first, std::uint32_t count, std::string* refusal) {
  if (all_)
    return 0;
  // The sum is 32 bits wide, so it does not wrap at 65,536: port 0xFFFE with 4 bytes gives
  // 0x10002, which is out of range. Such a request skips ioperm, keeps -EINVAL as its reason and
  // goes on to iopl.
  const bool inRange = first + count <= kPortCount;
  int portsResult = -EINVAL;
  if (inRange) {
    bool open = true;
    for (std::uint32_t port = first; port < first + count; ++port)
      open = open && granted_[port];
    if (open)
      return 0;
    portsResult = system_.GrantPorts(static_cast<std::uint16_t>(first), count);
    if (portsResult == 0) {
      for (std::uint32_t port = first; port < first + count; ++port)
        granted_[port] = true;
      log_.Trace("  ioperm: port" + std::string(count == 1 ? " " : "s ") + Range(first, count));
      return 0;
    }
  }
  // Only where ioperm is refused: iopl(3) opens all of them.
  const std::string why = "ioperm: " + std::generic_category().message(-portsResult);
  const int allResult = system_.GrantAllPorts();
  if (allResult == 0) {
    all_ = true;
    log_.Trace("  iopl(3): every port (the kernel refused " + Range(first, count) + " to " + why +
               ")");
    return 0;
  }
  if (refusal != nullptr)
    *refusal = why + "; iopl: " + std::generic_category().message(-allResult);
  return allResult;
}

base::Status IoPorts::Open(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& ranges,
                           int* refusedErrno) {
  for (const auto& [first, count] : ranges) {
    if (count == 0)
      continue;
    std::string refusal;
    const int result = Grant(first, count, &refusal);
    if (refusedErrno != nullptr)
      *refusedErrno = -result;
    if (result != 0) {
      return base::Status::Failure("the kernel refused I/O ports " + Range(first, count) + " (" +
                                   refusal + ")");
    }
  }
  return {};
}

bool IoPorts::Ensure(std::uint16_t port, unsigned size) {
  std::string refusal;
  if (Grant(port, size, &refusal) == 0)
    return true;
  // One message for a starting port, however often it is polled; the kernel is still asked again
  // on a later access.
  if (!refused_[port]) {
    refused_[port] = true;
    log_.Problem("the kernel refused I/O port " + PortText(port) + " (" + refusal +
                 "); reads there give all ones and writes are dropped");
  }
  return false;
}

std::uint32_t IoPorts::In(std::uint16_t port, unsigned size) {
  if (!Ensure(port, size))
    return 0xFFFFFFFFu;
  return system_.PortIn(port, size);
}

void IoPorts::Out(std::uint16_t port, unsigned size, std::uint32_t value) {
  if (Ensure(port, size))
    system_.PortOut(port, size, value);
}

std::uint8_t IoPorts::In8(std::uint16_t port) {
  return static_cast<std::uint8_t>(In(port, 1));
}
std::uint16_t IoPorts::In16(std::uint16_t port) {
  return static_cast<std::uint16_t>(In(port, 2));
}
std::uint32_t IoPorts::In32(std::uint16_t port) {
  return In(port, 4);
}
void IoPorts::Out8(std::uint16_t port, std::uint8_t value) {
  Out(port, 1, value);
}
void IoPorts::Out16(std::uint16_t port, std::uint16_t value) {
  Out(port, 2, value);
}
void IoPorts::Out32(std::uint16_t port, std::uint32_t value) {
  Out(port, 4, value);
}

}  // namespace trevlo::host
