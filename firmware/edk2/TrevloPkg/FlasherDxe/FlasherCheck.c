/** @file
  The start-up flasher's judgement of the request and the package it names, in the order and
  with the rules of the virtual board's firmware start-up (FlasherDxe.c lists them).

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "Flasher.h"

// Turns the raw request bytes into a path, the path into an open file, and the file into an image
// in memory that may be flashed, stopping at the first rule that fails. The three stages run in
// that order from FlasherCheckPackage and pass their results on through FLASHER_RUN. Cheap tests
// on headers and the signature's form come before the single pass that hashes the file and fills
// the image buffer; the tests on the image's contents follow that pass. A refusal leaves its
// status and reason in the run, and the open file, buffer and signature stay there for
// FlashAtStart to release.
#define REQUEST_HEADER_SIZE 9
#define REQUEST_TYPE_FLASH 2

// Builds the value byte by byte, lowest first, so the source needs no alignment: 1C 00 00 00 gives
// 28. The casts come before the shifts because a byte of 0x80 or more shifted left by 24 as an int
// would overflow.
STATIC
UINT32
Load32(IN CONST UINT8* Bytes) {
  return (UINT32)Bytes[0] | ((UINT32)Bytes[1] << 8) | ((UINT32)Bytes[2] << 16) |
         ((UINT32)Bytes[3] << 24);
}

// Path must have room for the characters and a terminator. The request buffer's 512 bytes leave at
// most (512 - 9) / 2 = 251 characters, which fit both Path and Shown with the closing zero.
STATIC
BOOLEAN
CheckRequest(IN OUT FLASHER_RUN* Run, OUT CHAR16* Path) {
  CONST UINT8* Request;
  UINTN Units;
  UINTN Index;
  CHAR16 Unit;
  CHAR8 Shown[FLASH_REQUEST_MAX / 2];

  Request = Run->Request;
  // The length is tested first because the lines below read the nine header bytes, and the
  // unsigned subtraction would wrap for a shorter request. 9 bytes pass here with an empty path,
  // 10 are refused and 11 hold one character.
  if ((Run->RequestSize < REQUEST_HEADER_SIZE) ||
      ((Run->RequestSize - REQUEST_HEADER_SIZE) % 2 != 0)) {
    return FlasherRefuse(
        Run, EFI_INVALID_PARAMETER,
        "the request's %u bytes are not a 9-byte header followed by whole UCS-2 characters",
        (UINT32)Run->RequestSize);
  }

  Units = (Run->RequestSize - REQUEST_HEADER_SIZE) / 2;
  for (Index = 0; Index < Units; Index++) {
    // Characters are stored low byte first: 5C 00 becomes 0x005C, the backslash. Shown is a
    // printable copy for the debug line, with a question mark for anything outside plain ASCII.
    Path[Index] = (CHAR16)(Request[REQUEST_HEADER_SIZE + 2 * Index] |
                           (Request[REQUEST_HEADER_SIZE + 2 * Index + 1] << 8));
    Shown[Index] = (Path[Index] >= 0x20 && Path[Index] < 0x7F) ? (CHAR8)Path[Index] : '?';
  }

  Path[Units] = 0;
  Shown[Units] = 0;
  // Logged before the fields are judged, so the console shows what a refused request held.
  FlasherStep(
      "request: RequestType %u, OptionFlags 0x%04x, TotalSize %u, Offset 0x%08x, path \"%a\"",
      Request[0], Request[1] | (Request[2] << 8), Request[3], Load32(Request + 4), Shown);
  if (Request[0] != REQUEST_TYPE_FLASH) {
    return FlasherRefuse(Run, EFI_INVALID_PARAMETER, "RequestType %u is not 2, a flash request",
                         Request[0]);
  }

  if (Request[8] != 0) {
    return FlasherRefuse(Run, EFI_INVALID_PARAMETER,
                         "the request's HeaderEnd byte is 0x%02x, not 0", Request[8]);
  }

  // TotalSize is a single byte, so an accepted request has at most 255 bytes, which is a path of
  // (255 - 9) / 2 = 123 characters.
  if (Request[3] != Run->RequestSize) {
    return FlasherRefuse(Run, EFI_INVALID_PARAMETER,
                         "TotalSize %u does not match the request's %u bytes", Request[3],
                         (UINT32)Run->RequestSize);
  }

  if (Units == 0) {
    return FlasherRefuse(Run, EFI_INVALID_PARAMETER, "the request names no file");
  }

  // The colon is looked for before the leading backslash, so a path such as C:\A.BIN is refused
  // for naming a drive and not for its first character.
  for (Index = 0; Index < Units; Index++) {
    if (Path[Index] == L':') {
      return FlasherRefuse(Run, EFI_INVALID_PARAMETER,
                           "the request's path names a drive; the firmware reads only drive C");
    }
  }

  if (Path[0] != L'\\') {
    return FlasherRefuse(Run, EFI_INVALID_PARAMETER,
                         "the request's path does not begin at the drive's root (\"\\\")");
  }

  // The lower bound also refuses a zero inside the path. Without it the file system would see a
  // path cut short at that zero, not the whole path the request holds.
  for (Index = 0; Index < Units; Index++) {
    Unit = Path[Index];
    if ((Unit < 0x20) || (Unit > 0xFF)) {
      return FlasherRefuse(
          Run, EFI_INVALID_PARAMETER,
          "the request's path holds the code unit 0x%04x, which is no 8-bit DOS character", Unit);
    }
  }

  return TRUE;
}

/**
  The file's EFI_FILE_INFO in pool memory; NULL when it cannot be had.
**/
STATIC
EFI_FILE_INFO* GetFileInfo(IN EFI_FILE_PROTOCOL* File) {
  EFI_FILE_INFO* Info;
  UINTN Size;
  EFI_STATUS Status;

  // The first call passes no buffer and is expected to fail with the size needed; any other status
  // counts as failure. The 64 KiB limit bounds the allocation, since the size comes from the file
  // system driver.
  Size = 0;
  Status = File->GetInfo(File, &gEfiFileInfoGuid, &Size, NULL);
  if ((Status != EFI_BUFFER_TOO_SMALL) || (Size > SIZE_64KB)) {
    return NULL;
  }

  Info = AllocatePool(Size);
  if ((Info != NULL) && EFI_ERROR(File->GetInfo(File, &gEfiFileInfoGuid, &Size, Info))) {
    FreePool(Info);
    Info = NULL;
  }

  return Info;
}

/**
  Reads Path from the first FAT volume that holds it, every controller connected first.
**/
STATIC
BOOLEAN
ReadPackageFile(IN OUT FLASHER_RUN* Run, IN CHAR16* Path) {
  EFI_STATUS Status;
  EFI_HANDLE* Handles;
  UINTN Count;
  UINTN Index;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* Volume;
  EFI_FILE_PROTOCOL* Root;
  EFI_FILE_PROTOCOL* File;
  EFI_FILE_INFO* Info;

  // Disks that no driver has been connected to yet offer no file system handle, so the search
  // below would miss them. Connecting is recursive, to reach partitions and their file systems,
  // and its results are ignored because many handles are not controllers at all.
  Status = gBS->LocateHandleBuffer(AllHandles, NULL, NULL, &Count, &Handles);
  if (!EFI_ERROR(Status)) {
    for (Index = 0; Index < Count; Index++) {
      gBS->ConnectController(Handles[Index], NULL, NULL, TRUE);
    }

    FreePool(Handles);
  }

  Status = gBS->LocateHandleBuffer(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, NULL, &Count,
                                   &Handles);
  if (EFI_ERROR(Status)) {
    return FlasherRefuse(Run, EFI_NOT_FOUND, "C:%s cannot be opened: there is no FAT volume", Path);
  }

  File = NULL;
  // The order of the handles decides which volume wins when several hold the path. A volume that
  // cannot be opened is passed over, not treated as a failure of the request.
  for (Index = 0; Index < Count && File == NULL; Index++) {
    Status =
        gBS->HandleProtocol(Handles[Index], &gEfiSimpleFileSystemProtocolGuid, (VOID**)&Volume);
    if (EFI_ERROR(Status) || EFI_ERROR(Volume->OpenVolume(Volume, &Root))) {
      continue;
    }

    // File is the loop's stop condition, so it is set back to NULL after a failed open, whatever
    // the driver left in it.
    if (EFI_ERROR(Root->Open(Root, &File, Path, EFI_FILE_MODE_READ, 0))) {
      File = NULL;
    }

    Root->Close(Root);
  }

  FreePool(Handles);
  if (File == NULL) {
    return FlasherRefuse(Run, EFI_NOT_FOUND,
                         "C:%s cannot be opened: there is no such file on the FAT volumes", Path);
  }

  Info = GetFileInfo(File);
  // The size is compared while still 64 bits wide, before it is narrowed to UINTN. The limit of 65
  // MiB also keeps the later casts to UINT32 exact.
  if ((Info == NULL) || ((Info->Attribute & EFI_FILE_DIRECTORY) != 0) ||
      (Info->FileSize > MAX_PACKAGE_SIZE)) {
    // Run->File is not set yet, so the caller's clean-up would not find this handle; it has to be
    // closed here.
    File->Close(File);
    if (Info != NULL) {
      FreePool(Info);
    }

    return FlasherRefuse(Run, EFI_BAD_BUFFER_SIZE, "C:%s is no file of at most %u bytes", Path,
                         MAX_PACKAGE_SIZE);
  }

  Run->FileSize = (UINTN)Info->FileSize;
  FreePool(Info);
  // From here the run owns the handle. ReadAt uses it, and FlashAtStart closes it after the
  // outcome is recorded.
  Run->File = File;
  FlasherStep("file: C:%s, %u bytes", Path, (UINT32)Run->FileSize);
  return TRUE;
}

/**
  Size bytes of the package file from Offset; FALSE when there are not that many.
**/
STATIC
BOOLEAN
ReadAt(IN FLASHER_RUN* Run, IN UINTN Offset, OUT VOID* Buffer, IN UINTN Size) {
  UINTN Done;
  UINTN Got;

  if (EFI_ERROR(Run->File->SetPosition(Run->File, Offset))) {
    return FALSE;
  }

  // A read may return fewer bytes than asked for, so it is repeated from where it stopped. Zero
  // bytes mean the end of the file; without that test the loop would not end.
  for (Done = 0; Done < Size; Done += Got) {
    Got = Size - Done;
    if (EFI_ERROR(Run->File->Read(Run->File, &Got, (UINT8*)Buffer + Done)) || (Got == 0)) {
      return FALSE;
    }
  }

  return TRUE;
}

/**
  The one pass over the file: every byte before the trailer hashed, the bytes from KeptFrom
  on (the authentication and the image) copied into Run->Capsule on the way, then the trailer
  compared with the hash.
**/
STATIC
BOOLEAN
CheckTrailer(IN OUT FLASHER_RUN* Run, IN UINTN Body, IN UINTN KeptFrom) {
  VOID* Sha;
  UINT8* Piece;
  UINTN At;
  UINTN Size;
  UINTN From;
  UINTN To;
  UINT8 Hash[SHA256_DIGEST_SIZE];
  UINT8 Trailer[TRAILER_SIZE];
  BOOLEAN Read;

  Sha = AllocatePool(Sha256GetContextSize());
  Piece = AllocatePool(PIECE_SIZE);
  // Each failure clears Read, which ends the loop and skips the remaining hash calls, so both
  // buffers are freed in one place below.
  Read = (BOOLEAN)(Sha != NULL && Piece != NULL && Sha256Init(Sha));
  for (At = 0; Read && At < Body; At += Size) {
    Size = MIN(PIECE_SIZE, Body - At);
    Read = (BOOLEAN)(ReadAt(Run, At, Piece, Size) && Sha256Update(Sha, Piece, Size));
    // Finds the part of this piece that belongs in Run->Capsule. With KeptFrom 28, the first piece
    // is copied from its byte 28 to the buffer's start, and the second, at file offset 0x100000,
    // goes whole to buffer offset 0x100000 - 28. A piece outside the kept range gives From >= To
    // and copies nothing.
    From = MAX(At, KeptFrom);
    To = MIN(At + Size, KeptFrom + Run->CapsuleKept);
    if (Read && (From < To)) {
      CopyMem(Run->Capsule + (From - KeptFrom), Piece + (From - At), To - From);
    }
  }

  Read = (BOOLEAN)(Read && Sha256Final(Sha, Hash) && ReadAt(Run, Body, Trailer, sizeof Trailer));
  if (Sha != NULL) {
    FreePool(Sha);
  }

  if (Piece != NULL) {
    FreePool(Piece);
  }

  // A failed allocation, a failed hash call and a short read all end here; a mismatch is judged
  // separately below.
  if (!Read) {
    return FlasherRefuse(Run, EFI_DEVICE_ERROR, "the file cannot be read to check its trailer");
  }

  if (CompareMem(Hash, Trailer, sizeof Hash) != 0) {
    return FlasherRefuse(Run, EFI_CRC_ERROR,
                         "the trailer does not match the package's contents: the package is "
                         "damaged or was changed after it was built");
  }

  FlasherStep("trailer: SHA-256 matches");
  return TRUE;
}

// The order of the steps matters: each size is bounded before it is used in a subtraction or an
// allocation, and Run->Image has no contents until CheckTrailer has run. Without a trusted
// certificate the signature, rollback and minimum version steps are skipped, while the trailer and
// model are still checked.
STATIC
BOOLEAN
CheckPackage(IN OUT FLASHER_RUN* Run) {
  UINT8 Header[CAPSULE_HEADER_SIZE];
  UINT8* Capsule;
  UINT32 Offset;
  UINT32 HeaderSize;
  UINT32 CapsuleImageSize;
  UINTN Body;
  UINTN AuthenticationSize;
  EFI_FIRMWARE_IMAGE_AUTHENTICATION* Authentication;
  FLASHER_STATE State;
  CHAR8 Anchor[TREVLO_SUBJECT_SIZE];
  CONST UINT8* Record;
  CHAR8 Model[TREVLO_RECORD_MODEL_SIZE + 1];
  CHAR8 RunningModel[TREVLO_RECORD_MODEL_SIZE + 1];
  CHAR8 Version[16];
  RETURN_STATUS Verified;

  Offset = Load32(Run->Request + 4);
  if (Run->FileSize < TRAILER_SIZE) {
    return FlasherRefuse(Run, EFI_BAD_BUFFER_SIZE,
                         "the file is too short to hold a package's 32-byte trailer");
  }

  Body = Run->FileSize - TRAILER_SIZE;
  // Offset is compared with Body first so that the subtraction cannot wrap. A 100-byte file has a
  // Body of 68: Offset 40 leaves exactly 28 bytes and passes, 41 leaves 27 and is refused.
  if ((Offset > Body) || (Body - Offset < CAPSULE_HEADER_SIZE)) {
    return FlasherRefuse(Run, EFI_BAD_BUFFER_SIZE,
                         "the capsule header at Offset 0x%08x does not lie within the %u bytes "
                         "before the file's trailer",
                         Offset, (UINT32)Body);
  }

  if (!ReadAt(Run, Offset, Header, sizeof Header)) {
    return FlasherRefuse(Run, EFI_DEVICE_ERROR,
                         "the capsule header at Offset 0x%08x cannot be read", Offset);
  }

  Capsule = Header;
  CopyMem(&Run->CapsuleGuid, Capsule, sizeof(EFI_GUID));
  HeaderSize = Load32(Capsule + 16);
  CapsuleImageSize = Load32(Capsule + 24);
  FlasherStep(
      "capsule: at 0x%08x, CapsuleGuid %g, HeaderSize %u, Flags 0x%08x, CapsuleImageSize %u",
      Offset, &Run->CapsuleGuid, HeaderSize, Load32(Capsule + 20), CapsuleImageSize);
  if (!CompareGuid(&Run->CapsuleGuid, &gTrevloPackageCapsuleGuid)) {
    return FlasherRefuse(Run, EFI_UNSUPPORTED, "the capsule GUID %g is not one this board accepts",
                         &Run->CapsuleGuid);
  }

  // A header longer than 28 bytes is allowed because the authentication lies in the extra space.
  // The upper bound keeps the image size computed below from wrapping.
  if ((HeaderSize < CAPSULE_HEADER_SIZE) || (HeaderSize > CapsuleImageSize)) {
    return FlasherRefuse(
        Run, EFI_BAD_BUFFER_SIZE,
        "the capsule's HeaderSize %u is not between 28 and its CapsuleImageSize %u", HeaderSize,
        CapsuleImageSize);
  }

  // CapsuleImageSize counts the header as well as the image. Bytes between the capsule's end and
  // the trailer are allowed, and the trailer's hash covers them too.
  if (Body - Offset < CapsuleImageSize) {
    return FlasherRefuse(
        Run, EFI_BAD_BUFFER_SIZE,
        "the capsule's CapsuleImageSize %u reaches beyond the %u bytes before the file's trailer",
        CapsuleImageSize, (UINT32)Body);
  }

  Run->ImageSize = CapsuleImageSize - HeaderSize;
  if (Run->ImageSize == 0) {
    return FlasherRefuse(Run, EFI_BAD_BUFFER_SIZE, "the capsule holds no firmware image");
  }

  // WriteImage takes the flash part's full size from Run->Image and compares as much after
  // writing, so a shorter image would make it read past the buffer.
  if (Run->ImageSize != PcdGet32(PcdBfvRawDataSize)) {
    return FlasherRefuse(Run, EFI_BAD_BUFFER_SIZE,
                         "the image's %u bytes are not the %u bytes of this board's flash part",
                         (UINT32)Run->ImageSize, PcdGet32(PcdBfvRawDataSize));
  }

  //
  // A board that trusts a certificate flashes only a package signed for it, and never one
  // older than the last it flashed.
  //
  Authentication = NULL;
  AuthenticationSize = 0;
  ZeroMem(&State, sizeof State);
  if ((Run->Certificate != NULL) && (HeaderSize == CAPSULE_HEADER_SIZE)) {
    return FlasherRefuse(Run, EFI_SECURITY_VIOLATION,
                         "the package is not signed: this board flashes only packages signed for "
                         "its trusted certificate");
  }

  if (Run->Certificate != NULL) {
    AuthenticationSize = HeaderSize - CAPSULE_HEADER_SIZE;
    if (AuthenticationSize > MAX_AUTHENTICATION) {
      return FlasherRefuse(Run, EFI_SECURITY_VIOLATION,
                           "the capsule's header area holds %u bytes behind the header, more than "
                           "the %u an authentication may take",
                           (UINT32)AuthenticationSize, MAX_AUTHENTICATION);
    }
  }

  //
  // What is kept of the file: the authentication (read now) and the image right behind it,
  // as the PKCS#7 check takes them.
  //
  Run->CapsuleKept = AuthenticationSize + Run->ImageSize;
  Run->Capsule = AllocatePool(Run->CapsuleKept);
  if (Run->Capsule == NULL) {
    return FlasherRefuse(Run, EFI_OUT_OF_RESOURCES, "no memory for the image");
  }

  // With an authentication of 0x800 bytes the image starts at buffer offset 0x800; without a
  // certificate both pointers are equal.
  Run->Image = Run->Capsule + AuthenticationSize;
  if (Run->Certificate != NULL) {
    Authentication = (EFI_FIRMWARE_IMAGE_AUTHENTICATION*)Run->Capsule;
    // Read ahead of the full pass so that a package with an unacceptable signature is refused
    // before the whole file is hashed.
    if (!ReadAt(Run, Offset + CAPSULE_HEADER_SIZE, Run->Capsule, AuthenticationSize)) {
      return FlasherRefuse(Run, EFI_DEVICE_ERROR, "the capsule's header area cannot be read");
    }

    // The length test comes first so that the fields read after it lie inside the buffer. dwLength
    // leaves out the 8-byte count in front of it: 0x800 bytes of authentication need a dwLength of
    // 0x7F8. Demanding equality also rules out extra bytes behind the certificate data.
    if ((AuthenticationSize < OFFSET_OF(EFI_FIRMWARE_IMAGE_AUTHENTICATION, AuthInfo.CertData)) ||
        (ReadUnaligned32(&Authentication->AuthInfo.Hdr.dwLength) !=
         AuthenticationSize - sizeof(UINT64)) ||
        (Authentication->AuthInfo.Hdr.wRevision != 0x0200) ||
        (Authentication->AuthInfo.Hdr.wCertificateType != WIN_CERT_TYPE_EFI_GUID) ||
        !CompareGuid(&Authentication->AuthInfo.CertType, &gEfiCertPkcs7Guid)) {
      return FlasherRefuse(Run, EFI_SECURITY_VIOLATION,
                           "the capsule's header area holds no PKCS#7 image authentication");
    }

    //
    // The signature's form and the policy, before anything else is made of it: stricter
    // than the PKCS#7 verifier, as the virtual board's start-up judges it.
    //
    Run->MonotonicCount = ReadUnaligned64(&Authentication->MonotonicCount);
    // The helper writes its own text to Run->Reason, so only the status is set on failure;
    // FlasherRefuse would overwrite that text. Signer is merely a claim until the chain and
    // signature are checked.
    if (!TrevloSignatureBegin(
            Authentication->AuthInfo.CertData,
            AuthenticationSize - OFFSET_OF(EFI_FIRMWARE_IMAGE_AUTHENTICATION, AuthInfo.CertData),
            &Run->Signature, Run->Signer, sizeof Run->Signer, Run->Reason, sizeof Run->Reason)) {
      Run->Status = EFI_SECURITY_VIOLATION;
      return FALSE;
    }

    FlasherStep("authentication: monotonic count %lu, claims to be signed by %a",
                Run->MonotonicCount, Run->Signer);
    if (!TrevloSignaturePolicy(Run->Signature, Run->Reason, sizeof Run->Reason)) {
      Run->Status = EFI_SECURITY_VIOLATION;
      return FALSE;
    }

    if (!FlasherReadState(Run, &State)) {
      return FALSE;
    }

    FlasherStep("rollback floor: %a%lu", State.Flashed ? "last flashed " : "never flashed, ",
                State.LastCount);
    // With a last count of 7, a package with 6 is refused, 8 passes, and 7 has to wait for the
    // image's hash at the end. The count is still unproven here; AuthenticateFmpImage confirms it
    // later as part of the signed data.
    if (State.Flashed && (Run->MonotonicCount < State.LastCount)) {
      return FlasherRefuse(Run, EFI_SECURITY_VIOLATION,
                           "the package's monotonic count %lu is below the last flashed, %lu: it "
                           "would bring back an older firmware",
                           Run->MonotonicCount, State.LastCount);
    }
  }

  // The kept range starts right behind the 28-byte header when there is an authentication, and at
  // the image when there is none. The steps below that read Run->Image depend on this call having
  // filled it.
  if (!CheckTrailer(Run, Body, Offset + HeaderSize - AuthenticationSize)) {
    return FALSE;
  }

  if (Authentication != NULL) {
    //
    // The chain as the virtual board builds it, for its reason; then EDK II's verifier,
    // which builds the chain again and checks the signature over the image and the count.
    //
    if (!TrevloSignatureChain(Run->Signature, Run->Certificate, Run->CertificateSize, Anchor,
                              sizeof Anchor, Run->Reason, sizeof Run->Reason)) {
      Run->Status = EFI_SECURITY_VIOLATION;
      return FALSE;
    }

    // The verifier expects the authentication with the image directly behind it. The size passed
    // equals Run->CapsuleKept, because the capsule's size less 28 is the authentication plus the
    // image.
    Verified = AuthenticateFmpImage(Authentication, CapsuleImageSize - CAPSULE_HEADER_SIZE,
                                    Run->Certificate, Run->CertificateSize);
    if (RETURN_ERROR(Verified)) {
      return FlasherRefuse(Run, EFI_SECURITY_VIOLATION,
                           "the signature does not match the image and its monotonic count: they "
                           "are not what %a signed (%r)",
                           Run->Signer, (EFI_STATUS)Verified);
    }

    FlasherStep("signature: holds for the trusted certificate %a: signed by %a", Anchor,
                Run->Signer);
  }

  // Searches the same window at the image's end that ReadRunningImage searches below 4 GiB. The
  // subtraction relies on the flash part, whose size the image has by now, being no smaller than
  // that window.
  Record = TrevloFindIdentityRecord(Run->Image + Run->ImageSize - TREVLO_MAPPED_PART_SIZE,
                                    TREVLO_MAPPED_PART_SIZE);
  if (Record == NULL) {
    return FlasherRefuse(Run, EFI_UNSUPPORTED,
                         "the image holds no identity record with a valid checksum in its last 128 "
                         "KiB, where the firmware area shows it");
  }

  // Record points into the capsule buffer; the copy in the run is what FlashAtStart later takes
  // the new version from.
  CopyMem(Run->ImageRecord, Record, sizeof Run->ImageRecord);
  TrevloComparableModel(Record, Model);
  TrevloVersionText(Record, Version);
  FlasherStep("image: %u bytes, identity record at image offset 0x%08x: model \"%a\", version %a",
              (UINT32)Run->ImageSize, (UINT32)(Record - Run->Image), Model, Version);
  // ReadRunningImage looks for a certificate only behind a record, so a run without a record has
  // skipped the signature steps as well. This refusal is what keeps such a run from accepting a
  // package.
  if (!Run->HasRunningRecord) {
    return FlasherRefuse(
        Run, EFI_UNSUPPORTED,
        "the running firmware has no identity record to check the image's model against");
  }

  TrevloComparableModel(Run->RunningRecord, RunningModel);
  if (AsciiStrCmp(Model, RunningModel) != 0) {
    return FlasherRefuse(Run, EFI_INCOMPATIBLE_VERSION,
                         "the image is for the model \"%a\", not this board's \"%a\"", Model,
                         RunningModel);
  }

  FlasherStep("model: \"%a\" is this board's", Model);
  // Needed for the equal-count test below, and computed without a certificate too, since an
  // accepted run must have ImageHash set.
  if (!Sha256HashAll(Run->Image, Run->ImageSize, Run->ImageHash)) {
    return FlasherRefuse(Run, EFI_DEVICE_ERROR, "the image's SHA-256 cannot be computed");
  }

  if (Authentication != NULL) {
    // Compares major first, then minor. With a minimum of 2.05, versions 1.99 and 2.04 are
    // refused, while 2.05 and 3.00 pass. The minimum comes from the running record, so the new
    // image cannot lower it for itself.
    if ((Record[TREVLO_RECORD_MAJOR_OFFSET] < Run->RunningRecord[TREVLO_RECORD_MIN_MAJOR_OFFSET]) ||
        ((Record[TREVLO_RECORD_MAJOR_OFFSET] ==
          Run->RunningRecord[TREVLO_RECORD_MIN_MAJOR_OFFSET]) &&
         (Record[TREVLO_RECORD_MINOR_OFFSET] <
          Run->RunningRecord[TREVLO_RECORD_MIN_MINOR_OFFSET]))) {
      return FlasherRefuse(
          Run, EFI_SECURITY_VIOLATION,
          "the image's version %a is below the running firmware's minimum %u.%02u, which this "
          "board's firmware enforces whatever the tool's options",
          Version, Run->RunningRecord[TREVLO_RECORD_MIN_MAJOR_OFFSET],
          Run->RunningRecord[TREVLO_RECORD_MIN_MINOR_OFFSET]);
    }

    // FlashAtStart keeps the new count before it writes, so after a failed write the same package
    // comes back with an equal count and has to be accepted. An equal count with no stored hash is
    // refused, because nothing then shows that the image is the same.
    if (State.Flashed && (Run->MonotonicCount == State.LastCount) &&
        (!State.HasLastHash ||
         (CompareMem(Run->ImageHash, State.LastHash, sizeof State.LastHash) != 0))) {
      return FlasherRefuse(Run, EFI_SECURITY_VIOLATION,
                           "the package's monotonic count %lu equals the last flashed, but its "
                           "image is not the one flashed with that count: an equal count is taken "
                           "only to flash the very same image again",
                           Run->MonotonicCount);
    }
  }

  return TRUE;
}

// Each stage relies on the one before: the file search on a terminated path from the root, the
// package check on an open file of bounded size. The short circuit keeps a later stage from
// running after a refusal and replacing its reason.
BOOLEAN
FlasherCheckPackage(IN OUT FLASHER_RUN* Run) {
  CHAR16 Path[FLASH_REQUEST_MAX / 2 + 1];

  return CheckRequest(Run, Path) && ReadPackageFile(Run, Path) && CheckPackage(Run);
}
