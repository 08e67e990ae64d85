/** @file
  The legacy firmware area as a legacy BIOS leaves it: at the first ReadyToBoot the running
  image's last 128 KiB (read from the flash, which shows the image now running even where the
  machine's ROM alias still shows an older one) is copied into the shadow RAM behind
  0xE0000-0xFFFFF, an ACPI 1.0 RSDP pointing at the firmware's RSDT is put into a free
  paragraph of the F segment, and the PAM decoders are set to read-only RAM. The identity
  record, a raw file of the SEC firmware volume in that part of the image, is then where the
  tool's search finds it, and so is the RSDP.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <IndustryStandard/Acpi.h>
#include <IndustryStandard/Pci22.h>
#include <IndustryStandard/Q35MchIch9.h>
#include <Guid/Acpi.h>
#include <Guid/EventGroup.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PciLib.h>
#include <Library/TrevloIdentityRecord.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>

#define LEGACY_AREA_BASE 0xE0000
#define F_SEGMENT_OFFSET 0x10000

//
// PAM0 bits 5:4 decode 0xF0000-0xFFFFF; PAM5 and PAM6 both halves decode 0xE0000-0xEFFFF.
// 11b: reads and writes go to RAM; 01b: reads go to RAM, writes are dropped.
//
#define PAM_READ_WRITE 0x3
#define PAM_READ_ONLY 0x1

STATIC EFI_EVENT mReadyToBoot;

STATIC
VOID SetPam(IN UINT8 Mode) {
  PciAndThenOr8(DRAMC_REGISTER_Q35(MCH_PAM0), (UINT8)~0x30, (UINT8)(Mode << 4));
  PciWrite8(DRAMC_REGISTER_Q35(MCH_PAM5), (UINT8)(Mode | (Mode << 4)));
  PciWrite8(DRAMC_REGISTER_Q35(MCH_PAM6), (UINT8)(Mode | (Mode << 4)));
}

/**
  The RSDT the firmware's own RSDP names; 0 when it has none.
**/
STATIC
UINT32
FirmwareRsdt(OUT CHAR8* OemId) {
  UINTN Index;
  EFI_ACPI_2_0_ROOT_SYSTEM_DESCRIPTION_POINTER* Rsdp;

  for (Index = 0; Index < gST->NumberOfTableEntries; Index++) {
    if (CompareGuid(&gST->ConfigurationTable[Index].VendorGuid, &gEfiAcpi20TableGuid) ||
        CompareGuid(&gST->ConfigurationTable[Index].VendorGuid, &gEfiAcpi10TableGuid)) {
      Rsdp = gST->ConfigurationTable[Index].VendorTable;
      CopyMem(OemId, Rsdp->OemId, sizeof Rsdp->OemId);
      return Rsdp->RsdtAddress;
    }
  }

  return 0;
}

/**
  The first paragraph of the F segment whose Size bytes are all erased flash (0xFF): free
  space of the firmware volume. Returns its offset in Area, or 0 when there is none.
**/
STATIC
UINTN
FreeParagraph(IN CONST UINT8* Area, IN UINTN Size) {
  UINTN At;
  UINTN Index;

  for (At = F_SEGMENT_OFFSET; At + Size <= TREVLO_MAPPED_PART_SIZE; At += 16) {
    for (Index = 0; Index < Size && Area[At + Index] == 0xFF; Index++) {
    }

    if (Index == Size) {
      return At;
    }
  }

  return 0;
}

STATIC
VOID EFIAPI PlaceLegacyArea(IN EFI_EVENT Event, IN VOID* Context) {
  UINT8* Area;
  CONST UINT8* Record;
  CHAR8 Version[16];
  UINT32 Rsdt;
  UINTN RsdpAt;
  EFI_ACPI_1_0_ROOT_SYSTEM_DESCRIPTION_POINTER Rsdp;

  gBS->CloseEvent(Event);
  if (PciRead16(DRAMC_REGISTER_Q35(PCI_DEVICE_ID_OFFSET)) != INTEL_Q35_MCH_DEVICE_ID) {
    DEBUG((DEBUG_ERROR, "Trevlo identity: no Q35 host bridge; the legacy area stays as it is\n"));
    return;
  }

  Area =
      AllocateCopyPool(TREVLO_MAPPED_PART_SIZE, (VOID*)(UINTN)(BASE_4GB - TREVLO_MAPPED_PART_SIZE));
  if (Area == NULL) {
    return;
  }

  Record = TrevloFindIdentityRecord(Area, TREVLO_MAPPED_PART_SIZE);
  if (Record == NULL) {
    DEBUG((DEBUG_ERROR, "Trevlo identity: the image's last 128 KiB hold no identity record\n"));
  } else {
    TrevloVersionText(Record, Version);
    DEBUG((DEBUG_INFO, "Trevlo identity: record of version %a at 0x%x\n", Version,
           LEGACY_AREA_BASE + (UINTN)(Record - Area)));
  }

  ZeroMem(&Rsdp, sizeof Rsdp);
  Rsdt = FirmwareRsdt((CHAR8*)Rsdp.OemId);
  RsdpAt = FreeParagraph(Area, sizeof Rsdp);
  if ((Rsdt != 0) && (RsdpAt != 0)) {
    Rsdp.Signature = EFI_ACPI_1_0_ROOT_SYSTEM_DESCRIPTION_POINTER_SIGNATURE;
    Rsdp.Reserved = 0;
    Rsdp.RsdtAddress = Rsdt;
    Rsdp.Checksum = CalculateCheckSum8((UINT8*)&Rsdp, sizeof Rsdp);
    CopyMem(Area + RsdpAt, &Rsdp, sizeof Rsdp);
    DEBUG((DEBUG_INFO, "Trevlo identity: ACPI 1.0 RSDP at 0x%x, RSDT 0x%x\n",
           LEGACY_AREA_BASE + RsdpAt, Rsdt));
  } else {
    DEBUG((DEBUG_ERROR, "Trevlo identity: no RSDP placed (RSDT 0x%x, free paragraph 0x%x)\n", Rsdt,
           RsdpAt));
  }

  SetPam(PAM_READ_WRITE);
  CopyMem((VOID*)(UINTN)LEGACY_AREA_BASE, Area, TREVLO_MAPPED_PART_SIZE);
  SetPam(PAM_READ_ONLY);
  FreePool(Area);
}

EFI_STATUS
EFIAPI
IdentityEntryPoint(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE* SystemTable) {
  return EfiCreateEventReadyToBootEx(TPL_CALLBACK, PlaceLegacyArea, NULL, &mReadyToBoot);
}
