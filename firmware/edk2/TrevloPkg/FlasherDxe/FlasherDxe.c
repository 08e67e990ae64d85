/** @file
  The start-up flasher: at the first ReadyToBoot of every start, before anything boots, it
  acts on the flash request the tool left in the variable "PelQvUtility".

  1. The request: a 9-byte header (RequestType 2, OptionFlags, TotalSize, Offset, HeaderEnd
     0) followed by the path in UCS-2; TotalSize must be the data's size and the path must
     begin with "\", name no drive and hold 8-bit characters only.
  2. The file: the path on the first FAT volume that holds it (every controller connected
     first).
  3. The capsule at Offset: the Trevlo package GUID, HeaderSize between 28 and
     CapsuleImageSize, the capsule before the 32-byte trailer, an image of exactly the code
     flash's size.
  4. With a trusted certificate built into the running image: the image's authentication,
     EFI_FIRMWARE_IMAGE_AUTHENTICATION behind the capsule header, whose signature has the form
     and meets the policy of the virtual board (SignaturePolicy.c), with a monotonic count not
     below the last one flashed (a floor that cannot be told refuses every package).
  5. The trailer: the SHA-256 of every byte before it. With a certificate: the signer's chain
     to it, then the signature over the image and the count (FmpAuthenticationLib).
  6. The image: the identity record the package rules find in its last 128 KiB, of this
     board's model; with a certificate, a version (major, minor) not below the running
     firmware's minimum, and an equal count only for the very image flashed last.

  The request is deleted whatever the outcome. An accepted image is written through the SMM
  flash writer, the block holding the reset vector last, read back whole, and the machine
  reset; a refused one leaves the flash untouched. Every outcome is recorded in the capsule
  result variables (CapsuleNNNN, CapsuleLast) with the project's trailer (FlasherResult.c)
  and on the debug console.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "Flasher.h"

STATIC EFI_EVENT mReadyToBoot;
STATIC VOID* mCommBuffer;
STATIC UINTN mCommPages;

STATIC CONST CHAR8 mCertificateMagic[8] = {'T', 'R', 'V', 'L', 'C', 'E', 'R', 'T'};

VOID EFIAPI FlasherStep(IN CONST CHAR8* Format, ...) {
  VA_LIST Marker;
  CHAR8 Line[640];

  VA_START(Marker, Format);
  AsciiVSPrint(Line, sizeof Line, Format, Marker);
  VA_END(Marker);
  DEBUG((DEBUG_INFO, "Trevlo flasher: %a\n", Line));
}

/**
  Refuses with a reason; always FALSE.
**/
BOOLEAN
EFIAPI
FlasherRefuse(IN OUT FLASHER_RUN* Run, IN EFI_STATUS Status, IN CONST CHAR8* Format, ...) {
  VA_LIST Marker;

  VA_START(Marker, Format);
  AsciiVSPrint(Run->Reason, sizeof Run->Reason, Format, Marker);
  VA_END(Marker);
  Run->Status = Status;
  return FALSE;
}

STATIC
UINT32
Load32(IN CONST UINT8* Bytes) {
  return (UINT32)Bytes[0] | ((UINT32)Bytes[1] << 8) | ((UINT32)Bytes[2] << 16) |
         ((UINT32)Bytes[3] << 24);
}

/**
  The running image's identity record and, behind it, the certificate it trusts.
**/
STATIC
VOID ReadRunningImage(IN OUT FLASHER_RUN* Run) {
  CONST UINT8* Mapped;
  CONST UINT8* Record;
  CONST UINT8* Behind;
  UINT32 Length;

  Mapped = (CONST UINT8*)(UINTN)(BASE_4GB - TREVLO_MAPPED_PART_SIZE);
  Record = TrevloFindIdentityRecord(Mapped, TREVLO_MAPPED_PART_SIZE);
  if (Record == NULL) {
    return;
  }

  CopyMem(Run->RunningRecord, Record, TREVLO_IDENTITY_RECORD_SIZE);
  Run->HasRunningRecord = TRUE;
  TrevloVersionText(Record, Run->VersionBefore);
  Behind = Record + TREVLO_IDENTITY_RECORD_SIZE;
  if ((UINTN)(Behind - Mapped) + 12 > TREVLO_MAPPED_PART_SIZE) {
    return;
  }

  if (CompareMem(Behind, mCertificateMagic, sizeof mCertificateMagic) == 0) {
    Length = Load32(Behind + 8);
    if ((Length != 0) &&
        (Length <= (UINT32)(TREVLO_MAPPED_PART_SIZE - (UINTN)(Behind + 12 - Mapped)))) {
      Run->Certificate = Behind + 12;
      Run->CertificateSize = Length;
    }
  }
}

STATIC
VOID DeleteRequest(IN FLASHER_RUN* Run) {
  EFI_STATUS Status;

  Status = gRT->SetVariable(FLASH_REQUEST_NAME, &gTrevloFlashRequestGuid, Run->RequestAttributes, 0,
                            NULL);
  if (EFI_ERROR(Status)) {
    FlasherStep("the flash request could not be deleted: %r", Status);
  } else {
    FlasherStep("flash request deleted");
  }
}

STATIC
VOID CloseWriter(VOID) {
  EFI_STATUS Status;

  Status = FlasherSmmRequest(mCommBuffer, TREVLO_FLASH_WRITE_FUNCTION_CLOSE, 0, NULL, 0, NULL);
  if (EFI_ERROR(Status)) {
    FlasherStep("the flash writer could not be closed: %r", Status);
  }
}

/**
  Writes the image, the block that holds the reset vector last, then reads all of it back.
**/
STATIC
BOOLEAN
WriteImage(IN OUT FLASHER_RUN* Run) {
  UINT32 FlashSize;
  UINT32 BlockSize;
  UINT32 Offset;
  UINT32 Length;
  UINT32 Written;
  UINT32 Total;
  EFI_STATUS Status;

  FlashSize = PcdGet32(PcdBfvRawDataSize);
  BlockSize = PcdGet32(PcdTrevloFlashBlockSize);
  Total = 0;
  for (Offset = 0; Offset < FlashSize - BlockSize; Offset += Length) {
    Length = MIN(TREVLO_FLASH_WRITE_MAX_LENGTH, FlashSize - BlockSize - Offset);
    Status = FlasherSmmRequest(mCommBuffer, TREVLO_FLASH_WRITE_FUNCTION_WRITE, Offset,
                               Run->Image + Offset, Length, &Written);
    if (EFI_ERROR(Status)) {
      return FlasherRefuse(Run, EFI_DEVICE_ERROR, "the flash write failed at offset 0x%x: %r",
                           Offset, Status);
    }

    Total += Written;
  }

  FlasherStep("all but the reset vector's block written (%u blocks changed)", Total);
  Status = FlasherSmmRequest(mCommBuffer, TREVLO_FLASH_WRITE_FUNCTION_WRITE, Offset,
                             Run->Image + Offset, BlockSize, &Written);
  if (EFI_ERROR(Status)) {
    return FlasherRefuse(Run, EFI_DEVICE_ERROR,
                         "the flash write of the reset vector's block failed: %r", Status);
  }

  Total += Written;
  if (CompareMem((VOID*)(UINTN)PcdGet32(PcdBfvBase), Run->Image, FlashSize) != 0) {
    return FlasherRefuse(Run, EFI_DEVICE_ERROR, "the flash does not read back as the image");
  }

  FlasherStep("written and read back: %u of %u blocks changed", Total, FlashSize / BlockSize);
  return TRUE;
}

STATIC
VOID EFIAPI FlashAtStart(IN EFI_EVENT Event, IN VOID* Context) {
  FLASHER_RUN* Run;
  UINTN Size;
  EFI_STATUS Status;
  BOOLEAN Accepted;

  gBS->CloseEvent(Event);
  Run = AllocateZeroPool(sizeof *Run);
  if (Run == NULL) {
    //
    // The writer is closed whatever becomes of the start: no boot option may reach it.
    //
    FlasherStep("no memory for the flash request's judgement: nothing is flashed");
    CloseWriter();
    return;
  }

  ReadRunningImage(Run);
  AsciiStrCpyS(Run->VersionAfter, sizeof Run->VersionAfter, Run->VersionBefore);
  Size = sizeof Run->Request;
  Status = gRT->GetVariable(FLASH_REQUEST_NAME, &gTrevloFlashRequestGuid, &Run->RequestAttributes,
                            &Size, Run->Request);
  if (Status == EFI_NOT_FOUND) {
    FlasherStep("no flash request (PelQvUtility): the firmware stays %a",
                Run->HasRunningRecord ? Run->VersionBefore : "without an identity record");
    CloseWriter();
    FreePool(Run);
    gBS->FreePages((EFI_PHYSICAL_ADDRESS)(UINTN)mCommBuffer, mCommPages);
    return;
  }

  Run->Status = EFI_SUCCESS;
  if (EFI_ERROR(Status)) {
    Run->RequestSize = 0;
    Accepted =
        FlasherRefuse(Run, EFI_INVALID_PARAMETER, "the flash request cannot be read: %r", Status);
  } else {
    Run->RequestSize = Size;
    FlasherStep("flash request PelQvUtility found, %u bytes", (UINT32)Size);
    Accepted = FlasherCheckPackage(Run);
  }

  if (Run->RequestAttributes == 0) {
    Run->RequestAttributes =
        EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  }

  DeleteRequest(Run);
  if (Accepted && (Run->Certificate != NULL)) {
    //
    // The floor is kept before the image: a failure between the two leaves the old image
    // with the new floor, never the new image with an old floor.
    //
    Status = FlasherKeepState(Run, mCommBuffer);
    if (EFI_ERROR(Status)) {
      Accepted =
          FlasherRefuse(Run, EFI_DEVICE_ERROR, "the flash state could not be kept: %r", Status);
      Run->WriteFailed = TRUE;
    }
  }

  if (Accepted) {
    FlasherStep("flashing %u bytes: the firmware was %a", (UINT32)Run->ImageSize,
                Run->VersionBefore);
    Accepted = WriteImage(Run);
    Run->WriteFailed = (BOOLEAN)!Accepted;
  }

  if (Accepted) {
    TrevloVersionText(Run->ImageRecord, Run->VersionAfter);
    Run->Reason[0] = 0;
    FlasherStep("flashed: the firmware was %a and is now %a", Run->VersionBefore,
                Run->VersionAfter);
  } else {
    FlasherStep("refused: %a; the firmware stays %a", Run->Reason, Run->VersionBefore);
  }

  FlasherRecordResult(Run, Accepted);
  CloseWriter();
  if (Accepted) {
    FlasherStep("resetting");
    gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, NULL);
  }

  if (Run->File != NULL) {
    Run->File->Close(Run->File);
  }

  if (Run->Capsule != NULL) {
    FreePool(Run->Capsule);
  }

  TrevloSignatureFree(Run->Signature);

  FreePool(Run);
  gBS->FreePages((EFI_PHYSICAL_ADDRESS)(UINTN)mCommBuffer, mCommPages);
}

EFI_STATUS
EFIAPI
FlasherEntryPoint(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE* SystemTable) {
  EFI_PHYSICAL_ADDRESS Buffer;
  EFI_STATUS Status;

  //
  // The communication buffer is allocated now, before SMM is locked: after that SMM takes
  // buffers only from the runtime and reserved memory that existed when it was locked.
  //
  mCommPages = EFI_SIZE_TO_PAGES(FLASHER_COMM_BUFFER_SIZE);
  Status = gBS->AllocatePages(AllocateAnyPages, EfiRuntimeServicesData, mCommPages, &Buffer);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  mCommBuffer = (VOID*)(UINTN)Buffer;
  return EfiCreateEventReadyToBootEx(TPL_CALLBACK, FlashAtStart, NULL, &mReadyToBoot);
}
