// The identity record search and PlatformIdentity on arbitrary legacy-area bytes: the search
// from 0xE0000 for a "$CN1368$" occurrence that sums to 0, the texts made from the record
// found, and the record's printed dump.
//
// Input: memory runs (fuzz_board.h); runs at 0xE0000-0xFFFFF fill the firmware area.
#include <cstddef>
#include <cstdint>
#include <span>
#include <sstream>

#include "check.h"
#include "firmware/platform_identity.h"
#include "firmware/record_dump.h"
#include "fuzz_board.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace trevlo;
  using fuzz::Check;
  static fuzz::FuzzBoard board;
  board.Place(fuzz::DecodeMemoryRuns(std::span(data, size)));

  {
    firmware::PlatformIdentity identity(board.hardware());
    Check(identity.boardMatches);
    if (identity.recordFound) {
      const auto bytes = identity.record.Encode();
      Check(identity.record.HasSignature());
      Check(firmware::PlatformIdentity::RecordChecksumOk(bytes));
      Check(identity.modelName.TextLength() <= identity.rawModelName.TextLength());
      Check(identity.rawModelName.TextLength() <=
            static_cast<std::int16_t>(formats::IdentityRecord::kModelNameSize));
      // What the tool's package check makes of the running firmware's name.
      const base::DynString compared = identity.modelName.ToUpper().Trim();
      Check(compared.TextLength() <= identity.modelName.TextLength());
    }
    std::ostringstream dump;
    firmware::DumpRecord(identity.record, dump);
  }

  board.Restore();
  return 0;
}
