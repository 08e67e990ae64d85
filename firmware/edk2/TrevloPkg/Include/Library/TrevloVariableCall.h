/** @file
  The variable call the tool makes through the SMI command port: its call block and the
  handler's core, free of any SMM service so that it also builds on a development host.

  The call block (40 bytes, little-endian, 32-bit physical addresses):

    offset size field          the handler's use
    0x00   16   VendorGuid     the variable's GUID
    0x10   4    VariableName   address of the UCS-2 name, ended by a zero unit
    0x14   4    Attributes     set: the attributes to store; get: receives the variable's
    0x18   4    DataSize       set: bytes to store; get: the buffer's size, receives the
                               variable's size (also when the buffer is too small)
    0x1C   4    Data           address of the data
    0x20   4    CommandStatus  in: the function code, 0x01EF GetVariable or 0x03EF
                               SetVariable; out: the status
    0x24   4    BlockAddress   the block's own address (must equal EBX)

  The status is 0 for success, else the UEFI status code without its error bit, shifted into
  bits 8..15 (EFI_NOT_FOUND 14 gives 0x0E00), so that a caller tells success by those bits
  being zero. A block the handler may not write is left untouched: its caller then sees the
  function code, a failure.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef TREVLO_VARIABLE_CALL_H_
#define TREVLO_VARIABLE_CALL_H_

#ifdef TREVLO_HOST_BUILD
#include "TrevloHostTypes.h"
#else
#include <Uefi.h>
#endif

#define TREVLO_CALL_BLOCK_SIZE 40
#define TREVLO_CALL_NAME_OFFSET 0x10
#define TREVLO_CALL_ATTRIBUTES_OFFSET 0x14
#define TREVLO_CALL_DATA_SIZE_OFFSET 0x18
#define TREVLO_CALL_DATA_OFFSET 0x1C
#define TREVLO_CALL_STATUS_OFFSET 0x20
#define TREVLO_CALL_BLOCK_ADDRESS_OFFSET 0x24

#define TREVLO_CALL_GET_VARIABLE 0x01EF
#define TREVLO_CALL_SET_VARIABLE 0x03EF

///
/// A name ends within this many UCS-2 units, its zero unit included.
///
#define TREVLO_CALL_MAX_NAME_UNITS 1024

///
/// The statuses written into CommandStatus.
///
#define TREVLO_CALL_SUCCESS 0x0000
#define TREVLO_CALL_INVALID_PARAMETER 0x0200
#define TREVLO_CALL_UNSUPPORTED 0x0300
#define TREVLO_CALL_BUFFER_TOO_SMALL 0x0500
#define TREVLO_CALL_OUT_OF_RESOURCES 0x0900

///
/// A range of physical addresses, [Base, Base + Size).
///
typedef struct {
  UINT64 Base;
  UINT64 Size;
} TREVLO_ADDRESS_RANGE;

typedef struct _TREVLO_CALL_ENVIRONMENT TREVLO_CALL_ENVIRONMENT;

/**
  The variable services the handler calls, with the copies it made in SMRAM.
**/
typedef EFI_STATUS (*TREVLO_CALL_GET_VARIABLE_FN)(IN TREVLO_CALL_ENVIRONMENT* Environment,
                                                  IN CHAR16* Name, IN EFI_GUID* Guid,
                                                  OUT UINT32* Attributes, IN OUT UINTN* DataSize,
                                                  OUT VOID* Data);

typedef EFI_STATUS (*TREVLO_CALL_SET_VARIABLE_FN)(IN TREVLO_CALL_ENVIRONMENT* Environment,
                                                  IN CHAR16* Name, IN EFI_GUID* Guid,
                                                  IN UINT32 Attributes, IN UINTN DataSize,
                                                  IN VOID* Data);

///
/// What the handler may touch and how. Memory lists the ranges of system memory the caller's
/// block, name and data may use; Smram the ranges they must never touch, whatever Memory says.
/// Pointer turns a physical address of a range that passed those checks into a pointer (the
/// identity in SMM). Scratch is SMRAM for the copies of the name and the data: the handler
/// never reads the caller's memory twice.
///
struct _TREVLO_CALL_ENVIRONMENT {
  CONST TREVLO_ADDRESS_RANGE* Memory;
  UINTN MemoryCount;
  CONST TREVLO_ADDRESS_RANGE* Smram;
  UINTN SmramCount;
  VOID* (*Pointer)(TREVLO_CALL_ENVIRONMENT* Environment, UINT64 Address);
  TREVLO_CALL_GET_VARIABLE_FN GetVariable;
  TREVLO_CALL_SET_VARIABLE_FN SetVariable;
  UINT8* Scratch;
  UINTN ScratchSize;
  VOID* Context;
};

/**
  True when [Address, Address + Size) lies wholly in one range of Memory and touches no range
  of Smram. An empty range is checked as its first byte. No address wraps around.
**/
BOOLEAN
TrevloCallRangeUsable(IN CONST TREVLO_CALL_ENVIRONMENT* Environment, IN UINT64 Address,
                      IN UINT64 Size);

/**
  Answers the call block at BlockAddress: copies it into SMRAM, checks it and everything it
  names, performs the variable operation and writes the results and the status.

  @param[out] Answered  FALSE when the block could not be written, so nothing was.

  @return the status written into CommandStatus (meaningless when not Answered).
**/
UINT32
TrevloHandleVariableCall(IN TREVLO_CALL_ENVIRONMENT* Environment, IN UINT32 BlockAddress,
                         OUT BOOLEAN* Answered);

/**
  The status for a call block of a UEFI status: 0 for success, else the code in bits 8..15.
**/
UINT32
TrevloCallStatusOf(IN EFI_STATUS Status);

#endif
