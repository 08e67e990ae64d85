/** @file
  The signature policy (TrevloSignaturePolicy.h): the virtual board's rules and reasons, on
  OpenSSL's interface as CryptoPkg's OpenSSL 1.1 and a host's OpenSSL 3 both offer it.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Library/TrevloSignaturePolicy.h>

#ifndef TREVLO_HOST_BUILD
#include <CrtLibSupport.h>
#endif

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

// Parses a package's PKCS#7 signature, judges its form and algorithms, and checks that its
// signer's certificate leads to a given trusted certificate. TrevloSignatureBegin must come first:
// it makes the TREVLO_SIGNATURE that the policy and chain steps read and that TrevloSignatureFree
// releases. Neither of those two steps calls the other, and nothing here checks the signature
// value against an image. Failures return FALSE with a sentence in the caller's Reason buffer,
// built through TEXT. OpenSSL's error queue is shared state, so the public steps clear it before
// they return a verdict.
#define MINIMUM_RSA_BITS 2048
#define MINIMUM_EC_BITS 256
// The bytes put before a bare SignedData: 4 for the outer SEQUENCE header, 11 for the OID element
// (2 + 9) and 4 for the [0] header, 19 in all.
#define CONTENT_INFO_FRONT 19

struct TREVLO_SIGNATURE {
  PKCS7* Pkcs7;
  // Borrowed from Pkcs7, so it is valid only while Pkcs7 lives and must not be freed on its own.
  X509* Signer;  ///< among the certificates the signature carries
  // Filled once by CheckForm, so that the later checks can name the signer in their reasons.
  CHAR8 Subject[TREVLO_SUBJECT_SIZE];
};

///
/// A reason being written: the text is cut at the buffer's end, always NUL-terminated.
///
typedef struct {
  CHAR8* Buffer;
  UINTN Size;
  UINTN Length;
} TEXT;

// Also serves to empty a buffer that already holds text. A Size of 0 is allowed, and then nothing
// is written.
STATIC VOID Begin(OUT TEXT* Text, IN CHAR8* Buffer, IN UINTN Size) {
  Text->Buffer = Buffer;
  Text->Size = Size;
  Text->Length = 0;
  if (Size > 0) {
    Buffer[0] = 0;
  }
}

STATIC VOID Add(IN OUT TEXT* Text, IN CONST CHAR8* Part) {
  // Length + 1 keeps one byte for the NUL: a buffer of 8 takes 7 characters and the rest of Part
  // is dropped. Later parts then add nothing.
  while (*Part != 0 && Text->Length + 1 < Text->Size) {
    Text->Buffer[Text->Length++] = *Part++;
  }
  if (Text->Size > 0) {
    Text->Buffer[Text->Length] = 0;
  }
}

// Digits are written from the end of the buffer leftwards, so 1024 is stored as 4, 2, 0, 1 and
// read from At as "1024". The do loop makes 0 come out as "0", and 24 bytes hold the 20 digits of
// the largest UINT64 with its NUL.
STATIC VOID AddNumber(IN OUT TEXT* Text, IN UINT64 Number) {
  CHAR8 Digits[24];
  UINTN At;

  At = sizeof Digits - 1;
  Digits[At] = 0;
  do {
    Digits[--At] = (CHAR8)('0' + Number % 10);
    Number /= 10;
  } while (Number != 0);
  Add(Text, Digits + At);
}

/**
  Sets Reason to the parts (up to a NULL) one after the other; always FALSE.
**/
STATIC BOOLEAN Refuse(OUT CHAR8* Reason, IN UINTN ReasonSize, IN CONST CHAR8* First,
                      IN CONST CHAR8* Second, IN CONST CHAR8* Third, IN CONST CHAR8* Fourth) {
  // The constant FALSE lets a check refuse in one return statement. Callers that ignore it use the
  // function as a bounded string copy, as for Signer and Anchor.
  TEXT Text;

  Begin(&Text, Reason, ReasonSize);
  Add(&Text, First);
  Add(&Text, Second != NULL ? Second : "");
  Add(&Text, Third != NULL ? Third : "");
  Add(&Text, Fourth != NULL ? Fourth : "");
  return FALSE;
}

/**
  The reason OpenSSL gave last (the most specific), its queue cleared.
**/
STATIC VOID OpensslReason(OUT CHAR8* Text, IN UINTN Size) {
  unsigned long Code;
  unsigned long Last;

  Last = 0;
  // The queue hands out its oldest entry first, so it is read until empty and the final code is
  // kept. This also leaves nothing behind for a later call to report.
  while ((Code = ERR_get_error()) != 0) {
    Last = Code;
  }
  if (Last == 0) {
    Refuse(Text, Size, "no reason given", NULL, NULL, NULL);
  } else {
    ERR_error_string_n(Last, Text, Size);
  }
}

/**
  A certificate's subject in RFC 2253 form, as the board shows it.
**/
STATIC VOID SubjectOf(IN X509* Certificate, OUT CHAR8* Subject, IN UINTN Size) {
  BIO* Bio;
  CHAR8* Data;
  long Length;
  TEXT Text;

  Begin(&Text, Subject, Size);
  Bio = BIO_new(BIO_s_mem());
  // Without ASN1_STRFLGS_ESC_MSB in the flags, bytes above 0x7F are printed as they are and not as
  // backslash escapes, so non-ASCII names stay readable.
  if ((Bio != NULL) && (X509_NAME_print_ex(Bio, X509_get_subject_name(Certificate), 0,
                                           XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) >= 0)) {
    Data = NULL;
    // The data belongs to the BIO and has no NUL at its end, so it is copied by length, and before
    // BIO_free.
    Length = BIO_get_mem_data(Bio, &Data);
    while (Length > 0 && Text.Length + 1 < Text.Size) {
      Text.Buffer[Text.Length++] = *Data++;
      Length--;
    }
    Text.Buffer[Text.Length] = 0;
  }
  BIO_free(Bio);
  ERR_clear_error();
  // Covers an empty name as well as a failed allocation or print, so a reason never shows a blank
  // where the subject belongs.
  if (Text.Length == 0) {
    Add(&Text, "(no subject)");
  }
}

STATIC BOOLEAN AllowedDigest(IN int Nid) {
  return (BOOLEAN)(Nid == NID_sha256 || Nid == NID_sha384 || Nid == NID_sha512);
}

STATIC CONST CHAR8* DigestName(IN int Nid) {
  switch (Nid) {
    case NID_md5:
      return "MD5";
    case NID_sha1:
      return "SHA-1";
    case NID_sha224:
      return "SHA-224";
    case NID_sha256:
      return "SHA-256";
    case NID_sha384:
      return "SHA-384";
    case NID_sha512:
      return "SHA-512";
    // Reached when OBJ_find_sigid_algs splits an algorithm but reports no digest for it;
    // OBJ_nid2ln would give only OpenSSL's name for "undefined".
    case NID_undef:
      return "an unknown digest";
    default:
      return OBJ_nid2ln(Nid);
  }
}

/**
  An object's long name, or its dotted numbers when OpenSSL knows no name.
**/
STATIC CONST CHAR8* ObjectName(IN CONST ASN1_OBJECT* Object, OUT CHAR8* Text, IN UINTN Size) {
  // The result is either OpenSSL's static string or the caller's Text, so it must not be freed and
  // must not outlive Text.
  int Nid;

  Nid = OBJ_obj2nid(Object);
  if (Nid != NID_undef) {
    return OBJ_nid2ln(Nid);
  }
  // Leaves an empty string to return if OBJ_obj2txt writes nothing.
  Text[0] = 0;
  OBJ_obj2txt(Text, (int)Size, Object, 1);
  return Text;
}

//
// The DER of the OID 1.2.840.113549.1.7.2, pkcs7-signedData.
//
STATIC CONST UINT8 mSignedDataOid[9] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};

/**
  Whether the UEFI verifier takes Der for a ContentInfo: a SEQUENCE with a two-byte length,
  the signedData OID and a [0] with a two-byte length. It wraps anything else.
**/
STATIC BOOLEAN LooksLikeContentInfo(IN CONST UINT8* Der, IN UINTN Size) {
  UINTN Index;

  // The offsets assume a 4-byte outer header: the OID element is at 4, its 9 value bytes at 6 to
  // 14, the [0] tag at 15 and its length form at 16. Index 16 is the highest one read, hence the
  // minimum of 17 bytes.
  if ((Size < 17) || (Der[4] != 0x06) || (Der[5] != 0x09) || (Der[15] != 0xA0) ||
      (Der[16] != 0x82)) {
    return FALSE;
  }
  for (Index = 0; Index < sizeof mSignedDataOid; Index++) {
    if (Der[6 + Index] != mSignedDataOid[Index]) {
      return FALSE;
    }
  }
  return TRUE;
}

/**
  One DER element at *At within [0, End): its tag and its contents' place; FALSE when it is
  no element with a definite length that ends within End.
**/
STATIC BOOLEAN ReadElement(IN CONST UINT8* Der, IN OUT UINTN* At, IN UINTN End, OUT UINT8* Tag,
                           OUT UINTN* Contents, OUT UINTN* Length) {
  // On success *At moves behind the whole element, to its next sibling; a caller that wants to go
  // inside sets At to Contents itself. On failure *At is unchanged, but Tag may already have been
  // written.
  UINTN Index;
  UINTN Count;
  UINTN Value;

  if ((*At >= End) || (End - *At < 2)) {
    return FALSE;
  }
  *Tag = Der[*At];
  Index = *At + 1;
  // Below 0x80 the byte is the length itself. Otherwise its low seven bits count the length bytes
  // that follow: 82 01 0A gives a Count of 2 and a Value of 0x10A, 266. A Count of 0 is the
  // indefinite form, and more than 4 bytes could overflow a 32-bit UINTN.
  if (Der[Index] < 0x80) {
    Value = Der[Index++];
  } else {
    Count = Der[Index++] & 0x7FU;
    if ((Count == 0) || (Count > 4) || (End - Index < Count)) {
      return FALSE;
    }
    for (Value = 0; Count > 0; Count--) {
      Value = (Value << 8) | Der[Index++];
    }
  }
  // Compared by subtraction, because Index + Value could wrap around for a huge Value. Index never
  // exceeds End here, so the difference cannot.
  if (End - Index < Value) {
    return FALSE;
  }
  *Contents = Index;
  *Length = Value;
  *At = Index + Value;
  return TRUE;
}

/**
  Whether a SignerInfo of the ContentInfo names its signer by subject key identifier (CMS
  SignerInfo version 3, "[0] IMPLICIT" in place of issuer and serial number), which the
  PKCS#7 parser cannot read.
**/
STATIC BOOLEAN NamesSignerByKeyId(IN CONST UINT8* Der, IN UINTN Size) {
  // Runs only after a failed parse, to choose a more helpful reason. Input that cannot be walked
  // gives FALSE, and the general reason is used instead.
  UINTN At;
  UINTN End;
  UINTN Contents;
  UINTN Length;
  UINTN Info;
  UINT8 Tag;

  At = 0;
  // ContentInfo, its OID, its [0], the SignedData in it.
  if (!ReadElement(Der, &At, Size, &Tag, &Contents, &Length) || (Tag != 0x30)) {
    return FALSE;
  }
  End = Contents + Length;
  At = Contents;
  if (!ReadElement(Der, &At, End, &Tag, &Contents, &Length) || (Tag != 0x06) ||
      !ReadElement(Der, &At, End, &Tag, &Contents, &Length) || (Tag != 0xA0)) {
    return FALSE;
  }
  At = Contents;
  End = Contents + Length;
  if (!ReadElement(Der, &At, End, &Tag, &Contents, &Length) || (Tag != 0x30)) {
    return FALSE;
  }
  // SignedData: version, digestAlgorithms, contentInfo, [0] certificates, [1] crls, then
  // the SET of SignerInfos.
  At = Contents;
  End = Contents + Length;
  // Walks over the siblings without looking at them, because certificates and crls are optional
  // and the SignerInfos have no fixed position. When the loop ends, Tag, Contents and Length
  // describe the last element, which must be the SET (0x31).
  do {
    if (!ReadElement(Der, &At, End, &Tag, &Contents, &Length)) {
      return FALSE;
    }
  } while (At < End);
  if (Tag != 0x31) {
    return FALSE;
  }
  for (At = Contents, End = Contents + Length; At < End;) {
    // The contents go to Info, and End was fixed before the loop, so overwriting Length does not
    // disturb the walk over the SET.
    if (!ReadElement(Der, &At, End, &Tag, &Info, &Length) || (Tag != 0x30)) {
      return FALSE;
    }
    // version INTEGER 3, then the signer's identifier.
    if ((Length >= 5) && (Der[Info] == 0x02) && (Der[Info + 1] == 0x01) &&
        (Der[Info + 2] == 0x03) && (Der[Info + 3] == 0x80)) {
      return TRUE;
    }
  }
  return FALSE;
}

/**
  The signature as the verifier reads it: Der itself when it looks like a ContentInfo,
  else Der wrapped in one (in OpenSSL memory). NULL when a bare SignedData is too large for
  the wrapping's two-byte lengths.
**/
STATIC UINT8* AsContentInfo(IN CONST UINT8* Der, IN UINTN Size, OUT UINTN* WrappedSize) {
  UINT8* Wrapped;
  UINTN Outer;
  UINTN Index;

  // The outer length is the largest one written, so testing it covers the inner one too. Size may
  // be at most 65520, since 65520 + 15 = 65535. The caller has already limited Size to 0x7FFFFFFF,
  // so the sum cannot wrap.
  if (Size + CONTENT_INFO_FRONT - 4 > 0xFFFF) {
    return NULL;
  }
  // Counts all but the outer header's own 4 bytes. A Size of 1000 gives 1015 (0x3F7), stored as 03
  // F7, in a buffer of 1019 bytes.
  Outer = Size + CONTENT_INFO_FRONT - 4;
  Wrapped = OPENSSL_malloc(Size + CONTENT_INFO_FRONT);
  if (Wrapped == NULL) {
    return NULL;
  }
  Wrapped[0] = 0x30;
  Wrapped[1] = 0x82;
  Wrapped[2] = (UINT8)(Outer >> 8);
  Wrapped[3] = (UINT8)Outer;
  Wrapped[4] = 0x06;
  Wrapped[5] = 0x09;
  for (Index = 0; Index < sizeof mSignedDataOid; Index++) {
    Wrapped[6 + Index] = mSignedDataOid[Index];
  }
  Wrapped[15] = 0xA0;
  Wrapped[16] = 0x82;
  Wrapped[17] = (UINT8)(Size >> 8);
  Wrapped[18] = (UINT8)Size;
  for (Index = 0; Index < Size; Index++) {
    Wrapped[CONTENT_INFO_FRONT + Index] = Der[Index];
  }
  *WrappedSize = Size + CONTENT_INFO_FRONT;
  return Wrapped;
}

#define UNREADABLE "the package's signature cannot be read: "

/**
  The form's checks on the parsed signature; TRUE when they hold, with the signer set.
**/
STATIC BOOLEAN CheckForm(IN OUT TREVLO_SIGNATURE* Signature, OUT CHAR8* Reason,
                         IN UINTN ReasonSize) {
  STACK_OF(PKCS7_SIGNER_INFO) * Infos;
  STACK_OF(X509) * Signers;
  int Count;
  CHAR8 Number[24];
  TEXT Text;

  // The type has to be tested first: d is a union, and d.sign means something only for signedData.
  if (!PKCS7_type_is_signed(Signature->Pkcs7) || (Signature->Pkcs7->d.sign == NULL) ||
      (Signature->Pkcs7->d.sign->contents == NULL)) {
    return Refuse(Reason, ReasonSize, UNREADABLE, "the signature is no PKCS#7 SignedData", NULL,
                  NULL);
  }
  if (!PKCS7_get_detached(Signature->Pkcs7)) {
    return Refuse(Reason, ReasonSize, UNREADABLE,
                  "the signature carries content of its own: it must be kept apart from the image",
                  NULL, NULL);
  }
  Infos = PKCS7_get_signer_info(Signature->Pkcs7);
  // The stack count can be -1 for a missing stack, which is why the reason shows negative counts
  // as 0. Exactly one signer is required, as the later steps look only at SignerInfo 0 and at the
  // one Signer.
  Count = (Infos != NULL) ? sk_PKCS7_SIGNER_INFO_num(Infos) : 0;
  if (Count != 1) {
    Begin(&Text, Number, sizeof Number);
    AddNumber(&Text, Count < 0 ? 0 : (UINT64)Count);
    return Refuse(Reason, ReasonSize, UNREADABLE, "the signature has ", Number,
                  " signers, not one");
  }
  // Looks the signer up by issuer and serial number among the certificates the signature carries.
  // The returned stack is new but its certificates are not, so only the stack is freed below and
  // Signer stays owned by Pkcs7.
  Signers = PKCS7_get0_signers(Signature->Pkcs7, NULL, 0);
  if ((Signers == NULL) || (sk_X509_num(Signers) != 1)) {
    sk_X509_free(Signers);
    ERR_clear_error();
    return Refuse(Reason, ReasonSize, UNREADABLE,
                  "the signature does not carry its signer's certificate", NULL, NULL);
  }
  Signature->Signer = sk_X509_value(Signers, 0);
  sk_X509_free(Signers);
  SubjectOf(Signature->Signer, Signature->Subject, sizeof Signature->Subject);
  return TRUE;
}

BOOLEAN
TrevloSignatureBegin(IN CONST UINT8* CertData, IN UINTN CertDataSize,
                     OUT TREVLO_SIGNATURE** Signature, OUT CHAR8* Signer, IN UINTN SignerSize,
                     OUT CHAR8* Reason, IN UINTN ReasonSize) {
  TREVLO_SIGNATURE* Made;
  UINT8* Wrapped;
  CONST UINT8* Input;
  CONST unsigned char* At;
  UINTN InputSize;
  CHAR8 Why[160];
  BOOLEAN Read;
  TEXT Text;

  *Signature = NULL;
  // Old entries from other OpenSSL users would otherwise turn up as the reason for this parse.
  ERR_clear_error();
  // d2i_PKCS7 takes a long, which may have only 32 bits, so the size must fit a positive one.
  if (CertDataSize > 0x7FFFFFFF) {
    return Refuse(Reason, ReasonSize, UNREADABLE, "the signature is too large", NULL, NULL);
  }
  Wrapped = NULL;
  Input = CertData;
  InputSize = CertDataSize;
  if (!LooksLikeContentInfo(CertData, CertDataSize)) {
    Wrapped = AsContentInfo(CertData, CertDataSize, &InputSize);
    if (Wrapped == NULL) {
      return Refuse(Reason, ReasonSize, UNREADABLE,
                    "the signature is no ContentInfo, and too large for a bare SignedData (at "
                    "most 65520 bytes)",
                    NULL, NULL);
    }
    Input = Wrapped;
  }
  // Zeroed memory lets TrevloSignatureFree run on the failure path even when Pkcs7 was never set.
  Made = OPENSSL_zalloc(sizeof *Made);
  Read = (BOOLEAN)(Made != NULL);
  if (Read) {
    At = Input;
    Made->Pkcs7 = d2i_PKCS7(NULL, &At, (long)InputSize);
    // d2i_PKCS7 moves At behind what it consumed, so a structure followed by extra bytes parses
    // but is refused here. Input itself stays at the start for NamesSignerByKeyId.
    Read = (BOOLEAN)(Made->Pkcs7 != NULL && At == Input + InputSize);
    if (!Read) {
      OpensslReason(Why, sizeof Why);
      if (NamesSignerByKeyId(Input, InputSize)) {
        Refuse(Reason, ReasonSize, UNREADABLE,
               "the signature names its signer by subject key identifier (a CMS SignerInfo of "
               "version 3), which the UEFI firmware's PKCS#7 verifier cannot read: sign naming "
               "the signer by issuer and serial number (openssl cms -sign without -keyid)",
               NULL, NULL);
      } else if (Made->Pkcs7 == NULL) {
        Begin(&Text, Reason, ReasonSize);
        Add(&Text, UNREADABLE);
        Add(&Text, "the signature is no PKCS#7 SignedData, in a ContentInfo or bare (");
        Add(&Text, Why);
        Add(&Text, ")");
      } else {
        Refuse(Reason, ReasonSize, UNREADABLE,
               "the signature has bytes behind its PKCS#7 structure", NULL, NULL);
      }
    } else {
      Read = CheckForm(Made, Reason, ReasonSize);
    }
  } else {
    Refuse(Reason, ReasonSize, UNREADABLE, "no memory for the signature", NULL, NULL);
  }
  // Only now is the wrapping done with: Input may point into it, and NamesSignerByKeyId reads
  // Input after a failed parse. The parsed structure holds its own copies.
  if (Wrapped != NULL) {
    OPENSSL_free(Wrapped);
  }
  if (!Read) {
    TrevloSignatureFree(Made);
    ERR_clear_error();
    return FALSE;
  }
  // Copies the subject out, cut to SignerSize; nothing is refused here.
  Refuse(Signer, SignerSize, Made->Subject, NULL, NULL, NULL);
  *Signature = Made;
  return TRUE;
}

/**
  The SignerInfo's digest and signature algorithm.
**/
STATIC BOOLEAN CheckSignerInfo(IN PKCS7_SIGNER_INFO* Info, OUT CHAR8* Reason, IN UINTN ReasonSize) {
  int Digest;
  int Algorithm;
  int Hash;
  int Key;
  CHAR8 Name[128];
  TEXT Text;

  if ((Info == NULL) || (Info->digest_alg == NULL) || (Info->digest_enc_alg == NULL)) {
    return Refuse(Reason, ReasonSize, "the signature's SignerInfo names no algorithms", NULL, NULL,
                  NULL);
  }
  // Two places name a digest: this field, and for combined algorithms the signature algorithm
  // below. Both must be allowed, or a strong digest here could stand beside a SHA-1 signature
  // algorithm.
  Digest = OBJ_obj2nid(Info->digest_alg->algorithm);
  if (!AllowedDigest(Digest)) {
    return Refuse(Reason, ReasonSize, "the signature's digest is ",
                  Digest == NID_undef ? ObjectName(Info->digest_alg->algorithm, Name, sizeof Name)
                                      : DigestName(Digest),
                  "; a board accepts SHA-256, SHA-384 or SHA-512", NULL);
  }
  Algorithm = OBJ_obj2nid(Info->digest_enc_alg->algorithm);
  // These identifiers name only a kind of key and no digest, so the digest checked above is the
  // only one to judge.
  if ((Algorithm == NID_rsaEncryption) || (Algorithm == NID_X9_62_id_ecPublicKey)) {
    return TRUE;
  }
  if (Algorithm == NID_rsassaPss) {
    return Refuse(Reason, ReasonSize,
                  "the signature is RSASSA-PSS, which the UEFI firmware's PKCS#7 verifier cannot "
                  "check (it checks RSA PKCS#1 v1.5 and ECDSA signatures): sign with PKCS#1 v1.5 "
                  "padding",
                  NULL, NULL, NULL);
  }
  Hash = NID_undef;
  Key = NID_undef;
  // Splits a combined identifier into digest and key type: ecdsa-with-SHA256 becomes SHA-256 and
  // id-ecPublicKey and passes, while sha1WithRSAEncryption has an accepted key type but fails the
  // digest test that follows.
  if ((Algorithm == NID_undef) || (OBJ_find_sigid_algs(Algorithm, &Hash, &Key) != 1) ||
      ((Key != NID_rsaEncryption) && (Key != NID_X9_62_id_ecPublicKey))) {
    return Refuse(Reason, ReasonSize, "the signature's algorithm ",
                  ObjectName(Info->digest_enc_alg->algorithm, Name, sizeof Name),
                  " is neither RSA PKCS#1 v1.5 nor ECDSA", NULL);
  }
  if (!AllowedDigest(Hash)) {
    Begin(&Text, Reason, ReasonSize);
    Add(&Text, "the signature's algorithm ");
    Add(&Text, ObjectName(Info->digest_enc_alg->algorithm, Name, sizeof Name));
    Add(&Text, " uses ");
    Add(&Text, DigestName(Hash));
    Add(&Text, "; a board accepts SHA-256, SHA-384 or SHA-512");
    return FALSE;
  }
  return TRUE;
}

/**
  Whether an EC key's curve is named (not given by explicit parameters).
**/
STATIC BOOLEAN OnNamedCurve(IN EVP_PKEY* Key) {
  CONST EC_KEY* Ec;
  CONST EC_GROUP* Group;

  // The get0 calls lend their results, so nothing is freed here. A key without a readable EC form
  // counts as not on a named curve. Errors they queue are left for the caller to clear.
  Ec = EVP_PKEY_get0_EC_KEY(Key);
  Group = (Ec != NULL) ? EC_KEY_get0_group(Ec) : NULL;
  return (BOOLEAN)(Group != NULL && (EC_GROUP_get_asn1_flag(Group) & OPENSSL_EC_NAMED_CURVE) != 0);
}

/**
  The signer's certificate: its key, then what it may be used for.
**/
STATIC BOOLEAN CheckSignerCertificate(IN TREVLO_SIGNATURE* Signature, OUT CHAR8* Reason,
                                      IN UINTN ReasonSize) {
  EVP_PKEY* Key;
  int Bits;
  UINT32 Flags;
  TEXT Text;

  // The start of the sentence is written before any check, so each refusal only adds its ending.
  // The buffer is emptied again when all checks pass.
  Begin(&Text, Reason, ReasonSize);
  Add(&Text, "the signer's certificate ");
  Add(&Text, Signature->Subject);
  Key = X509_get0_pubkey(Signature->Signer);
  if (Key == NULL) {
    ERR_clear_error();
    Add(&Text, " holds no public key that can be read");
    return FALSE;
  }
  // For an EC key this is the size of the curve's order: P-256 gives 256 and passes, P-224 gives
  // 224 and is refused.
  Bits = EVP_PKEY_bits(Key);
  switch (EVP_PKEY_base_id(Key)) {
    case EVP_PKEY_RSA:
      if (Bits < MINIMUM_RSA_BITS) {
        Add(&Text, " has an RSA key of ");
        AddNumber(&Text, Bits < 0 ? 0 : (UINT64)Bits);
        Add(&Text, " bits; a board accepts RSA keys of at least 2048 bits");
        return FALSE;
      }
      break;
    case EVP_PKEY_EC:
      if (!OnNamedCurve(Key)) {
        ERR_clear_error();
        Add(&Text,
            " has an EC key with explicit curve parameters; a board accepts keys on a named "
            "curve only");
        return FALSE;
      }
      ERR_clear_error();
      if (Bits < MINIMUM_EC_BITS) {
        Add(&Text, " has an EC key of ");
        AddNumber(&Text, Bits < 0 ? 0 : (UINT64)Bits);
        Add(&Text, " bits; a board accepts EC keys of at least 256 bits");
        return FALSE;
      }
      break;
    case EVP_PKEY_RSA_PSS:
      Add(&Text,
          " has an RSASSA-PSS key, which the UEFI firmware's PKCS#7 verifier cannot use; a "
          "board accepts RSA (rsaEncryption) and EC keys");
      return FALSE;
    default:
      Add(&Text, " has a ");
      Add(&Text, OBJ_nid2ln(EVP_PKEY_base_id(Key)));
      Add(&Text, " key; a board accepts RSA and EC keys");
      return FALSE;
  }
  // The extensions are decoded once, here; one that cannot be decoded leaves the
  // certificate's uses unknown.
  Flags = (UINT32)X509_get_extension_flags(Signature->Signer);
  ERR_clear_error();
  if ((Flags & EXFLAG_INVALID) != 0) {
    Add(&Text, " has extensions that cannot be decoded");
    return FALSE;
  }
  // The flag says whether the extension is there at all. A certificate without a key usage is not
  // limited by one and passes; the same holds for the extended key usage below.
  if (((Flags & EXFLAG_KUSAGE) != 0) &&
      ((X509_get_key_usage(Signature->Signer) & KU_DIGITAL_SIGNATURE) == 0)) {
    Add(&Text, " has a key usage without digitalSignature: it is not a certificate for signing");
    return FALSE;
  }
  if (((Flags & EXFLAG_XKUSAGE) != 0) &&
      ((X509_get_extended_key_usage(Signature->Signer) & (XKU_CODE_SIGN | XKU_ANYEKU)) == 0)) {
    Add(&Text,
        " has an extended key usage without code signing: it is not a certificate for signing "
        "firmware");
    return FALSE;
  }
  Begin(&Text, Reason, ReasonSize);
  return TRUE;
}

BOOLEAN
TrevloSignaturePolicy(IN TREVLO_SIGNATURE* Signature, OUT CHAR8* Reason, IN UINTN ReasonSize) {
  BOOLEAN Holds;

  // CheckForm made sure there is exactly one SignerInfo, so index 0 exists. The && stops at the
  // first failed check, so Reason keeps that check's text.
  Holds = CheckSignerInfo(sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(Signature->Pkcs7), 0),
                          Reason, ReasonSize) &&
          CheckSignerCertificate(Signature, Reason, ReasonSize);
  ERR_clear_error();
  return Holds;
}

BOOLEAN
TrevloSignatureChain(IN TREVLO_SIGNATURE* Signature, IN CONST UINT8* Trusted, IN UINTN TrustedSize,
                     OUT CHAR8* Anchor, IN UINTN AnchorSize, OUT CHAR8* Reason,
                     IN UINTN ReasonSize) {
  X509* TrustedCertificate;
  X509_STORE* Store;
  X509_STORE_CTX* Context;
  STACK_OF(X509) * Path;
  CONST unsigned char* At;
  BOOLEAN Ready;
  BOOLEAN Chained;
  CHAR8 Named[TREVLO_SUBJECT_SIZE];
  CHAR8 Why[160];
  TEXT Text;

  ERR_clear_error();
  // Anchor is emptied first, so it names a certificate only when a chain was found.
  Refuse(Anchor, AnchorSize, "", NULL, NULL, NULL);
  At = Trusted;
  TrustedCertificate = (TrustedSize <= 0x7FFFFFFF) ? d2i_X509(NULL, &At, (long)TrustedSize) : NULL;
  Store = X509_STORE_new();
  Context = X509_STORE_CTX_new();
  // The order matters: each step uses what the earlier ones made, and the parameters can be
  // changed only after X509_STORE_CTX_init. The certificates in the signature are passed as
  // helpers for building the path; only the one in the store can end it. Any failed step leaves
  // Ready FALSE, which is reported as a check that could not be made, not as a broken chain.
  Ready = (BOOLEAN)(TrustedCertificate != NULL && Store != NULL && Context != NULL &&
                    X509_STORE_add_cert(Store, TrustedCertificate) == 1 &&
                    X509_STORE_CTX_init(Context, Store, Signature->Signer,
                                        Signature->Pkcs7->d.sign->cert) == 1 &&
                    // The trusted certificate is an anchor whether or not it signed itself;
                    // what it may be used for and when it is valid are not a firmware's
                    // business.
                    X509_VERIFY_PARAM_set_flags(
                        X509_STORE_CTX_get0_param(Context),
                        X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_NO_CHECK_TIME) == 1 &&
                    X509_STORE_CTX_set_purpose(Context, X509_PURPOSE_ANY) == 1);
  Chained = FALSE;
  if (Ready) {
    Chained = (BOOLEAN)(X509_verify_cert(Context) == 1);
    // The path is lent by Context, so the subject is copied out before Context is freed. It runs
    // from the signer to the anchor, which makes its last entry the anchor.
    Path = Chained ? X509_STORE_CTX_get0_chain(Context) : NULL;
    if ((Path != NULL) && (sk_X509_num(Path) > 0)) {
      SubjectOf(sk_X509_value(Path, sk_X509_num(Path) - 1), Anchor, AnchorSize);
    }
    if (!Chained) {
      SubjectOf(TrustedCertificate, Named, sizeof Named);
      Begin(&Text, Reason, ReasonSize);
      Add(&Text, "the package claims to be signed by ");
      Add(&Text, Signature->Subject);
      Add(&Text, ", whose certificate does not lead to the trusted certificate ");
      Add(&Text, Named);
      Add(&Text, " (");
      Add(&Text, X509_verify_cert_error_string(X509_STORE_CTX_get_error(Context)));
      Add(&Text, ")");
    }
  } else {
    OpensslReason(Why, sizeof Why);
    Refuse(Reason, ReasonSize, "the signer's certificate cannot be checked (", Why, ")", NULL);
  }
  // Reached on every path, whatever was made, since these functions accept NULL. The store took
  // its own reference to the certificate, so the one from d2i_X509 is released separately.
  X509_STORE_CTX_free(Context);
  X509_STORE_free(Store);
  X509_free(TrustedCertificate);
  ERR_clear_error();
  return Chained;
}

// Accepts NULL and a half-made signature without Pkcs7. Signer goes with Pkcs7, so no pointer
// taken from the signature may be used afterwards.
VOID TrevloSignatureFree(IN TREVLO_SIGNATURE* Signature) {
  if (Signature != NULL) {
    PKCS7_free(Signature->Pkcs7);
    OPENSSL_free(Signature);
  }
}
