#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct x509_st;
struct evp_pkey_st;
struct evp_md_ctx_st;

namespace trevlo::package {

// The PKCS#7 signature of a signed package (formats/image_authentication.h): a detached
// SignedData over the image's bytes followed by the monotonic count's 8 bytes, read as the
// UEFI firmware's verifier reads it (a ContentInfo, or a bare SignedData it wraps in one).
// The signer puts its certificate, and any chain above it, in the signature; a firmware
// trusts one or more certificates, and a signature holds when it passes the signature policy
// (package/signature_policy.h), the signer's certificate is a trusted one or leads to one
// through the certificates the signature carries, and the signed digest is that of the image
// and the count. Validity dates are not checked: a firmware has no clock it can trust. Both
// sides read the image in pieces and never hold it whole.

// The digests a package signature may use (the signature policy allows no others).
enum class DigestAlgorithm { kSha256, kSha384, kSha512 };

// The digest a signature covers: of the image's bytes and then the monotonic count's 8 bytes
// (little-endian), by the signature's digest algorithm.
struct ContentDigest {
  DigestAlgorithm algorithm = DigestAlgorithm::kSha256;
  std::vector<std::uint8_t> bytes;
};

// Takes a ContentDigest beside other work on the same bytes (their write, another digest), so
// that the bytes are read once: Update with the image's bytes in order, then Finish with the
// count.
class ContentHasher {
 public:
  explicit ContentHasher(DigestAlgorithm algorithm);
  ~ContentHasher();
  ContentHasher(const ContentHasher&) = delete;
  ContentHasher& operator=(const ContentHasher&) = delete;

  void Update(std::span<const std::uint8_t> bytes);
  // Once: the digest of the bytes and the count; nullopt when it cannot be computed.
  std::optional<ContentDigest> Finish(std::uint64_t monotonicCount);

 private:
  evp_md_ctx_st* context_;
  DigestAlgorithm algorithm_;
  bool ok_;
};

// An X.509 certificate read from PEM text.
class Certificate {
 public:
  // Nullptr, with the reason in `problem`, when `pem` holds no certificate.
  static std::unique_ptr<Certificate> FromPem(std::span<const std::uint8_t> pem,
                                              std::string& problem);
  explicit Certificate(x509_st* certificate) : x509_(certificate) {}
  ~Certificate();
  Certificate(const Certificate&) = delete;
  Certificate& operator=(const Certificate&) = delete;

  // The subject's name, "CN=Trevlo Maker,O=Trevlo" (RFC 2253, most significant last).
  std::string Subject() const;
  x509_st* get() const { return x509_; }
  // Another handle on the same certificate.
  std::unique_ptr<Certificate> Share() const;

 private:
  x509_st* x509_;
};

// Every certificate of a PEM text, in order: a chain, or the certificates a firmware trusts.
class CertificateSet {
 public:
  // Nullptr, with the reason in `problem`, when `pem` holds no certificate or a PEM
  // certificate that cannot be read.
  static std::unique_ptr<CertificateSet> FromPem(std::span<const std::uint8_t> pem,
                                                 std::string& problem);

  CertificateSet() = default;
  explicit CertificateSet(std::vector<std::unique_ptr<Certificate>> certificates)
      : certificates_(std::move(certificates)) {}

  const std::vector<std::unique_ptr<Certificate>>& certificates() const { return certificates_; }
  // "certificate CN=A", or "certificates CN=A; CN=B".
  std::string Named() const;
  // "CN=A", or "CN=A; CN=B".
  std::string Subjects() const;

 private:
  std::vector<std::unique_ptr<Certificate>> certificates_;
};

// A private key read from PEM text that needs no passphrase.
class SigningKey {
 public:
  static std::unique_ptr<SigningKey> FromPem(std::span<const std::uint8_t> pem,
                                             std::string& problem);
  explicit SigningKey(evp_pkey_st* key) : key_(key) {}
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  // Whether `certificate` is this key's.
  bool Matches(const Certificate& certificate) const;
  evp_pkey_st* get() const { return key_; }

 private:
  evp_pkey_st* key_;
};

// The digest ImageSigner signs by.
inline constexpr DigestAlgorithm kSigningDigest = DigestAlgorithm::kSha256;

// Makes the signature: Update with the image's bytes in order, then Finish with the count; or
// Sign a ContentDigest the caller took (by kSigningDigest) in a pass that does other work too.
// Its size is known before the image is read (SignatureSize), so that a writer can leave room
// for it and write the image behind in the same pass that hashes it.
class ImageSigner {
 public:
  // Signs with `key` for `certificate`, carrying `chain` too. Nullptr, with the reason, when
  // the key or the certificate fails the signature policy.
  static std::unique_ptr<ImageSigner> Begin(const SigningKey& key, const Certificate& certificate,
                                            const std::vector<const Certificate*>& chain,
                                            std::string& problem);
  ~ImageSigner();
  ImageSigner(const ImageSigner&) = delete;
  ImageSigner& operator=(const ImageSigner&) = delete;

  // The signing-time attribute the signature carries: the time of the first signing unless
  // set. Set to a fixed time, an RSA key's signature over the same bytes comes out the same at
  // every run (the fuzz seeds are made so). False, with the reason, when it cannot be set.
  bool SetSigningTime(std::int64_t secondsSince1970, std::string& problem);

  // The size in bytes of every signature Sign and Finish make from here on (with the signing
  // time as it then stands); nullopt, with the reason, when none can be made.
  std::optional<std::size_t> SignatureSize(std::string& problem);

  void Update(std::span<const std::uint8_t> bytes);
  // The SignedData as DER, of SignatureSize() bytes; false, with the reason, when it cannot be
  // made. Finish once, over the bytes Update took and the count; Sign as often as wanted.
  bool Finish(std::uint64_t monotonicCount, std::vector<std::uint8_t>& der, std::string& problem);
  bool Sign(const ContentDigest& content, std::vector<std::uint8_t>& der, std::string& problem);

 private:
  struct State;
  explicit ImageSigner(std::unique_ptr<State> state);
  bool SignOnce(std::span<const std::uint8_t> digest, std::vector<std::uint8_t>& der,
                std::string& problem);
  std::unique_ptr<State> s_;
};

// Checks a signature: Begin with the DER, Update with the image's bytes in order, then Finish
// with the count and the trusted certificate. A caller that takes the digest itself, in a
// pass over the image that does other work too, hands that to Finish instead of the bytes.
class SignatureCheck {
 public:
  enum class Result {
    kHolds,
    kPolicy,     // the signature or its signer fails the signature policy
    kUntrusted,  // the signer's certificate does not lead to a trusted one
    kMismatch,   // the image or the count is not what was signed
  };

  // Nullptr, with the reason, when `der` is no detached PKCS#7 SignedData (in a ContentInfo
  // or bare) of one signer named by issuer and serial that carries the signer's certificate.
  static std::unique_ptr<SignatureCheck> Begin(std::span<const std::uint8_t> der,
                                               std::string& problem);
  ~SignatureCheck();
  SignatureCheck(const SignatureCheck&) = delete;
  SignatureCheck& operator=(const SignatureCheck&) = delete;

  // The subject of the certificate the signature names as its signer's: who it claims to be
  // signed by, until Finish says it holds.
  const std::string& signer() const;
  // Once Finish says it holds: the subject of the trusted certificate the signer's chain leads
  // to (one of several, when several are trusted).
  const std::string& anchor() const;
  // Why the signature fails the signature policy; "" when it passes. Known from Begin on,
  // before any byte of the image is read.
  const std::string& policyProblem() const;

  // The signature's digest algorithm, once the policy passes.
  DigestAlgorithm digestAlgorithm() const;

  void Update(std::span<const std::uint8_t> bytes);
  // Once: the judgement, with the reason in `problem` unless it holds.
  Result Finish(std::uint64_t monotonicCount, const CertificateSet& trusted, std::string& problem);
  // Once, instead of Update and the Finish above: the judgement on the digest of the image and
  // the count that the caller took (by digestAlgorithm(); another one never holds).
  Result Finish(const ContentDigest& content, const CertificateSet& trusted, std::string& problem);

 private:
  struct State;
  explicit SignatureCheck(std::unique_ptr<State> state);
  std::string SignedDigestProblem(const ContentDigest& content) const;
  std::unique_ptr<State> s_;
};

}  // namespace trevlo::package
