/** @file
  The variable call handler's core: every check of a call block and what it names, and the
  answer, with nothing of SMM but what the environment gives.

  The order of the checks and the statuses are those of the virtual board's handler, which
  the same table of call cases runs against:
  1. the block must lie in usable memory (else it is not answered at all);
  2. its function code must be GetVariable or SetVariable (else EFI_UNSUPPORTED);
  3. BlockAddress must equal the block's address, the name must lie in usable memory and end
     within TREVLO_CALL_MAX_NAME_UNITS units, the data buffer must lie in usable memory (each
     else EFI_INVALID_PARAMETER);
  4. the variable service's answer. A read writes the data, then Attributes and DataSize (also
     when the buffer is too small: the size it needs); then CommandStatus is written.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Library/TrevloVariableCall.h>

STATIC
UINT32
Load32(IN CONST UINT8* Bytes) {
  return (UINT32)Bytes[0] | ((UINT32)Bytes[1] << 8) | ((UINT32)Bytes[2] << 16) |
         ((UINT32)Bytes[3] << 24);
}

STATIC
VOID Store32(IN TREVLO_CALL_ENVIRONMENT* Environment, IN UINT64 Address, IN UINT32 Value) {
  volatile UINT8* At;

  At = (volatile UINT8*)Environment->Pointer(Environment, Address);
  At[0] = (UINT8)Value;
  At[1] = (UINT8)(Value >> 8);
  At[2] = (UINT8)(Value >> 16);
  At[3] = (UINT8)(Value >> 24);
}

STATIC
BOOLEAN
Overlaps(IN UINT64 Base, IN UINT64 End, IN UINT64 OtherBase, IN UINT64 OtherEnd) {
  return (BOOLEAN)(Base < OtherEnd && OtherBase < End);
}

BOOLEAN
TrevloCallRangeUsable(IN CONST TREVLO_CALL_ENVIRONMENT* Environment, IN UINT64 Address,
                      IN UINT64 Size) {
  UINT64 End;
  UINTN Index;
  BOOLEAN InMemory;

  if (Size == 0) {
    Size = 1;
  }

  if ((Address > 0xFFFFFFFFULL) || (Size > 0x100000000ULL - Address)) {
    return FALSE;
  }

  End = Address + Size;
  InMemory = FALSE;
  for (Index = 0; Index < Environment->MemoryCount; Index++) {
    if ((Address >= Environment->Memory[Index].Base) &&
        (End - Environment->Memory[Index].Base <= Environment->Memory[Index].Size)) {
      InMemory = TRUE;
      break;
    }
  }

  if (!InMemory) {
    return FALSE;
  }

  for (Index = 0; Index < Environment->SmramCount; Index++) {
    if (Overlaps(Address, End, Environment->Smram[Index].Base,
                 Environment->Smram[Index].Base + Environment->Smram[Index].Size)) {
      return FALSE;
    }
  }

  return TRUE;
}

UINT32
TrevloCallStatusOf(IN EFI_STATUS Status) {
  if (Status == EFI_SUCCESS) {
    return TREVLO_CALL_SUCCESS;
  }

  return (UINT32)((Status & 0xFF) << 8);
}

/**
  Copies the name into the scratch area, unit by unit, each unit's place checked before it is
  read. FALSE when it leaves usable memory or has no zero unit within the limit.
**/
STATIC
BOOLEAN
CopyName(IN TREVLO_CALL_ENVIRONMENT* Environment, IN UINT32 Address, OUT CHAR16* Name) {
  UINTN Index;
  UINT64 At;
  CONST volatile UINT8* Unit;

  for (Index = 0; Index < TREVLO_CALL_MAX_NAME_UNITS; Index++) {
    At = (UINT64)Address + 2 * Index;
    if (!TrevloCallRangeUsable(Environment, At, 2)) {
      return FALSE;
    }

    Unit = (CONST volatile UINT8*)Environment->Pointer(Environment, At);
    Name[Index] = (CHAR16)(Unit[0] | (Unit[1] << 8));
    if (Name[Index] == 0) {
      return TRUE;
    }
  }

  return FALSE;
}

STATIC
VOID CopyBytes(OUT VOID* Destination, IN CONST VOID* Source, IN UINTN Length) {
  volatile UINT8* To;
  CONST volatile UINT8* From;

  To = (volatile UINT8*)Destination;
  From = (CONST volatile UINT8*)Source;
  while (Length-- > 0) {
    *To++ = *From++;
  }
}

///
/// What a call names, read from the block's copy: the variable and the caller's data
/// buffer (usable memory when DataSize is not 0), and the handler's own room for the data.
///
typedef struct {
  EFI_GUID Guid;
  CHAR16* Name;
  UINT32 DataSize;
  UINT32 DataAddress;
  UINT8* Data;
  UINTN DataRoom;
} CALL_ARGUMENTS;

/**
  FALSE when the data buffer the block names does not lie in usable memory.
**/
STATIC
BOOLEAN
ReadArguments(IN TREVLO_CALL_ENVIRONMENT* Environment, IN CONST UINT8* Block, IN CHAR16* Name,
              OUT CALL_ARGUMENTS* Call) {
  UINTN NameBytes;

  NameBytes = TREVLO_CALL_MAX_NAME_UNITS * sizeof(CHAR16);
  Call->Name = Name;
  Call->DataSize = Load32(Block + TREVLO_CALL_DATA_SIZE_OFFSET);
  Call->DataAddress = Load32(Block + TREVLO_CALL_DATA_OFFSET);
  Call->Data = Environment->Scratch + NameBytes;
  Call->DataRoom = Environment->ScratchSize - NameBytes;
  CopyBytes(&Call->Guid, Block, sizeof Call->Guid);
  return (BOOLEAN)(Call->DataSize == 0 ||
                   TrevloCallRangeUsable(Environment, Call->DataAddress, Call->DataSize));
}

STATIC
UINT32
GetCall(IN TREVLO_CALL_ENVIRONMENT* Environment, IN UINT32 BlockAddress, IN CALL_ARGUMENTS* Call) {
  UINT32 Attributes;
  UINTN Size;
  EFI_STATUS Status;

  Attributes = 0;
  Size = Call->DataSize < Call->DataRoom ? Call->DataSize : Call->DataRoom;
  Status = Environment->GetVariable(Environment, Call->Name, &Call->Guid, &Attributes, &Size,
                                    Call->Data);
  if ((Status != EFI_SUCCESS) && (Status != EFI_BUFFER_TOO_SMALL)) {
    return TrevloCallStatusOf(Status);
  }

  if ((Status == EFI_BUFFER_TOO_SMALL) && (Size <= Call->DataSize)) {
    //
    // The caller's buffer would hold it, the handler's room does not.
    //
    return TREVLO_CALL_OUT_OF_RESOURCES;
  }

  if (Status == EFI_SUCCESS) {
    CopyBytes(Environment->Pointer(Environment, Call->DataAddress), Call->Data, Size);
  }

  Store32(Environment, (UINT64)BlockAddress + TREVLO_CALL_ATTRIBUTES_OFFSET, Attributes);
  Store32(Environment, (UINT64)BlockAddress + TREVLO_CALL_DATA_SIZE_OFFSET, (UINT32)Size);
  return TrevloCallStatusOf(Status);
}

STATIC
UINT32
SetCall(IN TREVLO_CALL_ENVIRONMENT* Environment, IN UINT32 Attributes, IN CALL_ARGUMENTS* Call) {
  if (Call->DataSize > Call->DataRoom) {
    return TREVLO_CALL_OUT_OF_RESOURCES;
  }

  CopyBytes(Call->Data, Environment->Pointer(Environment, Call->DataAddress), Call->DataSize);
  return TrevloCallStatusOf(Environment->SetVariable(Environment, Call->Name, &Call->Guid,
                                                     Attributes, Call->DataSize,
                                                     Call->DataSize == 0 ? NULL : Call->Data));
}

UINT32
TrevloHandleVariableCall(IN TREVLO_CALL_ENVIRONMENT* Environment, IN UINT32 BlockAddress,
                         OUT BOOLEAN* Answered) {
  UINT8 Block[TREVLO_CALL_BLOCK_SIZE];
  UINT32 Function;
  UINT32 Status;
  UINTN NameBytes;
  CHAR16* Name;
  CALL_ARGUMENTS Call;

  *Answered = FALSE;
  NameBytes = TREVLO_CALL_MAX_NAME_UNITS * sizeof(CHAR16);
  if ((Environment->ScratchSize < NameBytes) ||
      !TrevloCallRangeUsable(Environment, BlockAddress, TREVLO_CALL_BLOCK_SIZE)) {
    return TREVLO_CALL_INVALID_PARAMETER;
  }

  //
  // The block is read once, into SMRAM; the caller may change its copy meanwhile.
  //
  CopyBytes(Block, Environment->Pointer(Environment, BlockAddress), sizeof Block);
  *Answered = TRUE;
  Function = Load32(Block + TREVLO_CALL_STATUS_OFFSET);
  Name = (CHAR16*)Environment->Scratch;
  if ((Function != TREVLO_CALL_GET_VARIABLE) && (Function != TREVLO_CALL_SET_VARIABLE)) {
    Status = TREVLO_CALL_UNSUPPORTED;
  } else if ((Load32(Block + TREVLO_CALL_BLOCK_ADDRESS_OFFSET) != BlockAddress) ||
             !CopyName(Environment, Load32(Block + TREVLO_CALL_NAME_OFFSET), Name)) {
    Status = TREVLO_CALL_INVALID_PARAMETER;
  } else if (!ReadArguments(Environment, Block, Name, &Call)) {
    Status = TREVLO_CALL_INVALID_PARAMETER;
  } else if (Function == TREVLO_CALL_GET_VARIABLE) {
    Status = GetCall(Environment, BlockAddress, &Call);
  } else {
    Status = SetCall(Environment, Load32(Block + TREVLO_CALL_ATTRIBUTES_OFFSET), &Call);
  }

  Store32(Environment, (UINT64)BlockAddress + TREVLO_CALL_STATUS_OFFSET, Status);
  return Status;
}
