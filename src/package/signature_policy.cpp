/*
 * Judges a signature's algorithms and its signer's certificate through OpenSSL, answering an empty
 * string on a pass and otherwise a sentence to show the user. The two checks share no state and
 * can run in either order: one reads the SignerInfo, the other the certificate. Neither verifies a
 * signature or follows a chain, so a pass says only that the algorithms, key and declared uses are
 * acceptable. Within a check the first rule broken decides the answer, and later ones go
 * unreported.
 */
#include "package/signature_policy.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>

namespace trevlo::package {
namespace {

constexpr int kMinimumRsaBits = 2048;
// For an EC key OpenSSL counts the bits of the curve's order, so P-256 gives 256 and just passes,
// while P-224 gives 224 and is refused.
constexpr int kMinimumEcBits = 256;

bool AllowedDigest(int nid) {
  return nid == NID_sha256 || nid == NID_sha384 || nid == NID_sha512;
}

std::string ObjectName(const ASN1_OBJECT* object) {
  const int nid = OBJ_obj2nid(object);
  if (nid != NID_undef)
    return OBJ_nid2ln(nid);
  // An object OpenSSL has no NID for is written as its dotted numbers (the final 1 asks for that
  // form). The zeroed buffer keeps the text terminated, and empty if the conversion fails.
  std::array<char, 128> text{};
  OBJ_obj2txt(text.data(), static_cast<int>(text.size()), object, 1);
  return text.data();
}

const char* kAllowedDigests = "SHA-256, SHA-384 or SHA-512";

}  // namespace

std::string DigestName(int nid) {
  switch (nid) {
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
    default:
      break;
  }
  return nid == NID_undef ? std::string("an unknown digest") : std::string(OBJ_nid2ln(nid));
}

std::string SignerInfoProblem(PKCS7_SIGNER_INFO* info) {
  if (info == nullptr || info->digest_alg == nullptr || info->digest_enc_alg == nullptr)
    return "the signature's SignerInfo names no algorithms";
  const int digest = OBJ_obj2nid(info->digest_alg->algorithm);
  // An unregistered digest goes through ObjectName, because DigestName could say only "an unknown
  // digest" where the dotted numbers identify it.
  if (!AllowedDigest(digest))
    return "the signature's digest is " +
           (digest == NID_undef ? ObjectName(info->digest_alg->algorithm) : DigestName(digest)) +
           "; a board accepts " + kAllowedDigests;
  const int algorithm = OBJ_obj2nid(info->digest_enc_alg->algorithm);
  // These identifiers name a key type and no hash, so the digest checked above is the only one to
  // judge.
  if (algorithm == NID_rsaEncryption || algorithm == NID_X9_62_id_ecPublicKey)
    return {};
  if (algorithm == NID_rsassaPss)
    return "the signature is RSASSA-PSS, which the UEFI firmware's PKCS#7 verifier cannot check "
           "(it checks RSA PKCS#1 v1.5 and ECDSA signatures): sign with PKCS#1 v1.5 padding";
  int hash = NID_undef, key = NID_undef;
  // Splits a combined identifier into hash and key type: ecdsa-with-SHA256 gives NID_sha256 and
  // NID_X9_62_id_ecPublicKey.
  if (algorithm == NID_undef || OBJ_find_sigid_algs(algorithm, &hash, &key) != 1 ||
      (key != NID_rsaEncryption && key != NID_X9_62_id_ecPublicKey))
    return "the signature's algorithm " + ObjectName(info->digest_enc_alg->algorithm) +
           " is neither RSA PKCS#1 v1.5 nor ECDSA";
  // Needed besides the first digest check: a SignerInfo may list SHA-256 there and still name
  // sha1WithRSAEncryption here.
  if (!AllowedDigest(hash))
    return "the signature's algorithm " + ObjectName(info->digest_enc_alg->algorithm) + " uses " +
           DigestName(hash) + "; a board accepts " + kAllowedDigests;
  return {};
}

std::string SignerCertificateProblem(X509* certificate, const std::string& role) {
  // Borrowed from the certificate, so it must not be freed here.
  EVP_PKEY* key = X509_get0_pubkey(certificate);
  if (key == nullptr) {
    ERR_clear_error();
    return role + " holds no public key that can be read";
  }
  const int bits = EVP_PKEY_get_bits(key);
  switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA:
      if (bits < kMinimumRsaBits)
        return role + " has an RSA key of " + std::to_string(bits) +
               " bits; a board accepts RSA keys of at least " + std::to_string(kMinimumRsaBits) +
               " bits";
      break;
    case EVP_PKEY_EC: {
      std::array<char, 64> encoding{};
      std::size_t length = 0;
      // A failed query also counts as not named, so a key whose encoding can't be read is refused.
      const bool named =
          EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_EC_ENCODING, encoding.data(),
                                         encoding.size(), &length) == 1 &&
          std::string(encoding.data(), length) == OSSL_PKEY_EC_ENCODING_GROUP;
      ERR_clear_error();
      if (!named)
        return role +
               " has an EC key with explicit curve parameters; a board accepts keys on a "
               "named curve only";
      if (bits < kMinimumEcBits)
        return role + " has an EC key of " + std::to_string(bits) +
               " bits; a board accepts EC keys of at least " + std::to_string(kMinimumEcBits) +
               " bits";
      break;
    }
    case EVP_PKEY_RSA_PSS:
      return role +
             " has an RSASSA-PSS key, which the UEFI firmware's PKCS#7 verifier cannot "
             "use; a board accepts RSA (rsaEncryption) and EC keys";
    default:
      return role + " has a " + std::string(OBJ_nid2ln(EVP_PKEY_get_base_id(key))) +
             " key; a board accepts RSA and EC keys";
  }
  // The extensions are decoded once, here; one that cannot be decoded leaves the
  // certificate's uses unknown.
  const std::uint32_t flags = X509_get_extension_flags(certificate);
  ERR_clear_error();
  // Comes before the usage tests, which pass a certificate when an extension's flag is unset.
  if ((flags & EXFLAG_INVALID) != 0)
    return role + " has extensions that cannot be decoded";
  if ((flags & EXFLAG_KUSAGE) != 0 && (X509_get_key_usage(certificate) & KU_DIGITAL_SIGNATURE) == 0)
    return role + " has a key usage without digitalSignature: it is not a certificate for signing";
  // Either bit is enough; a certificate limited to TLS server use has neither and is refused.
  if ((flags & EXFLAG_XKUSAGE) != 0 &&
      (X509_get_extended_key_usage(certificate) & (XKU_CODE_SIGN | XKU_ANYEKU)) == 0)
    return role +
           " has an extended key usage without code signing: it is not a certificate for "
           "signing firmware";
  return {};
}

}  // namespace trevlo::package
