/** @file
  The start-up flasher's parts: the run's state, the package check, the SMM flash writer's
  client, the rollback state and the capsule result variables.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef TREVLO_FLASHER_H_
#define TREVLO_FLASHER_H_

#include <Guid/CapsuleReport.h>
#include <Guid/EventGroup.h>
#include <Guid/FileInfo.h>
#include <Guid/TrevloFlashWrite.h>
#include <Guid/WinCertificate.h>
#include <Library/BaseCryptLib.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/FmpAuthenticationLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PcdLib.h>
#include <Library/PrintLib.h>
#include <Library/TrevloIdentityRecord.h>
#include <Library/TrevloSignaturePolicy.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/FirmwareManagement.h>
#include <Protocol/SimpleFileSystem.h>
#include <Protocol/SmmCommunication.h>
#include <Uefi.h>

#define FLASH_REQUEST_NAME L"PelQvUtility"
#define FLASH_REQUEST_MAX 512

///
/// The package's pieces.
///
#define CAPSULE_HEADER_SIZE 28
#define TRAILER_SIZE 32
#define MAX_PACKAGE_SIZE (SIZE_64MB + SIZE_1MB)
#define MAX_AUTHENTICATION SIZE_64KB
#define PIECE_SIZE SIZE_1MB

#define FLASHER_COMM_BUFFER_SIZE                                                      \
  (OFFSET_OF(EFI_SMM_COMMUNICATE_HEADER, Data) + sizeof(TREVLO_FLASH_WRITE_REQUEST) + \
   TREVLO_FLASH_WRITE_MAX_LENGTH)

typedef struct {
  //
  // The running image.
  //
  BOOLEAN HasRunningRecord;
  UINT8 RunningRecord[TREVLO_IDENTITY_RECORD_SIZE];
  CHAR8 VersionBefore[16];
  CONST UINT8* Certificate;  ///< the trusted certificate (DER), NULL when none is built in
  UINTN CertificateSize;
  //
  // The request and the package.
  //
  UINT8 Request[FLASH_REQUEST_MAX];
  UINTN RequestSize;
  UINT32 RequestAttributes;
  EFI_FILE_PROTOCOL* File;  ///< the package file, open while it is judged
  UINTN FileSize;
  UINT8* Capsule;  ///< the authentication (with a certificate) and the image
  UINTN CapsuleKept;
  EFI_GUID CapsuleGuid;
  UINT8* Image;
  UINTN ImageSize;
  UINT8 ImageRecord[TREVLO_IDENTITY_RECORD_SIZE];
  UINT8 ImageHash[SHA256_DIGEST_SIZE];
  UINT64 MonotonicCount;
  TREVLO_SIGNATURE* Signature;  ///< the signature's form and policy hold; the chain is next
  CHAR8 Signer[TREVLO_SUBJECT_SIZE];
  //
  // The outcome.
  //
  EFI_STATUS Status;
  BOOLEAN WriteFailed;  ///< accepted, but the flash could not be written
  CHAR8 Reason[512];
  CHAR8 VersionAfter[16];
} FLASHER_RUN;

VOID EFIAPI FlasherStep(IN CONST CHAR8* Format, ...);

BOOLEAN
EFIAPI
FlasherRefuse(IN OUT FLASHER_RUN* Run, IN EFI_STATUS Status, IN CONST CHAR8* Format, ...);

/**
  The package checks (FlasherCheck.c): the capsule, the trailer, the identity record, the
  model and, with a certificate built in, the signature and the rollback floor. TRUE when the
  package is accepted, with Image, ImageSize, ImageRecord, ImageHash and MonotonicCount set.
**/
BOOLEAN
FlasherCheckPackage(IN OUT FLASHER_RUN* Run);

/**
  One request to the SMM flash writer through the communication buffer allocated at start.
**/
EFI_STATUS
FlasherSmmRequest(IN VOID* CommBuffer, IN UINT32 Function, IN UINT32 Offset, IN CONST UINT8* Data,
                  IN UINT32 Length, OUT UINT32* BlocksWritten OPTIONAL);

/**
  What the flasher knows of what it flashed before (FlasherResult.c): the state variable
  "TrevloFlashState" (boot-service only: the operating system can neither read nor change
  it) and the marker block in the variable flash, which outlives the loss of any variable.
**/
typedef struct {
  BOOLEAN Flashed;      ///< a signed image was flashed
  UINT64 LastCount;     ///< the floor
  BOOLEAN HasLastHash;  ///< LastHash is the image flashed with LastCount
  UINT8 LastHash[SHA256_DIGEST_SIZE];
} FLASHER_STATE;

/**
  Reads the state; FALSE, with the run refused, when the floor cannot be told: a marker that
  says a signed image was flashed with no readable state variable, a damaged marker, an
  unreadable variable.
**/
BOOLEAN
FlasherReadState(IN OUT FLASHER_RUN* Run, OUT FLASHER_STATE* State);

/**
  Keeps the accepted package's count and image: the marker first, then the variable.
**/
EFI_STATUS
FlasherKeepState(IN FLASHER_RUN* Run, IN VOID* CommBuffer);

/**
  CapsuleNNNN and CapsuleLast under EFI_CAPSULE_REPORT_GUID.
**/
VOID FlasherRecordResult(IN FLASHER_RUN* Run, IN BOOLEAN Flashed);

#endif
