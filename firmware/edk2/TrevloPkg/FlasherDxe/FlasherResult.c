/** @file
  What the flasher keeps: the rollback floor in its own state variable with a marker in the
  variable flash, and each outcome in the UEFI capsule result variables.

  The state, "TrevloFlashState" under gTrevloFirmwareStateGuid, non-volatile and boot-service
  access only (the operating system can neither read nor change it), 48 bytes:
    0   4   Version        1
    4   4   Flashed        1 once a signed image was flashed
    8   8   LastCount      the monotonic count of the last signed image flashed
    16  32  LastHash       the SHA-256 of that image

  The marker, the first bytes of the variable flash's block behind the variable store
  (PcdOvmfFlashNvStorageEventLogBase, which OVMF reserves and never uses), written only
  through the SMM flash writer, erased (all 0xFF) until a signed image is first flashed:
    0   8   Signature      "TRVLFLSH"
    8   4   Version        1
    12  4   Flags          1: a signed image was flashed
    16  8   Count          the monotonic count of the last signed image flashed
    24  32  Digest         the SHA-256 of bytes 0-23
  It is written before the variable, the variable before the image. A marker without the
  variable refuses every package (the floor is lost); a marker with a higher count than the
  variable (a start that ended between the two) raises the floor to it.

  A result, "CapsuleNNNN" under EFI_CAPSULE_REPORT_GUID (NV, BS, RT): the standard
  EFI_CAPSULE_RESULT_VARIABLE_HEADER followed by the project's trailer (little-endian):
    0   8   Signature      "TRVLRSLT"
    8   2   Version        1
    10  1   Outcome        1 flashed, 2 refused
    11  1   Reserved       0
    12  16  VersionBefore  ASCII, NUL-padded ("L1.00"; empty without an identity record)
    28  16  VersionAfter   ASCII, NUL-padded
    44  2   ReasonSize     bytes of Reason
    46  n   Reason         ASCII, no NUL ("" when flashed)
  CapsuleStatus is EFI_SUCCESS when flashed, EFI_DEVICE_ERROR when an accepted image could
  not be written, EFI_ABORTED for every refusal. The entries form a ring of
  CAPSULE_RESULT_ENTRIES (NNNN in hexadecimal): CapsuleMax names the highest, CapsuleLast the
  latest, written after the entry.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "Flasher.h"

#define STATE_NAME L"TrevloFlashState"
#define STATE_VERSION 1
#define STATE_SIZE 48

#define MARKER_VERSION 1
#define MARKER_FLASHED 1
#define MARKER_DIGESTED 24
#define MARKER_SIZE (MARKER_DIGESTED + SHA256_DIGEST_SIZE)
#define UNKNOWN_FLOOR                                                                         \
  "the firmware cannot tell the last monotonic count it flashed (%a): it flashes no package " \
  "until its flash state is restored"

#define CAPSULE_RESULT_ENTRIES 4
#define RESULT_TRAILER_FIXED 46
#define RESULT_VERSION 1
#define RESULT_OUTCOME_FLASHED 1
#define RESULT_OUTCOME_REFUSED 2

#define NV_BS (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS)
#define NV_BS_RT (NV_BS | EFI_VARIABLE_RUNTIME_ACCESS)

STATIC CONST CHAR8 mMarkerSignature[8] = {'T', 'R', 'V', 'L', 'F', 'L', 'S', 'H'};
STATIC CONST CHAR8 mResultSignature[8] = {'T', 'R', 'V', 'L', 'R', 'S', 'L', 'T'};

/**
  The marker block: erased (no signed image was ever flashed), a valid marker, or neither.
**/
STATIC
BOOLEAN
ReadMarker(OUT BOOLEAN* Present, OUT UINT64* Count) {
  CONST UINT8* Block;
  UINT8 Digest[SHA256_DIGEST_SIZE];
  UINTN Index;

  Block = (CONST UINT8*)(UINTN)PcdGet32(PcdOvmfFlashNvStorageEventLogBase);
  *Present = FALSE;
  *Count = 0;
  for (Index = 0; Index < MARKER_SIZE && Block[Index] == 0xFF; Index++) {
  }

  if (Index == MARKER_SIZE) {
    return TRUE;
  }

  if ((CompareMem(Block, mMarkerSignature, sizeof mMarkerSignature) != 0) ||
      (ReadUnaligned32((CONST UINT32*)(Block + 8)) != MARKER_VERSION) ||
      (ReadUnaligned32((CONST UINT32*)(Block + 12)) != MARKER_FLASHED) ||
      !Sha256HashAll(Block, MARKER_DIGESTED, Digest) ||
      (CompareMem(Digest, Block + MARKER_DIGESTED, sizeof Digest) != 0)) {
    return FALSE;
  }

  *Present = TRUE;
  *Count = ReadUnaligned64((CONST UINT64*)(Block + 16));
  return TRUE;
}

BOOLEAN
FlasherReadState(IN OUT FLASHER_RUN* Run, OUT FLASHER_STATE* State) {
  UINT8 Variable[STATE_SIZE];
  UINTN Size;
  UINT32 Attributes;
  EFI_STATUS Status;
  BOOLEAN Marked;
  UINT64 MarkedCount;

  ZeroMem(State, sizeof *State);
  if (!ReadMarker(&Marked, &MarkedCount)) {
    return FlasherRefuse(Run, EFI_SECURITY_VIOLATION, UNKNOWN_FLOOR,
                         "the flash marker in the variable flash is damaged");
  }

  Size = sizeof Variable;
  Status = gRT->GetVariable(STATE_NAME, &gTrevloFirmwareStateGuid, &Attributes, &Size, Variable);
  if (Status == EFI_NOT_FOUND) {
    //
    // The state is kept after the marker and before the image: a marker without the state
    // means the state was lost, and with it the floor.
    //
    if (Marked) {
      return FlasherRefuse(Run, EFI_SECURITY_VIOLATION, UNKNOWN_FLOOR,
                           "the flash state variable TrevloFlashState is missing, and the board "
                           "has flashed a signed image");
    }

    return TRUE;
  }

  if (EFI_ERROR(Status) || (Size != STATE_SIZE) || (Attributes != NV_BS) ||
      (ReadUnaligned32((UINT32*)Variable) != STATE_VERSION)) {
    return FlasherRefuse(Run, EFI_SECURITY_VIOLATION, UNKNOWN_FLOOR,
                         "the flash state variable TrevloFlashState cannot be read or is damaged");
  }

  State->Flashed = (BOOLEAN)(ReadUnaligned32((UINT32*)(Variable + 4)) != 0);
  State->LastCount = ReadUnaligned64((UINT64*)(Variable + 8));
  CopyMem(State->LastHash, Variable + 16, SHA256_DIGEST_SIZE);
  State->HasLastHash = State->Flashed;
  //
  // A marker ahead of the variable (the start ended between the two) raises the floor; the
  // image flashed with that count is then unknown.
  //
  if (Marked && (!State->Flashed || (MarkedCount > State->LastCount))) {
    State->Flashed = TRUE;
    State->LastCount = MarkedCount;
    State->HasLastHash = FALSE;
  }

  return TRUE;
}

EFI_STATUS
FlasherKeepState(IN FLASHER_RUN* Run, IN VOID* CommBuffer) {
  UINT8* Marker;
  UINT32 BlockSize;
  UINT8 State[STATE_SIZE];
  EFI_STATUS Status;

  BlockSize = PcdGet32(PcdTrevloFlashBlockSize);
  Marker = AllocatePool(BlockSize);
  if (Marker == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }

  SetMem(Marker, BlockSize, 0xFF);
  CopyMem(Marker, mMarkerSignature, sizeof mMarkerSignature);
  WriteUnaligned32((UINT32*)(Marker + 8), MARKER_VERSION);
  WriteUnaligned32((UINT32*)(Marker + 12), MARKER_FLASHED);
  WriteUnaligned64((UINT64*)(Marker + 16), Run->MonotonicCount);
  Status = Sha256HashAll(Marker, MARKER_DIGESTED, Marker + MARKER_DIGESTED) ? EFI_SUCCESS
                                                                            : EFI_DEVICE_ERROR;
  if (!EFI_ERROR(Status)) {
    Status = FlasherSmmRequest(CommBuffer, TREVLO_FLASH_WRITE_FUNCTION_WRITE_MARKER, 0, Marker,
                               BlockSize, NULL);
  }

  FreePool(Marker);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  WriteUnaligned32((UINT32*)State, STATE_VERSION);
  WriteUnaligned32((UINT32*)(State + 4), 1);
  WriteUnaligned64((UINT64*)(State + 8), Run->MonotonicCount);
  CopyMem(State + 16, Run->ImageHash, SHA256_DIGEST_SIZE);
  return gRT->SetVariable(STATE_NAME, &gTrevloFirmwareStateGuid, NV_BS, sizeof State, State);
}

/**
  The index of CapsuleLast, or -1 when there is none to follow.
**/
STATIC
INTN LastIndex(VOID) {
  CHAR16 Name[12];
  UINTN Size;
  UINTN Index;
  INTN Value;
  EFI_STATUS Status;

  Size = sizeof Name;
  Status = gRT->GetVariable(L"CapsuleLast", &gEfiCapsuleReportGuid, NULL, &Size, Name);
  if (EFI_ERROR(Status) || (Size != 11 * sizeof(CHAR16)) || (StrnCmp(Name, L"Capsule", 7) != 0)) {
    return -1;
  }

  Value = 0;
  for (Index = 7; Index < 11; Index++) {
    if ((Name[Index] >= L'0') && (Name[Index] <= L'9')) {
      Value = Value * 16 + (Name[Index] - L'0');
    } else if ((Name[Index] >= L'A') && (Name[Index] <= L'F')) {
      Value = Value * 16 + (Name[Index] - L'A' + 10);
    } else {
      return -1;
    }
  }

  return Value;
}

/**
  TRUE when the variable Variable under EFI_CAPSULE_REPORT_GUID holds the 11 units of Name.
**/
STATIC
BOOLEAN
HoldsName(IN CHAR16* Variable, IN CONST CHAR16* Name) {
  CHAR16 Held[12];
  UINTN Size;

  Size = sizeof Held;
  return (
      BOOLEAN)(!EFI_ERROR(gRT->GetVariable(Variable, &gEfiCapsuleReportGuid, NULL, &Size, Held)) &&
               (Size == 11 * sizeof(CHAR16)) && (CompareMem(Held, Name, Size) == 0));
}

/**
  Text of outside origin (a model name, a path, a version's phase code) copied as the virtual
  board records it: printable ASCII, every other byte a '?'. A reader refuses a trailer that
  holds others, and the reason would be lost.
**/
STATIC
VOID CopyShownText(OUT UINT8* To, IN CONST CHAR8* From, IN UINTN Size) {
  UINTN Index;
  UINT8 Byte;

  for (Index = 0; Index < Size; Index++) {
    Byte = (UINT8)From[Index];
    To[Index] = (Byte >= 0x20 && Byte < 0x7F) ? Byte : '?';
  }
}

VOID FlasherRecordResult(IN FLASHER_RUN* Run, IN BOOLEAN Flashed) {
  UINT8* Result;
  EFI_CAPSULE_RESULT_VARIABLE_HEADER* Header;
  UINT8* Trailer;
  UINTN ReasonSize;
  UINTN Size;
  INTN Index;
  CHAR16 Name[12];
  EFI_STATUS Status;

  ReasonSize = Flashed ? 0 : AsciiStrLen(Run->Reason);
  Size = sizeof *Header + RESULT_TRAILER_FIXED + ReasonSize;
  Result = AllocateZeroPool(Size);
  if (Result == NULL) {
    FlasherStep("the result could not be recorded: no memory for it");
    return;
  }

  Header = (EFI_CAPSULE_RESULT_VARIABLE_HEADER*)Result;
  Header->VariableTotalSize = (UINT32)Size;
  CopyGuid(&Header->CapsuleGuid, &Run->CapsuleGuid);
  gRT->GetTime(&Header->CapsuleProcessed, NULL);
  //
  // Success, a failed flash write of an accepted package, or a refusal: nothing else, as the
  // virtual board records it; the reason says which check refused.
  //
  Header->CapsuleStatus =
      Flashed ? EFI_SUCCESS : (Run->WriteFailed ? EFI_DEVICE_ERROR : EFI_ABORTED);
  Trailer = Result + sizeof *Header;
  CopyMem(Trailer, mResultSignature, sizeof mResultSignature);
  WriteUnaligned16((UINT16*)(Trailer + 8), RESULT_VERSION);
  Trailer[10] = Flashed ? RESULT_OUTCOME_FLASHED : RESULT_OUTCOME_REFUSED;
  CopyShownText(Trailer + 12, Run->VersionBefore, MIN(AsciiStrLen(Run->VersionBefore), 15));
  CopyShownText(Trailer + 28, Run->VersionAfter, MIN(AsciiStrLen(Run->VersionAfter), 15));
  WriteUnaligned16((UINT16*)(Trailer + 44), (UINT16)ReasonSize);
  CopyShownText(Trailer + RESULT_TRAILER_FIXED, Run->Reason, ReasonSize);

  Index = (LastIndex() + 1) % CAPSULE_RESULT_ENTRIES;
  UnicodeSPrint(Name, sizeof Name, L"Capsule%04X", CAPSULE_RESULT_ENTRIES - 1);
  if (!HoldsName(L"CapsuleMax", Name)) {
    gRT->SetVariable(L"CapsuleMax", &gEfiCapsuleReportGuid, NV_BS_RT, 11 * sizeof(CHAR16), Name);
  }

  UnicodeSPrint(Name, sizeof Name, L"Capsule%04X", Index);
  Status = gRT->SetVariable(Name, &gEfiCapsuleReportGuid, NV_BS_RT, Size, Result);
  if (!EFI_ERROR(Status)) {
    Status = gRT->SetVariable(L"CapsuleLast", &gEfiCapsuleReportGuid, NV_BS_RT, 11 * sizeof(CHAR16),
                              Name);
  }

  FlasherStep("result recorded in %s: %r", Name, Status);
  FreePool(Result);
}
