/** @file
  The SMM flash writer. With the flash's secure mode, the flash takes CFI commands only
  from SMM: this handler erases (0x20, 0xD0), programs byte by byte (0x10, byte) and returns
  to read-array mode (0xFF) within one SMI for each block, so that nothing reads the flash
  while it is out of read-array mode, then reads the block back.

  It serves the start-up flasher only: it is closed by the flasher when done, and closes
  itself at ExitBootServices, after which every request is refused.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Guid/TrevloFlashWrite.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/PcdLib.h>
#include <Library/SmmMemLib.h>
#include <Library/SmmServicesTableLib.h>
#include <PiSmm.h>

#define CFI_PROGRAM_BYTE 0x10
#define CFI_BLOCK_ERASE 0x20
#define CFI_CLEAR_STATUS 0x50
#define CFI_READ_STATUS 0x70
#define CFI_ERASE_CONFIRM 0xD0
#define CFI_READ_ARRAY 0xFF
#define CFI_STATUS_READY 0x80
#define CFI_STATUS_ERRORS 0x3A
#define CFI_STATUS_POLLS 100000

STATIC BOOLEAN mClosed;

/**
  Waits until the part is ready; FALSE when it reports an error or never becomes ready.
**/
STATIC
BOOLEAN
PartReady(IN volatile UINT8* Block) {
  UINTN Poll;
  UINT8 Status;

  *Block = CFI_READ_STATUS;
  for (Poll = 0; Poll < CFI_STATUS_POLLS; Poll++) {
    Status = *Block;
    if ((Status & CFI_STATUS_READY) != 0) {
      return (BOOLEAN)((Status & CFI_STATUS_ERRORS) == 0);
    }
  }

  return FALSE;
}

STATIC
EFI_STATUS
WriteBlock(IN volatile UINT8* Block, IN CONST UINT8* Data, IN UINTN Size,
           IN OUT UINT32* BlocksWritten) {
  UINTN Index;
  BOOLEAN Ready;

  if (CompareMem((CONST VOID*)Block, Data, Size) == 0) {
    return EFI_SUCCESS;
  }

  *Block = CFI_CLEAR_STATUS;
  *Block = CFI_BLOCK_ERASE;
  *Block = CFI_ERASE_CONFIRM;
  Ready = PartReady(Block);
  for (Index = 0; Ready && Index < Size; Index++) {
    if (Data[Index] != 0xFF) {
      Block[Index] = CFI_PROGRAM_BYTE;
      Block[Index] = Data[Index];
    }
  }

  if (Ready) {
    Ready = PartReady(Block);
  }

  *Block = CFI_CLEAR_STATUS;
  *Block = CFI_READ_ARRAY;
  if (!Ready) {
    return EFI_DEVICE_ERROR;
  }

  (*BlocksWritten)++;
  return CompareMem((CONST VOID*)Block, Data, Size) == 0 ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

STATIC
EFI_STATUS
EFIAPI
FlashWriteHandler(IN EFI_HANDLE DispatchHandle, IN CONST VOID* Context OPTIONAL,
                  IN OUT VOID* CommBuffer OPTIONAL, IN OUT UINTN* CommBufferSize OPTIONAL) {
  TREVLO_FLASH_WRITE_REQUEST Request;
  TREVLO_FLASH_WRITE_REQUEST* Shared;
  UINT32 BlockSize;
  UINT32 FlashSize;
  UINT32 Offset;
  UINT32 BlocksWritten;
  EFI_STATUS Status;

  if ((CommBuffer == NULL) || (CommBufferSize == NULL) || (*CommBufferSize < sizeof Request) ||
      !SmmIsBufferOutsideSmmValid((UINTN)CommBuffer, *CommBufferSize)) {
    return EFI_SUCCESS;
  }

  Shared = (TREVLO_FLASH_WRITE_REQUEST*)CommBuffer;
  CopyMem(&Request, Shared, sizeof Request);
  BlockSize = PcdGet32(PcdTrevloFlashBlockSize);
  FlashSize = PcdGet32(PcdBfvRawDataSize);
  BlocksWritten = 0;
  if (mClosed) {
    Status = EFI_ACCESS_DENIED;
  } else if (Request.Function == TREVLO_FLASH_WRITE_FUNCTION_CLOSE) {
    mClosed = TRUE;
    Status = EFI_SUCCESS;
    DEBUG((DEBUG_INFO, "Trevlo flash writer: closed\n"));
  } else if (Request.Function == TREVLO_FLASH_WRITE_FUNCTION_WRITE_MARKER) {
    Status = ((Request.Offset != 0) || (Request.Length != BlockSize) ||
              (*CommBufferSize - sizeof Request < Request.Length))
                 ? EFI_INVALID_PARAMETER
                 : WriteBlock((volatile UINT8*)(UINTN)PcdGet32(PcdOvmfFlashNvStorageEventLogBase),
                              (CONST UINT8*)(Shared + 1), BlockSize, &BlocksWritten);
  } else if ((Request.Function != TREVLO_FLASH_WRITE_FUNCTION_WRITE) || (Request.Length == 0) ||
             (Request.Length > TREVLO_FLASH_WRITE_MAX_LENGTH) ||
             (Request.Offset % BlockSize != 0) || (Request.Length % BlockSize != 0) ||
             (Request.Offset > FlashSize) || (Request.Length > FlashSize - Request.Offset) ||
             (*CommBufferSize - sizeof Request < Request.Length)) {
    Status = EFI_INVALID_PARAMETER;
  } else {
    //
    // The data is read from the shared buffer once per byte it programs; a caller that
    // changes it meanwhile only gets a failed read-back.
    //
    Status = EFI_SUCCESS;
    for (Offset = 0; !EFI_ERROR(Status) && Offset < Request.Length; Offset += BlockSize) {
      Status = WriteBlock((volatile UINT8*)(UINTN)(PcdGet32(PcdBfvBase) + Request.Offset + Offset),
                          (CONST UINT8*)(Shared + 1) + Offset, BlockSize, &BlocksWritten);
    }
  }

  Shared->BlocksWritten = BlocksWritten;
  Shared->Status = Status;
  return EFI_SUCCESS;
}

STATIC
EFI_STATUS
EFIAPI
CloseAtExitBootServices(IN CONST EFI_GUID* Protocol, IN VOID* Interface, IN EFI_HANDLE Handle) {
  mClosed = TRUE;
  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
FlashWriteEntryPoint(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE* SystemTable) {
  EFI_STATUS Status;
  EFI_HANDLE Handle;
  VOID* Registration;

  Status = gSmst->SmmRegisterProtocolNotify(&gEdkiiSmmExitBootServicesProtocolGuid,
                                            CloseAtExitBootServices, &Registration);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  return gSmst->SmiHandlerRegister(FlashWriteHandler, &gTrevloFlashWriteGuid, &Handle);
}
