/** @file
  The firmware's identity record (64 bytes, beginning "$CN1368$", its 8-bit sum 0) and the
  rule that finds the one an image carries: the first occurrence with a valid checksum in
  the image's last 128 KiB, the part the legacy firmware area 0xE0000-0xFFFFF shows.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef TREVLO_IDENTITY_RECORD_H_
#define TREVLO_IDENTITY_RECORD_H_

#ifdef TREVLO_HOST_BUILD
#include "TrevloHostTypes.h"
#else
#include <Uefi.h>
#endif

#define TREVLO_IDENTITY_RECORD_SIZE 64
#define TREVLO_MAPPED_PART_SIZE SIZE_128KB

#define TREVLO_RECORD_MODEL_OFFSET 0x0A
#define TREVLO_RECORD_MODEL_SIZE 32
#define TREVLO_RECORD_PHASE_OFFSET 0x2A
#define TREVLO_RECORD_MAJOR_OFFSET 0x2B
#define TREVLO_RECORD_MINOR_OFFSET 0x2C
#define TREVLO_RECORD_REVISION_OFFSET 0x2D
#define TREVLO_RECORD_MIN_MAJOR_OFFSET 0x37
#define TREVLO_RECORD_MIN_MINOR_OFFSET 0x38

/**
  The first record with a valid checksum in Bytes[0..Size); NULL when there is none.
**/
CONST UINT8* TrevloFindIdentityRecord(IN CONST UINT8* Bytes, IN UINTN Size);

/**
  The record's model name as the tool compares it: upper case, without spaces and tabs at
  either end and without trailing dots, NUL-terminated in Model (at least 33 bytes).
**/
VOID TrevloComparableModel(IN CONST UINT8* Record, OUT CHAR8* Model);

/**
  The version text ("L2.05", "L2.05A"), NUL-terminated in Text (at least 16 bytes).
**/
VOID TrevloVersionText(IN CONST UINT8* Record, OUT CHAR8* Text);

#endif
