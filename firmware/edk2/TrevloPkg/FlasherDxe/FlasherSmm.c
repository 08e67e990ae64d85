/** @file
  The SMM flash writer's client: one request through SMM communication.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "Flasher.h"

/* Each request is built in place in the caller's CommBuffer as a communicate header, a request and
   the data, then handed to SMM, and the answer is read back from the same memory. CommBuffer needs
   room for both headers plus Length, because only Length itself is bounded here. */
EFI_STATUS
FlasherSmmRequest(IN VOID* CommBuffer, IN UINT32 Function, IN UINT32 Offset, IN CONST UINT8* Data,
                  IN UINT32 Length, OUT UINT32* BlocksWritten OPTIONAL) {
  STATIC EFI_SMM_COMMUNICATION_PROTOCOL* Communication;
  EFI_SMM_COMMUNICATE_HEADER* Header;
  TREVLO_FLASH_WRITE_REQUEST* Request;
  UINTN Size;
  EFI_STATUS Status;

  if ((CommBuffer == NULL) || (Length > TREVLO_FLASH_WRITE_MAX_LENGTH)) {
    return EFI_INVALID_PARAMETER;
  }

  if (Communication == NULL) {
    Status = gBS->LocateProtocol(&gEfiSmmCommunicationProtocolGuid, NULL, (VOID**)&Communication);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }

  Header = CommBuffer;
  CopyGuid(&Header->HeaderGuid, &gTrevloFlashWriteGuid);
  Header->MessageLength = sizeof *Request + Length;
  Request = (TREVLO_FLASH_WRITE_REQUEST*)Header->Data;
  Request->Function = Function;
  Request->Offset = Offset;
  Request->Length = Length;
  Request->BlocksWritten = 0;
  /* Preset so that a request no handler answers is reported as not started, not as success. */
  Request->Status = EFI_NOT_STARTED;
  if (Length != 0) {
    CopyMem(Request + 1, Data, Length);
  }

  Size = OFFSET_OF(EFI_SMM_COMMUNICATE_HEADER, Data) + sizeof *Request + Length;
  Status = Communication->Communicate(Communication, CommBuffer, &Size);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  if (BlocksWritten != NULL) {
    *BlocksWritten = Request->BlocksWritten;
  }

  /* Communicate's own status covers only the delivery; this one is the writer's verdict. */
  return Request->Status;
}
