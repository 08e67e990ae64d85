#pragma once

#include <string>

struct x509_st;
struct pkcs7_signer_info_st;

namespace trevlo::package {

// What a board that trusts a certificate demands of a package signature before it checks
// it, stricter than the PKCS#7 verifier itself: the signer, the board's start-up, `trevlo-pack
// inspect --verify` and `build --sign` apply the same rules. Each answers "" when the rule
// holds, else the reason, naming the algorithm.
//
// - digests: SHA-256, SHA-384 or SHA-512, in the SignerInfo's digest algorithm and in any
//   hash its signature algorithm names (MD5, SHA-1 and SHA-224 are refused);
// - the signature algorithm: RSA PKCS#1 v1.5 or ECDSA (RSASSA-PSS is refused: the UEFI
//   firmware's PKCS#7 verifier checks PKCS#1 v1.5 signatures only);
// - the signer's key: RSA of at least 2048 bits, or EC on a named curve of at least 256 bits;
// - the signer's certificate: its key usage, when it has one, allows digitalSignature; its
//   extended key usage, when it has one, allows code signing or any purpose.

// The digest and the signature algorithm of the signature's one SignerInfo.
std::string SignerInfoProblem(pkcs7_signer_info_st* info);

// The signer's certificate: its key and what it may be used for. `role` names it in the
// reason ("the signer's certificate CN=...").
std::string SignerCertificateProblem(x509_st* certificate, const std::string& role);

// "SHA-256" for a digest's NID, the OpenSSL name for others.
std::string DigestName(int nid);

}  // namespace trevlo::package
