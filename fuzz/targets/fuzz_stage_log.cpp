// The stage log on an arbitrary stored buffer: Validate, LogSize and the finds, every
// operation that edits the log (in an order the input chooses), the memory dump and
// WriteReport and the HTML page (WriteHtmlReport), through an in-memory DOS.
//
// Input: a count K, then K operations of three bytes (kind, a, b), then the stored buffer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "check.h"
#include "memory_dos.h"
#include "toolkit/stagelog/stage_log.h"

namespace {

using namespace trevlo;
using fuzz::Check;
using toolkit::stagelog::StageLog;

constexpr std::size_t kOperationSize = 3;

// What a log that holds together answers: its size is what its walk covers, within the
// buffer and the maximum, and the finds lie inside it.
void CheckConsistent(const StageLog& log, const std::vector<std::uint8_t>& buffer) {
  if (buffer.empty()) {
    Check(log.LogSize() == StageLog::kNoBuffer);
    return;
  }
  const std::string problem = log.Validate();
  const std::int16_t size = log.LogSize();
  if (!problem.empty()) {
    Check(size == StageLog::kInvalidBuffer);
    Check(log.FindPassing(1) == StageLog::kNoRecord);
    return;
  }
  Check(size > 0 && static_cast<std::size_t>(size) <= buffer.size() && size <= log.MaxSize());
  for (int i = 0; i <= StageLog::kMaxPassings + 1; ++i) {
    for (const std::size_t at : {log.FindPassing(i), log.FindStage(i, 1), log.FindPatch(i, 1, 1),
                                 log.FindEvent(i, 1, 1, 1), log.FindEvent(i, 8, 8, 4)})
      Check(at == StageLog::kNoRecord || at < static_cast<std::size_t>(size));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::size_t available = (size - 1) / kOperationSize;
  const std::size_t count = std::min<std::size_t>(data[0], available);
  const std::span<const std::uint8_t> operations(data + 1, count * kOperationSize);
  const std::span<const std::uint8_t> stored = std::span(data, size).subspan(1 + operations.size());

  std::vector<std::uint8_t> buffer(stored.begin(), stored.end());
  fuzz::FixedClock clock;
  clock.now = 1700000000;
  StageLog log(buffer, clock);
  fuzz::MemoryDos dos;
  CheckConsistent(log, buffer);

  for (std::size_t k = 0; k < operations.size(); k += kOperationSize) {
    const std::uint8_t kind = operations[k];
    const std::uint8_t a = operations[k + 1];
    const int b = static_cast<std::int8_t>(operations[k + 2]);
    const std::vector<std::uint8_t> before = buffer;
    const bool heldTogether = !buffer.empty() && log.Validate().empty();
    int result = StageLog::kOk;
    switch (kind % 10) {
      case 0:
        result = log.EnterPassing(a, b);
        break;
      case 1:
        result = log.ExitPassing();
        break;
      case 2:
        result = log.EnterStage(b);
        break;
      case 3:
        result = log.ExitStage(a & 1, b);
        break;
      case 4:
        result = log.EnterPatch(b);
        break;
      case 5:
        result = log.AddEvent(a | (b << 8), b);
        break;
      case 6:
        result = (a & 1) != 0 ? log.InitLog() : (log.ReleaseLog(), StageLog::kOk);
        break;
      case 7: {
        fuzz::MemoryFile dump(std::vector<std::uint8_t>{});
        result = log.WriteMemoryDump((a & 1) != 0 ? &dump : nullptr);
        Check(buffer == before);
        break;
      }
      case 8:
        // The clock, for the times the operations record and the report shows.
        clock.now = static_cast<std::int64_t>(static_cast<std::int16_t>(a | (b << 8))) * 999983;
        break;
      default:
        result = log.WriteReport(dos, (a & 1) != 0 ? "VARNHOLT.LOG" : "");
        Check(buffer == before);
        break;
    }
    // A log that held together still does; a refused operation changed nothing (the verdict
    // "failed" of ExitPassing is written into the log, as "passed" is).
    if (heldTogether && kind % 10 != 6)
      Check(log.Validate().empty());
    if (result < 0 && !(kind % 10 == 1 && result == StageLog::kPassingFailed))
      Check(buffer == before);
    CheckConsistent(log, buffer);
  }

  log.WriteReport(dos, "VARNHOLT.LOG");
  // The report's HTML page, as varnholt --html and stagelog report --html write it.
  log.WriteHtmlReport(dos, "VARNHOLT.HTM", {"MODEL", "L1.00", "2024/01/01", {}});
  return 0;
}
