#pragma once

#include <string>
#include <vector>

#include "board/fw/variable_store.h"
#include "formats/capsule_result.h"

namespace trevlo::board::fw {

// The writes that record a start-up's outcome in the UEFI capsule result variables
// (formats::CapsuleResult): the ring's next entry, then CapsuleLast naming it, and CapsuleMax
// when it does not yet name the ring's last entry. The next entry follows the one CapsuleLast
// names (Capsule0003 is followed by Capsule0000); without a CapsuleLast that names an entry of
// the ring, it is Capsule0000.
struct CapsuleResultWrites {
  std::string entryName;
  std::vector<VariableStore::Write> writes;
};
CapsuleResultWrites CapsuleResultWritesFor(const VariableStore& store,
                                           const formats::CapsuleResult& result);

}  // namespace trevlo::board::fw
