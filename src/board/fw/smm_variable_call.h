#pragma once

#include <cstdint>
#include <optional>

#include "board/fw/smm_memory.h"
#include "board/fw/variable_store.h"

namespace trevlo::board::fw {

// The firmware's variable call, the work of its SMI handler on the command byte 0xEF. EBX holds
// the physical address of the 40-byte call block (all fields little-endian):
//
//   offset size field          the handler's use
//   0x00   16   VendorGuid     the variable's GUID
//   0x10   4    VariableName   address of the UCS-2 name, ended by a zero unit
//   0x14   4    Attributes     set: the attributes to store; get: receives the variable's
//   0x18   4    DataSize       set: bytes to store; get: the buffer's size, receives the
//                              variable's size (also when the buffer is too small)
//   0x1C   4    Data           address of the data
//   0x20   4    CommandStatus  in: the function code, 0x01EF GetVariable or 0x03EF
//                              SetVariable; out: the VariableStatus of the call
//   0x24   4    BlockAddress   the block's own address (must equal EBX)
//
// Everything is checked before anything is done: the block must lie in writable memory, its
// function code must be one of the two, the name must lie in memory and end within
// kMaxNameUnits units, and the data buffer must lie in memory (writable for a read). A block
// that fails gets kInvalidParameter (kUnsupported for an unknown function code); a block
// outside writable memory cannot be answered and is left untouched (its caller then sees the
// function code, a failure). Nothing outside memory is ever read or written.
//
// Returns the status written into CommandStatus, or nullopt when nothing could be written.
inline constexpr std::uint32_t kMaxNameUnits = 1024;  // with the zero unit
inline constexpr std::uint8_t kVariableCommand = 0xEF;

std::optional<VariableStatus> HandleVariableCall(std::uint32_t blockAddress, SmmMemory& memory,
                                                 VariableStore& store);

}  // namespace trevlo::board::fw
