/** @file
  The signature policy a board that trusts a certificate applies to a package's signature
  before the PKCS#7 verifier checks it: the same rules, in the same order and with the same
  reasons, as the virtual board's start-up. It is written against OpenSSL's own interface
  (CryptoPkg's OpenSSL in the firmware, the system's on a development host), so that it
  builds in both places.

  1. The form (TrevloSignatureBegin): CertData is one DER structure with nothing behind it, a
     ContentInfo or a bare SignedData (wrapped as the UEFI verifier wraps one); a detached
     SignedData with exactly one SignerInfo, named by issuer and serial number, whose
     certificate the signature carries.
  2. The policy (TrevloSignaturePolicy): the SignerInfo's digest SHA-256, SHA-384 or SHA-512,
     its signature algorithm RSA PKCS#1 v1.5 or ECDSA (with such a digest when it names one);
     the signer's key RSA of at least 2048 bits or EC on a named curve of at least 256 bits;
     its key usage, when present, with digitalSignature; its extended key usage, when present,
     with code signing or any purpose.
  3. The chain (TrevloSignatureChain): from the signer to the trusted certificate through
     the certificates the signature carries, partial chains allowed, no time checked, any
     purpose (as the UEFI verifier builds it).

  Each answers TRUE when its rule holds, else FALSE with the reason in Reason (cut to
  ReasonSize, NUL-terminated).

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef TREVLO_SIGNATURE_POLICY_H_
#define TREVLO_SIGNATURE_POLICY_H_

#ifdef TREVLO_HOST_BUILD
#include "TrevloHostTypes.h"
#else
#include <Uefi.h>
#endif

///
/// The most bytes of a signer's or an anchor's subject kept (RFC 2253 form).
///
#define TREVLO_SUBJECT_SIZE 128

typedef struct TREVLO_SIGNATURE TREVLO_SIGNATURE;

/**
  Reads CertData. On TRUE, *Signature is the signature to judge (TrevloSignatureFree) and
  Signer its signer's subject.
**/
BOOLEAN
TrevloSignatureBegin(IN CONST UINT8* CertData, IN UINTN CertDataSize,
                     OUT TREVLO_SIGNATURE** Signature, OUT CHAR8* Signer, IN UINTN SignerSize,
                     OUT CHAR8* Reason, IN UINTN ReasonSize);

BOOLEAN
TrevloSignaturePolicy(IN TREVLO_SIGNATURE* Signature, OUT CHAR8* Reason, IN UINTN ReasonSize);

/**
  Trusted is the trusted certificate in DER. On TRUE, Anchor is the subject of the trusted
  certificate the chain ends at.
**/
BOOLEAN
TrevloSignatureChain(IN TREVLO_SIGNATURE* Signature, IN CONST UINT8* Trusted, IN UINTN TrustedSize,
                     OUT CHAR8* Anchor, IN UINTN AnchorSize, OUT CHAR8* Reason,
                     IN UINTN ReasonSize);

VOID TrevloSignatureFree(IN TREVLO_SIGNATURE* Signature);

#endif
