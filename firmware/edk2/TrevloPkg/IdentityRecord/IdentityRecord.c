/** @file
  The identity record's search and texts (TrevloIdentityRecord.h).

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Library/TrevloIdentityRecord.h>

/* Finds the identity record in a buffer of image bytes and turns its fields into text. The search
   returns a pointer into the caller's buffer, not a copy, and the text functions read at fixed
   offsets from such a pointer without checking signature or checksum again. */
STATIC CONST CHAR8 mSignature[8] = {'$', 'C', 'N', '1', '3', '6', '8', '$'};

CONST UINT8* TrevloFindIdentityRecord(IN CONST UINT8* Bytes, IN UINTN Size) {
  UINTN At;
  UINTN Index;
  UINT8 Sum;

  /* The size test comes first: for a buffer shorter than a record the unsigned subtraction would
     wrap. */
  for (At = 0; Size >= TREVLO_IDENTITY_RECORD_SIZE && At <= Size - TREVLO_IDENTITY_RECORD_SIZE;
       At++) {
    for (Index = 0; Index < sizeof mSignature && Bytes[At + Index] == (UINT8)mSignature[Index];
         Index++) {
    }

    if (Index < sizeof mSignature) {
      continue;
    }

    Sum = 0;
    for (Index = 0; Index < TREVLO_IDENTITY_RECORD_SIZE; Index++) {
      Sum = (UINT8)(Sum + Bytes[At + Index]);
    }

    /* A signature whose 64 bytes do not sum to 0 modulo 256 is passed over, and the search goes on
       at the next byte. */
    if (Sum == 0) {
      return Bytes + At;
    }
  }

  return NULL;
}

VOID TrevloComparableModel(IN CONST UINT8* Record, OUT CHAR8* Model) {
  UINTN Length;
  UINTN First;
  UINTN Index;
  CHAR8 Char;

  for (Length = 0;
       Length < TREVLO_RECORD_MODEL_SIZE && Record[TREVLO_RECORD_MODEL_OFFSET + Length] != 0;
       Length++) {
  }

  First = 0;
  while (First < Length && (Record[TREVLO_RECORD_MODEL_OFFSET + First] == ' ' ||
                            Record[TREVLO_RECORD_MODEL_OFFSET + First] == '\t')) {
    First++;
  }

  while (Length > First && (Record[TREVLO_RECORD_MODEL_OFFSET + Length - 1] == ' ' ||
                            Record[TREVLO_RECORD_MODEL_OFFSET + Length - 1] == '\t')) {
    Length--;
  }

  while (Length > First && Record[TREVLO_RECORD_MODEL_OFFSET + Length - 1] == '.') {
    Length--;
  }

  /* Length is an end index here, not a count, so Length - First characters are written, at most 32
     before the NUL. */
  for (Index = First; Index < Length; Index++) {
    Char = (CHAR8)Record[TREVLO_RECORD_MODEL_OFFSET + Index];
    if ((Char >= 'a') && (Char <= 'z')) {
      Char = (CHAR8)(Char - 'a' + 'A');
    }

    Model[Index - First] = Char;
  }

  Model[Length - First] = 0;
}

STATIC
UINTN
PutNumber(OUT CHAR8* Text, IN UINTN Value, IN UINTN MinDigits) {
  CHAR8 Digits[4];
  UINTN Count;
  UINTN Index;

  /* Digits are collected lowest first, padded, then reversed: 5 with MinDigits 2 is stored as '5',
     '0' and comes out as "05". */
  Count = 0;
  do {
    Digits[Count++] = (CHAR8)('0' + Value % 10);
    Value /= 10;
  } while (Value != 0);

  while (Count < MinDigits) {
    Digits[Count++] = '0';
  }

  for (Index = 0; Index < Count; Index++) {
    Text[Index] = Digits[Count - 1 - Index];
  }

  return Count;
}

VOID TrevloVersionText(IN CONST UINT8* Record, OUT CHAR8* Text) {
  UINTN At;
  UINT8 Revision;

  At = 0;
  Text[At++] = (CHAR8)Record[TREVLO_RECORD_PHASE_OFFSET];
  At += PutNumber(Text + At, Record[TREVLO_RECORD_MAJOR_OFFSET], 1);
  Text[At++] = '.';
  At += PutNumber(Text + At, Record[TREVLO_RECORD_MINOR_OFFSET], 2);
  Revision = Record[TREVLO_RECORD_REVISION_OFFSET];
  /* A revision of '0' or a zero byte adds no suffix. */
  if ((Revision != '0') && (Revision != 0)) {
    Text[At++] = (CHAR8)Revision;
  }

  Text[At] = 0;
}
