/** @file
  The variable call handler in SMM: on the software SMI the tool raises (its command byte on
  the SMI command port), it finds the calling processor, answers the call block through the
  core (VariableCall.c) with the SMM variable protocol, and writes nothing anywhere else.

  The caller is the processor whose saved ESI equals its saved EBX plus the offset of the
  block's status field: the tool loads EBX with the block's address and ESI with that of its
  status field before the OUT, and keeps both until the answer.

  Memory the call may use: the system memory of the GCD map as it stood when this driver
  started (the operating system's buffers lie there), less every SMRAM range. This requires
  PcdCpuSmmRestrictedMemoryAccess FALSE, since the operating system's buffers are ordinary
  memory that SMM's page tables would otherwise leave unmapped.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PiSmm.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/DxeServicesTableLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PcdLib.h>
#include <Library/SmmServicesTableLib.h>
#include <Library/TrevloVariableCall.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/SmmAccess2.h>
#include <Protocol/SmmCpu.h>
#include <Protocol/SmmSwDispatch2.h>
#include <Protocol/SmmVariable.h>

#define SCRATCH_SIZE (TREVLO_CALL_MAX_NAME_UNITS * sizeof(CHAR16) + SIZE_64KB)

STATIC EFI_SMM_CPU_PROTOCOL* mSmmCpu;
STATIC EFI_SMM_VARIABLE_PROTOCOL* mSmmVariable;
STATIC TREVLO_ADDRESS_RANGE* mMemory;
STATIC UINTN mMemoryCount;
STATIC TREVLO_ADDRESS_RANGE* mSmram;
STATIC UINTN mSmramCount;
STATIC UINT8* mScratch;

STATIC
VOID* IdentityPointer(IN TREVLO_CALL_ENVIRONMENT* Environment, IN UINT64 Address) {
  return (VOID*)(UINTN)Address;
}

STATIC
EFI_STATUS
CallGetVariable(IN TREVLO_CALL_ENVIRONMENT* Environment, IN CHAR16* Name, IN EFI_GUID* Guid,
                OUT UINT32* Attributes, IN OUT UINTN* DataSize, OUT VOID* Data) {
  return mSmmVariable->SmmGetVariable(Name, Guid, Attributes, DataSize, Data);
}

STATIC
EFI_STATUS
CallSetVariable(IN TREVLO_CALL_ENVIRONMENT* Environment, IN CHAR16* Name, IN EFI_GUID* Guid,
                IN UINT32 Attributes, IN UINTN DataSize, IN VOID* Data) {
  return mSmmVariable->SmmSetVariable(Name, Guid, Attributes, DataSize, Data);
}

/**
  The processor whose saved ESI is its saved EBX plus the status field's offset; FALSE when
  none is.
**/
STATIC
BOOLEAN
FindCaller(OUT UINT32* BlockAddress) {
  UINTN Cpu;
  UINT32 Ebx;
  UINT32 Esi;
  EFI_STATUS Status;

  for (Cpu = 0; Cpu < gSmst->NumberOfCpus; Cpu++) {
    Ebx = 0;
    Esi = 0;
    Status =
        mSmmCpu->ReadSaveState(mSmmCpu, sizeof Ebx, EFI_SMM_SAVE_STATE_REGISTER_RBX, Cpu, &Ebx);
    if (EFI_ERROR(Status)) {
      continue;
    }

    Status =
        mSmmCpu->ReadSaveState(mSmmCpu, sizeof Esi, EFI_SMM_SAVE_STATE_REGISTER_RSI, Cpu, &Esi);
    if (!EFI_ERROR(Status) && (Esi == Ebx + TREVLO_CALL_STATUS_OFFSET)) {
      *BlockAddress = Ebx;
      return TRUE;
    }
  }

  return FALSE;
}

STATIC
EFI_STATUS
EFIAPI
VariableCallHandler(IN EFI_HANDLE DispatchHandle, IN CONST VOID* Context OPTIONAL,
                    IN OUT VOID* CommBuffer OPTIONAL, IN OUT UINTN* CommBufferSize OPTIONAL) {
  TREVLO_CALL_ENVIRONMENT Environment;
  UINT32 BlockAddress;
  UINT32 Status;
  BOOLEAN Answered;

  if (!FindCaller(&BlockAddress)) {
    DEBUG(
        (DEBUG_INFO, "Trevlo variable call: no processor holds ESI = EBX + 0x20; not answered\n"));
    return EFI_SUCCESS;
  }

  Environment.Memory = mMemory;
  Environment.MemoryCount = mMemoryCount;
  Environment.Smram = mSmram;
  Environment.SmramCount = mSmramCount;
  Environment.Pointer = IdentityPointer;
  Environment.GetVariable = CallGetVariable;
  Environment.SetVariable = CallSetVariable;
  Environment.Scratch = mScratch;
  Environment.ScratchSize = SCRATCH_SIZE;
  Environment.Context = NULL;
  Status = TrevloHandleVariableCall(&Environment, BlockAddress, &Answered);
  if (Answered) {
    DEBUG(
        (DEBUG_INFO, "Trevlo variable call: block 0x%08x, status 0x%04x\n", BlockAddress, Status));
  } else {
    DEBUG((DEBUG_INFO,
           "Trevlo variable call: block 0x%08x lies outside usable memory; not answered\n",
           BlockAddress));
  }

  return EFI_SUCCESS;
}

/**
  The system memory below 4 GiB of the GCD map, and the SMRAM ranges.
**/
STATIC
EFI_STATUS
SnapshotMemory(VOID) {
  EFI_STATUS Status;
  EFI_GCD_MEMORY_SPACE_DESCRIPTOR* Map;
  UINTN Count;
  UINTN Index;
  EFI_SMM_ACCESS2_PROTOCOL* SmmAccess;
  EFI_SMRAM_DESCRIPTOR* Smram;
  UINTN SmramSize;

  Status = gDS->GetMemorySpaceMap(&Count, &Map);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  mMemory = AllocatePool(Count * sizeof *mMemory);
  if (mMemory == NULL) {
    gBS->FreePool(Map);
    return EFI_OUT_OF_RESOURCES;
  }

  for (Index = 0; Index < Count; Index++) {
    if ((Map[Index].GcdMemoryType == EfiGcdMemoryTypeSystemMemory) &&
        (Map[Index].BaseAddress < BASE_4GB)) {
      mMemory[mMemoryCount].Base = Map[Index].BaseAddress;
      mMemory[mMemoryCount].Size = MIN(Map[Index].Length, BASE_4GB - Map[Index].BaseAddress);
      mMemoryCount++;
    }
  }

  gBS->FreePool(Map);

  Status = gBS->LocateProtocol(&gEfiSmmAccess2ProtocolGuid, NULL, (VOID**)&SmmAccess);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  SmramSize = 0;
  Status = SmmAccess->GetCapabilities(SmmAccess, &SmramSize, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }

  Smram = AllocatePool(SmramSize);
  mSmram = AllocatePool(SmramSize / sizeof *Smram * sizeof *mSmram);
  if ((Smram == NULL) || (mSmram == NULL)) {
    return EFI_OUT_OF_RESOURCES;
  }

  Status = SmmAccess->GetCapabilities(SmmAccess, &SmramSize, Smram);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  for (Index = 0; Index < SmramSize / sizeof *Smram; Index++) {
    mSmram[Index].Base = Smram[Index].CpuStart;
    mSmram[Index].Size = Smram[Index].PhysicalSize;
    DEBUG((DEBUG_INFO, "Trevlo variable call: SMRAM 0x%lx, 0x%lx bytes\n", mSmram[Index].Base,
           mSmram[Index].Size));
  }

  mSmramCount = SmramSize / sizeof *Smram;
  FreePool(Smram);
  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
VariableCallEntryPoint(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE* SystemTable) {
  EFI_STATUS Status;
  EFI_SMM_SW_DISPATCH2_PROTOCOL* SwDispatch;
  EFI_SMM_SW_REGISTER_CONTEXT Register;
  EFI_HANDLE Handle;

  Status = gSmst->SmmLocateProtocol(&gEfiSmmCpuProtocolGuid, NULL, (VOID**)&mSmmCpu);
  if (!EFI_ERROR(Status)) {
    Status = gSmst->SmmLocateProtocol(&gEfiSmmVariableProtocolGuid, NULL, (VOID**)&mSmmVariable);
  }

  if (!EFI_ERROR(Status)) {
    Status = gSmst->SmmLocateProtocol(&gEfiSmmSwDispatch2ProtocolGuid, NULL, (VOID**)&SwDispatch);
  }

  if (!EFI_ERROR(Status)) {
    Status = SnapshotMemory();
  }

  if (EFI_ERROR(Status)) {
    DEBUG((DEBUG_ERROR, "Trevlo variable call: not started: %r\n", Status));
    return Status;
  }

  mScratch = AllocatePool(SCRATCH_SIZE);
  if (mScratch == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }

  Register.SwSmiInputValue = PcdGet8(PcdTrevloVariableCallCommand);
  Status = SwDispatch->Register(SwDispatch, VariableCallHandler, &Register, &Handle);
  DEBUG((DEBUG_INFO, "Trevlo variable call: handler for SMI 0x%02x, %d system memory ranges: %r\n",
         Register.SwSmiInputValue, mMemoryCount, Status));
  return Status;
}
