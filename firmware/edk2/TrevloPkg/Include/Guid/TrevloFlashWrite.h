/** @file
  The SMM flash writer's communication buffer: the start-up flasher hands it the new image
  block by block, and it erases, programs and reads back each block in SMM (the code flash
  takes writes only from SMM).

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef TREVLO_FLASH_WRITE_H_
#define TREVLO_FLASH_WRITE_H_

#define TREVLO_FLASH_WRITE_GUID                      \
  {                                                  \
    0x3C9B2E47, 0x6A1D, 0x4F85, {                    \
      0xB2, 0x0E, 0x91, 0x7C, 0x4D, 0x53, 0xA8, 0x16 \
    }                                                \
  }

///
/// Functions. Write: the blocks [Offset, Offset + Length) of the code flash, counted from its
/// base, become Data; blocks that already hold it are left alone. Close: the writer takes no
/// further request until the next start (the flasher closes it when it is done, and it closes
/// itself at ExitBootServices).
///
#define TREVLO_FLASH_WRITE_FUNCTION_WRITE 1
#define TREVLO_FLASH_WRITE_FUNCTION_CLOSE 2
///
/// Write marker: the flasher's marker block, the variable flash's block behind the variable
/// store that OVMF keeps for an event log and never uses, becomes Data (one block). Only SMM
/// writes that flash, and the variable service never touches that block: the marker outlives
/// the loss of any variable (docs/firmware-side.md).
///
#define TREVLO_FLASH_WRITE_FUNCTION_WRITE_MARKER 3

///
/// The most Data one request carries.
///
#define TREVLO_FLASH_WRITE_MAX_LENGTH SIZE_64KB

typedef struct {
  UINT32 Function;
  UINT32 Offset;         ///< a multiple of the block size
  UINT32 Length;         ///< a multiple of the block size, at most the maximum
  UINT32 BlocksWritten;  ///< out: blocks erased and programmed
  EFI_STATUS Status;     ///< out
  // UINT8      Data[Length];
} TREVLO_FLASH_WRITE_REQUEST;

extern EFI_GUID gTrevloFlashWriteGuid;

#endif
