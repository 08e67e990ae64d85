/* The few EDK II types the reference firmware's call core uses, for building it on the
   development host (TREVLO_HOST_BUILD). */
#ifndef TREVLO_HOST_TYPES_H_
#define TREVLO_HOST_TYPES_H_

#include <stddef.h>
#include <stdint.h>

typedef uint8_t UINT8;
typedef uint16_t UINT16;
typedef uint32_t UINT32;
typedef uint64_t UINT64;
typedef int64_t INT64;
typedef size_t UINTN;
/* Two bytes on every host, unlike wchar_t, so names keep the layout of UTF-16 units in memory. */
typedef uint16_t CHAR16;
typedef char CHAR8;
typedef unsigned char BOOLEAN;
typedef void VOID;
typedef UINTN EFI_STATUS;

/* The fields pack into 16 bytes without padding; the call case test copies them straight into a
   16-byte array, so order and widths must stay. */
typedef struct {
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8 Data4[8];
} EFI_GUID;

#define IN
#define OUT
#define OPTIONAL
#define CONST const
#define STATIC static
#define TRUE ((BOOLEAN)1)
#define FALSE ((BOOLEAN)0)
#ifndef NULL
#define NULL ((void*)0)
#endif
#define SIZE_128KB 0x00020000

/* The top bit of the status, whatever the width of size_t: bit 63 when it has 8 bytes, which the
   test's own error bit assumes. */
#define EFI_ERROR_BIT ((EFI_STATUS)1 << (sizeof(EFI_STATUS) * 8 - 1))
#define EFI_SUCCESS ((EFI_STATUS)0)
#define EFI_INVALID_PARAMETER (EFI_ERROR_BIT | 2)
#define EFI_UNSUPPORTED (EFI_ERROR_BIT | 3)
#define EFI_BUFFER_TOO_SMALL (EFI_ERROR_BIT | 5)
/* With a 64-bit size_t this is 0x800000000000000E; the case table's 0x0E00 carries the same 14,
   shifted left by 8. */
#define EFI_NOT_FOUND (EFI_ERROR_BIT | 14)

#endif
