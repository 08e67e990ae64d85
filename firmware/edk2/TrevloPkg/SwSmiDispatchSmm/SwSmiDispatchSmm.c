/** @file
  The software SMI dispatcher. The platform raises an SMI on every write to the APM control
  port (0xB2); this root handler reads the value written there and calls the child handler
  registered for that value through EFI_SMM_SW_DISPATCH2_PROTOCOL.

  Which processor wrote the port cannot be read from the save state on this platform, so the
  context's SwSmiCpuIndex is the processor that runs the handler; a child that must know its
  caller identifies it from the registers the caller loaded.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PiSmm.h>
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/SmmServicesTableLib.h>
#include <Protocol/SmmSwDispatch2.h>

#define APM_CONTROL_PORT 0xB2
#define APM_STATUS_PORT 0xB3
#define MAX_SW_VALUE 0xFF

#define SW_CHILD_SIGNATURE SIGNATURE_32('T', 'S', 'W', 'C')

typedef struct {
  UINT32 Signature;
  LIST_ENTRY Link;
  UINTN Value;
  EFI_SMM_HANDLER_ENTRY_POINT2 Handler;
} SW_CHILD;

STATIC LIST_ENTRY mChildren = INITIALIZE_LIST_HEAD_VARIABLE(mChildren);

STATIC
SW_CHILD* FindChild(IN UINTN Value) {
  LIST_ENTRY* Link;
  SW_CHILD* Child;

  for (Link = GetFirstNode(&mChildren); !IsNull(&mChildren, Link);
       Link = GetNextNode(&mChildren, Link)) {
    Child = BASE_CR(Link, SW_CHILD, Link);
    if (Child->Value == Value) {
      return Child;
    }
  }

  return NULL;
}

STATIC
EFI_STATUS
EFIAPI
SwSmiRegister(IN CONST EFI_SMM_SW_DISPATCH2_PROTOCOL* This,
              IN EFI_SMM_HANDLER_ENTRY_POINT2 DispatchFunction,
              IN OUT EFI_SMM_SW_REGISTER_CONTEXT* RegisterContext, OUT EFI_HANDLE* DispatchHandle) {
  SW_CHILD* Child;
  UINTN Value;

  if ((DispatchFunction == NULL) || (RegisterContext == NULL) || (DispatchHandle == NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  Value = RegisterContext->SwSmiInputValue;
  if (Value == (UINTN)-1) {
    //
    // Any free value; 0 is what the SMM communication's own trigger writes.
    //
    for (Value = 1; Value <= MAX_SW_VALUE && FindChild(Value) != NULL; Value++) {
    }

    if (Value > MAX_SW_VALUE) {
      return EFI_OUT_OF_RESOURCES;
    }
  } else if ((Value > MAX_SW_VALUE) || (FindChild(Value) != NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  Child = AllocatePool(sizeof *Child);
  if (Child == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }

  Child->Signature = SW_CHILD_SIGNATURE;
  Child->Value = Value;
  Child->Handler = DispatchFunction;
  InsertTailList(&mChildren, &Child->Link);
  RegisterContext->SwSmiInputValue = Value;
  *DispatchHandle = (EFI_HANDLE)Child;
  DEBUG((DEBUG_INFO, "Trevlo SW SMI dispatcher: handler for 0x%02x registered\n", Value));
  return EFI_SUCCESS;
}

STATIC
EFI_STATUS
EFIAPI
SwSmiUnRegister(IN CONST EFI_SMM_SW_DISPATCH2_PROTOCOL* This, IN EFI_HANDLE DispatchHandle) {
  LIST_ENTRY* Link;

  for (Link = GetFirstNode(&mChildren); !IsNull(&mChildren, Link);
       Link = GetNextNode(&mChildren, Link)) {
    if ((EFI_HANDLE)BASE_CR(Link, SW_CHILD, Link) == DispatchHandle) {
      RemoveEntryList(Link);
      FreePool(DispatchHandle);
      return EFI_SUCCESS;
    }
  }

  return EFI_INVALID_PARAMETER;
}

STATIC EFI_SMM_SW_DISPATCH2_PROTOCOL mSwDispatch = {SwSmiRegister, SwSmiUnRegister, MAX_SW_VALUE};

STATIC
UINT8
ReadPort(IN UINT16 Port) {
  UINT8 Value;

  Value = 0;
  gSmst->SmmIo.Io.Read(&gSmst->SmmIo, SMM_IO_UINT8, Port, 1, &Value);
  return Value;
}

/**
  The root handler, called on every SMI.
**/
STATIC
EFI_STATUS
EFIAPI
SwSmiRootHandler(IN EFI_HANDLE DispatchHandle, IN CONST VOID* Context OPTIONAL,
                 IN OUT VOID* CommBuffer OPTIONAL, IN OUT UINTN* CommBufferSize OPTIONAL) {
  UINT8 Value;
  SW_CHILD* Child;
  EFI_SMM_SW_CONTEXT SwContext;
  UINTN Size;

  Value = ReadPort(APM_CONTROL_PORT);
  Child = FindChild(Value);
  if (Child == NULL) {
    return EFI_WARN_INTERRUPT_SOURCE_PENDING;
  }

  SwContext.SwSmiCpuIndex = gSmst->CurrentlyExecutingCpu;
  SwContext.CommandPort = Value;
  SwContext.DataPort = ReadPort(APM_STATUS_PORT);
  Size = sizeof SwContext;
  Child->Handler((EFI_HANDLE)Child, NULL, &SwContext, &Size);
  return EFI_WARN_INTERRUPT_SOURCE_QUIESCED;
}

EFI_STATUS
EFIAPI
SwSmiDispatchEntryPoint(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE* SystemTable) {
  EFI_STATUS Status;
  EFI_HANDLE RootHandle;
  EFI_HANDLE Handle;

  Status = gSmst->SmiHandlerRegister(SwSmiRootHandler, NULL, &RootHandle);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  Handle = NULL;
  return gSmst->SmmInstallProtocolInterface(&Handle, &gEfiSmmSwDispatch2ProtocolGuid,
                                            EFI_NATIVE_INTERFACE, &mSwDispatch);
}
