#include "package/package_signature.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <map>

#include "formats/little_endian.h"
#include "package/signature_policy.h"

namespace trevlo::package {
namespace {

// The reason OpenSSL gave last, and its queue cleared.
std::string OpensslReason() {
  std::string reason;
  // ERR_get_error takes the oldest entry off the queue, so the loop both empties it and ends with
  // the newest text.
  for (unsigned long code; (code = ERR_get_error()) != 0;) {
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    reason = text;  // the last is the most specific
  }
  return reason.empty() ? std::string("no reason given") : reason;
}

// Refuses every passphrase prompt: a key or certificate that needs one is not read.
int NoPassphrase(char*, int, int, void*) {
  // With no callback at all, OpenSSL would use its own, which asks at the terminal.
  return 0;
}

// The BIO reads the caller's bytes in place, so they must outlive it. The length is an int, and a
// negative one would make OpenSSL look for a terminating zero, hence the limit.
BIO* MemoryOf(std::span<const std::uint8_t> bytes) {
  return bytes.size() > 0x7FFFFFFF ? nullptr
                                   : BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
}

// Little-endian, low byte first: a count of 0x0102 gives 02 01 and six zero bytes. Signer and
// checker share this, so the digested form cannot differ between them.
std::array<std::uint8_t, 8> CountBytes(std::uint64_t count) {
  std::array<std::uint8_t, 8> bytes{};
  formats::StoreLe64(bytes, 0, count);
  return bytes;
}

std::string SubjectOf(const X509* x509) {
  BIO* bio = BIO_new(BIO_s_mem());
  std::string text;
  // Dropping ASN1_STRFLGS_ESC_MSB keeps bytes above 0x7F as they are instead of writing them as
  // backslash escapes.
  if (bio != nullptr && X509_NAME_print_ex(bio, X509_get_subject_name(x509), 0,
                                           XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) >= 0) {
    char* data = nullptr;
    // `data` points into the BIO's own buffer, so the text must be copied before BIO_free.
    const long size = BIO_get_mem_data(bio, &data);
    if (size > 0)
      text.assign(data, static_cast<std::size_t>(size));
  }
  BIO_free(bio);
  ERR_clear_error();
  return text.empty() ? std::string("(no subject)") : text;
}

// The DER of the OID 1.2.840.113549.1.7.2, pkcs7-signedData.
constexpr std::array<std::uint8_t, 9> kSignedDataOid = {0x2A, 0x86, 0x48, 0x86, 0xF7,
                                                        0x0D, 0x01, 0x07, 0x02};

// Whether the UEFI firmware's verifier takes `der` for a ContentInfo: a SEQUENCE with a
// two-byte length, the signedData OID, and a [0] with a two-byte length. Anything else it
// takes for a bare SignedData and wraps.
bool LooksLikeContentInfo(std::span<const std::uint8_t> der) {
  return der.size() >= 17 && der[4] == 0x06 && der[5] == 0x09 &&
         std::equal(kSignedDataOid.begin(), kSignedDataOid.end(), der.begin() + 6) &&
         der[15] == 0xA0 && der[16] == 0x82;
}

// A bare SignedData in the ContentInfo the firmware's verifier puts around it: 19 bytes in
// front, both lengths in two bytes. Empty when the lengths do not fit two bytes.
std::vector<std::uint8_t> WrapSignedData(std::span<const std::uint8_t> der) {
  constexpr std::size_t kFront = 19;
  if (der.size() + kFront - 4 > 0xFFFF)
    return {};
  const std::size_t outer = der.size() + kFront - 4;
  std::vector<std::uint8_t> out = {
      0x30, 0x82, static_cast<std::uint8_t>(outer >> 8), static_cast<std::uint8_t>(outer),
      0x06, 0x09};
  out.insert(out.end(), kSignedDataOid.begin(), kSignedDataOid.end());
  out.insert(out.end(), {0xA0, 0x82, static_cast<std::uint8_t>(der.size() >> 8),
                         static_cast<std::uint8_t>(der.size())});
  out.insert(out.end(), der.begin(), der.end());
  return out;
}

// Why a ContentInfo the PKCS#7 parser refused is not one the firmware can read, when the
// CMS parser tells more: a signer named by its subject key identifier.
std::string CmsDiagnosis(std::span<const std::uint8_t> der) {
  const unsigned char* at = der.data();
  CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &at, static_cast<long>(der.size()));
  std::string reason;
  if (cms != nullptr) {
    STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms);
    for (int i = 0; infos != nullptr && i < sk_CMS_SignerInfo_num(infos); ++i) {
      ASN1_OCTET_STRING* keyId = nullptr;
      X509_NAME* issuer = nullptr;
      ASN1_INTEGER* serial = nullptr;
      if (CMS_SignerInfo_get0_signer_id(sk_CMS_SignerInfo_value(infos, i), &keyId, &issuer,
                                        &serial) == 1 &&
          keyId != nullptr)
        reason =
            "the signature names its signer by subject key identifier (a CMS SignerInfo of "
            "version 3), which the UEFI firmware's PKCS#7 verifier cannot read: sign naming the "
            "signer by issuer and serial number (openssl cms -sign without -keyid)";
    }
  }
  CMS_ContentInfo_free(cms);
  ERR_clear_error();
  return reason;
}

// The digests a ContentDigest may be taken by, with their NIDs and the library's functions.
struct Digest {
  DigestAlgorithm algorithm;
  int nid;
  const EVP_MD* (*md)();
};
constexpr Digest kDigests[] = {
    {DigestAlgorithm::kSha256, NID_sha256, EVP_sha256},
    {DigestAlgorithm::kSha384, NID_sha384, EVP_sha384},
    {DigestAlgorithm::kSha512, NID_sha512, EVP_sha512},
};

const Digest& EntryOf(DigestAlgorithm algorithm) {
  return *std::find_if(std::begin(kDigests), std::end(kDigests),
                       [&](const Digest& d) { return d.algorithm == algorithm; });
}

const EVP_MD* DigestOf(DigestAlgorithm algorithm) {
  return EntryOf(algorithm).md();
}

int NidOf(DigestAlgorithm algorithm) {
  return EntryOf(algorithm).nid;
}

std::optional<DigestAlgorithm> AlgorithmOf(int nid) {
  for (const Digest& d : kDigests)
    if (d.nid == nid)
      return d.algorithm;
  return std::nullopt;
}

}  // namespace

// Certificate

std::unique_ptr<Certificate> Certificate::FromPem(std::span<const std::uint8_t> pem,
                                                  std::string& problem) {
  // Clears errors left by earlier calls, so that the reason given below belongs to this read.
  ERR_clear_error();
  BIO* bio = MemoryOf(pem);
  X509* x509 = bio ? PEM_read_bio_X509(bio, nullptr, NoPassphrase, nullptr) : nullptr;
  BIO_free(bio);
  if (x509 == nullptr) {
    problem = "holds no certificate in PEM form (" + OpensslReason() + ")";
    return nullptr;
  }
  return std::make_unique<Certificate>(x509);
}

// The object owns the pointer given to its constructor, which is why copying is deleted: two
// copies would free it twice.
Certificate::~Certificate() {
  X509_free(x509_);
}

std::string Certificate::Subject() const {
  return SubjectOf(x509_);
}

std::unique_ptr<Certificate> Certificate::Share() const {
  X509_up_ref(x509_);
  return std::make_unique<Certificate>(x509_);
}

// CertificateSet

std::unique_ptr<CertificateSet> CertificateSet::FromPem(std::span<const std::uint8_t> pem,
                                                        std::string& problem) {
  ERR_clear_error();
  auto set = std::make_unique<CertificateSet>();
  BIO* bio = MemoryOf(pem);
  while (bio != nullptr) {
    X509* x509 = PEM_read_bio_X509(bio, nullptr, NoPassphrase, nullptr);
    if (x509 == nullptr)
      break;
    set->certificates_.push_back(std::make_unique<Certificate>(x509));
  }
  BIO_free(bio);
  // The end of the text ends the loop without a certificate; anything else is a fault.
  const unsigned long last = ERR_peek_last_error();
  const bool atEnd =
      ERR_GET_LIB(last) == ERR_LIB_PEM && ERR_GET_REASON(last) == PEM_R_NO_START_LINE;
  if (set->certificates_.empty() || (last != 0 && !atEnd)) {
    problem = set->certificates_.empty()
                  ? "holds no certificate in PEM form (" + OpensslReason() + ")"
                  : "holds a certificate in PEM form that cannot be read (" + OpensslReason() + ")";
    return nullptr;
  }
  ERR_clear_error();
  return set;
}

std::string CertificateSet::Subjects() const {
  std::string text;
  for (const auto& certificate : certificates_)
    text += (text.empty() ? "" : "; ") + certificate->Subject();
  return text;
}

std::string CertificateSet::Named() const {
  return (certificates_.size() == 1 ? "certificate " : "certificates ") + Subjects();
}

// SigningKey

std::unique_ptr<SigningKey> SigningKey::FromPem(std::span<const std::uint8_t> pem,
                                                std::string& problem) {
  ERR_clear_error();
  BIO* bio = MemoryOf(pem);
  EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, NoPassphrase, nullptr) : nullptr;
  BIO_free(bio);
  if (key == nullptr) {
    problem = "holds no private key in PEM form that can be read without a passphrase (" +
              OpensslReason() + ")";
    return nullptr;
  }
  return std::make_unique<SigningKey>(key);
}

SigningKey::~SigningKey() {
  EVP_PKEY_free(key_);
}

bool SigningKey::Matches(const Certificate& certificate) const {
  // Compares the certificate's public key with that of the private key. A mismatch also queues an
  // error, which is cleared because here it is an answer, not a failure.
  const bool matches = X509_check_private_key(certificate.get(), key_) == 1;
  ERR_clear_error();
  return matches;
}

// ImageSigner

struct ImageSigner::State {
  PKCS7* p7 = nullptr;
  EVP_PKEY* key = nullptr;  // owned by p7's signer
  ContentHasher hasher{kSigningDigest};
  std::optional<std::size_t> size;  // of every signature, once known
  ~State() { PKCS7_free(p7); }
};

ImageSigner::ImageSigner(std::unique_ptr<State> state) : s_(std::move(state)) {}
// Defaulted here and not in the header, because unique_ptr needs the complete State to delete it.
ImageSigner::~ImageSigner() = default;

std::unique_ptr<ImageSigner> ImageSigner::Begin(const SigningKey& key,
                                                const Certificate& certificate,
                                                const std::vector<const Certificate*>& chain,
                                                std::string& problem) {
  ERR_clear_error();
  problem = SignerCertificateProblem(certificate.get(),
                                     "the signer's certificate " + certificate.Subject());
  if (!problem.empty())
    return nullptr;
  auto s = std::make_unique<State>();
  STACK_OF(X509)* carried = sk_X509_new_null();
  bool ok = carried != nullptr;
  for (const Certificate* c : chain)
    ok = ok && sk_X509_push(carried, c->get()) > 0;
  if (ok)
    s->p7 = PKCS7_sign(certificate.get(), key.get(), carried, nullptr,
                       PKCS7_BINARY | PKCS7_DETACHED | PKCS7_PARTIAL | PKCS7_NOSMIMECAP);
  sk_X509_free(carried);  // PKCS7_sign took references of its own
  // The key's default digest, which for every key the policy allows is kSigningDigest's.
  STACK_OF(PKCS7_SIGNER_INFO)* infos = s->p7 ? PKCS7_get_signer_info(s->p7) : nullptr;
  const PKCS7_SIGNER_INFO* info = infos ? sk_PKCS7_SIGNER_INFO_value(infos, 0) : nullptr;
  if (info == nullptr || OBJ_obj2nid(info->digest_alg->algorithm) != NidOf(kSigningDigest)) {
    problem = "the signature cannot be begun with " + DigestName(NidOf(kSigningDigest)) + " (" +
              OpensslReason() + ")";
    return nullptr;
  }
  s->key = key.get();
  return std::unique_ptr<ImageSigner>(new ImageSigner(std::move(s)));
}

bool ImageSigner::SetSigningTime(std::int64_t secondsSince1970, std::string& problem) {
  ERR_clear_error();
  STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(s_->p7);
  PKCS7_SIGNER_INFO* info = infos != nullptr ? sk_PKCS7_SIGNER_INFO_value(infos, 0) : nullptr;
  // The attribute is added where there is none, and replaces one that is there.
  ASN1_TIME* when =
      info != nullptr ? ASN1_TIME_set(nullptr, static_cast<time_t>(secondsSince1970)) : nullptr;
  if (when == nullptr || PKCS7_add0_attrib_signing_time(info, when) != 1) {
    ASN1_TIME_free(when);
    problem = "the signing time cannot be set (" + OpensslReason() + ")";
    return false;
  }
  s_->size.reset();  // another time may take another length
  return true;
}

// An RSA signature has the modulus's length, whatever it signs; an ECDSA signature's DER varies
// by a byte or two with its two numbers. The size is the one most of a few trial signatures
// have, and Sign signs again until it has that size (each signature is random, and about every
// second one has the commonest size; those set aside are never given out).
constexpr int kSizeTrials = 8;
constexpr int kSignAttempts = 128;

std::optional<std::size_t> ImageSigner::SignatureSize(std::string& problem) {
  if (s_->size)
    return s_->size;
  const std::vector<std::uint8_t> zeros(
      static_cast<std::size_t>(EVP_MD_get_size(DigestOf(kSigningDigest))));
  const int trials = EVP_PKEY_get_base_id(s_->key) == EVP_PKEY_RSA ? 1 : kSizeTrials;
  std::map<std::size_t, int> sizes;
  std::vector<std::uint8_t> der;
  for (int i = 0; i < trials; ++i) {
    if (!SignOnce(zeros, der, problem))
      return std::nullopt;
    ++sizes[der.size()];
  }
  s_->size = std::max_element(sizes.begin(), sizes.end(), [](const auto& a, const auto& b) {
               return a.second < b.second;
             })->first;
  return s_->size;
}

void ImageSigner::Update(std::span<const std::uint8_t> bytes) {
  s_->hasher.Update(bytes);
}

bool ImageSigner::Finish(std::uint64_t monotonicCount, std::vector<std::uint8_t>& der,
                         std::string& problem) {
  const std::optional<ContentDigest> content = s_->hasher.Finish(monotonicCount);
  if (!content) {
    problem = "the signature cannot be made (the image's digest cannot be computed)";
    return false;
  }
  return Sign(*content, der, problem);
}

bool ImageSigner::Sign(const ContentDigest& content, std::vector<std::uint8_t>& der,
                       std::string& problem) {
  if (content.algorithm != kSigningDigest) {
    problem = "the signature cannot be made over a digest other than " +
              DigestName(NidOf(kSigningDigest));
    return false;
  }
  const std::optional<std::size_t> size = SignatureSize(problem);
  if (!size)
    return false;
  for (int attempt = 0; attempt < kSignAttempts; ++attempt) {
    if (!SignOnce(content.bytes, der, problem))
      return false;
    if (der.size() == *size)
      return true;
  }
  problem = "the signature cannot be made at the " + std::to_string(*size) +
            " bytes its size was taken to be";
  return false;
}

// What PKCS7_dataFinal does for the one signer PKCS7_sign prepared with signed attributes (the
// content type already there): the signing time unless set, the content's digest as the
// messageDigest, then the signature over the attributes.
bool ImageSigner::SignOnce(std::span<const std::uint8_t> digest, std::vector<std::uint8_t>& der,
                           std::string& problem) {
  ERR_clear_error();
  PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(s_->p7), 0);
  bool ok = info != nullptr && digest.size() <= EVP_MAX_MD_SIZE;
  if (ok && PKCS7_get_signed_attribute(info, NID_pkcs9_signingTime) == nullptr)
    ok = PKCS7_add0_attrib_signing_time(info, nullptr) == 1;
  ok = ok && PKCS7_add1_attrib_digest(info, digest.data(), static_cast<int>(digest.size())) == 1 &&
       PKCS7_SIGNER_INFO_sign(info) == 1;
  unsigned char* out = nullptr;
  const int size = ok ? i2d_PKCS7(s_->p7, &out) : -1;
  ok = size > 0;
  if (ok)
    der.assign(out, out + size);
  OPENSSL_free(out);
  if (!ok)
    problem = "the signature cannot be made (" + OpensslReason() + ")";
  return ok;
}

// ContentHasher

ContentHasher::ContentHasher(DigestAlgorithm algorithm)
    : context_(EVP_MD_CTX_new()),
      algorithm_(algorithm),
      ok_(context_ != nullptr && EVP_DigestInit_ex(context_, DigestOf(algorithm), nullptr) == 1) {}

ContentHasher::~ContentHasher() {
  EVP_MD_CTX_free(context_);
}

void ContentHasher::Update(std::span<const std::uint8_t> bytes) {
  if (ok_ && !bytes.empty())
    ok_ = EVP_DigestUpdate(context_, bytes.data(), bytes.size()) == 1;
}

std::optional<ContentDigest> ContentHasher::Finish(std::uint64_t monotonicCount) {
  Update(CountBytes(monotonicCount));
  ContentDigest digest{algorithm_, std::vector<std::uint8_t>(EVP_MAX_MD_SIZE)};
  unsigned int size = 0;
  const bool ok = ok_ && EVP_DigestFinal_ex(context_, digest.bytes.data(), &size) == 1;
  ok_ = false;  // a digest is finished once
  ERR_clear_error();
  if (!ok)
    return std::nullopt;
  digest.bytes.resize(size);
  return digest;
}

// SignatureCheck

struct SignatureCheck::State {
  PKCS7* p7 = nullptr;
  PKCS7_SIGNER_INFO* info = nullptr;  // owned by p7
  X509* signer = nullptr;             // owned by p7
  DigestAlgorithm algorithm = DigestAlgorithm::kSha256;
  std::unique_ptr<ContentHasher> hasher;  // while the bytes come through Update
  std::string subject;
  std::string anchor;  // the trusted certificate the signer's chain ends at, once it does
  std::string policy;
  bool finished = false;
  ~State() { PKCS7_free(p7); }
};

SignatureCheck::SignatureCheck(std::unique_ptr<State> state) : s_(std::move(state)) {}
SignatureCheck::~SignatureCheck() = default;

std::unique_ptr<SignatureCheck> SignatureCheck::Begin(std::span<const std::uint8_t> der,
                                                      std::string& problem) {
  ERR_clear_error();
  auto s = std::make_unique<State>();
  if (der.size() > 0x7FFFFFFF) {
    problem = "the signature is too large";
    return nullptr;
  }
  // As the firmware's verifier reads it: a ContentInfo, or a bare SignedData wrapped in one.
  std::vector<std::uint8_t> wrapped;
  std::span<const std::uint8_t> input = der;
  if (!LooksLikeContentInfo(der)) {
    wrapped = WrapSignedData(der);
    if (wrapped.empty()) {
      problem = "the signature is no ContentInfo, and too large for a bare SignedData (at most " +
                std::to_string(0xFFFF - 15) + " bytes)";
      return nullptr;
    }
    input = wrapped;
  }
  const unsigned char* at = input.data();
  s->p7 = d2i_PKCS7(nullptr, &at, static_cast<long>(input.size()));
  if (s->p7 == nullptr || at != input.data() + input.size()) {
    const std::string why = s->p7 == nullptr ? OpensslReason() : std::string();
    problem = CmsDiagnosis(input);
    if (problem.empty())
      problem =
          s->p7 == nullptr
              ? "the signature is no PKCS#7 SignedData, in a ContentInfo or bare (" + why + ")"
              : "the signature has bytes behind its PKCS#7 structure";
    return nullptr;
  }
  if (!PKCS7_type_is_signed(s->p7) || s->p7->d.sign == nullptr ||
      s->p7->d.sign->contents == nullptr) {
    problem = "the signature is no PKCS#7 SignedData";
    return nullptr;
  }
  if (!PKCS7_get_detached(s->p7)) {
    problem = "the signature carries content of its own: it must be kept apart from the image";
    return nullptr;
  }
  STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(s->p7);
  const int count = infos ? sk_PKCS7_SIGNER_INFO_num(infos) : 0;
  if (count != 1) {
    problem = "the signature has " + std::to_string(count < 0 ? 0 : count) + " signers, not one";
    return nullptr;
  }
  STACK_OF(X509)* signers = PKCS7_get0_signers(s->p7, nullptr, 0);
  if (signers == nullptr || sk_X509_num(signers) != 1) {
    sk_X509_free(signers);
    problem = "the signature does not carry its signer's certificate";
    ERR_clear_error();
    return nullptr;
  }
  s->signer = sk_X509_value(signers, 0);
  sk_X509_free(signers);
  s->info = sk_PKCS7_SIGNER_INFO_value(infos, 0);
  s->subject = SubjectOf(s->signer);
  s->policy = SignerInfoProblem(s->info);
  if (s->policy.empty())
    s->policy = SignerCertificateProblem(s->signer, "the signer's certificate " + s->subject);
  // The policy allows only the digests a ContentDigest can be taken by.
  if (const auto algorithm = AlgorithmOf(OBJ_obj2nid(s->info->digest_alg->algorithm));
      s->policy.empty() && algorithm) {
    s->algorithm = *algorithm;
    s->hasher = std::make_unique<ContentHasher>(*algorithm);
  }
  return std::unique_ptr<SignatureCheck>(new SignatureCheck(std::move(s)));
}

// Until Finish returns kHolds, this name is only what the signature claims. The reference lasts as
// long as this object.
const std::string& SignatureCheck::signer() const {
  return s_->subject;
}

const std::string& SignatureCheck::anchor() const {
  return s_->anchor;
}

const std::string& SignatureCheck::policyProblem() const {
  return s_->policy;
}

DigestAlgorithm SignatureCheck::digestAlgorithm() const {
  return s_->algorithm;
}

void SignatureCheck::Update(std::span<const std::uint8_t> bytes) {
  if (s_->hasher != nullptr)
    s_->hasher->Update(bytes);
}

SignatureCheck::Result SignatureCheck::Finish(std::uint64_t monotonicCount,
                                              const CertificateSet& trusted, std::string& problem) {
  std::optional<ContentDigest> content;
  if (s_->hasher != nullptr)
    content = s_->hasher->Finish(monotonicCount);
  s_->hasher.reset();
  if (!content)
    content = ContentDigest{s_->algorithm, {}};  // judged below: the policy, or no digest
  return Finish(*content, trusted, problem);
}

SignatureCheck::Result SignatureCheck::Finish(const ContentDigest& content,
                                              const CertificateSet& trusted, std::string& problem) {
  ERR_clear_error();
  if (s_->finished) {
    problem = "the signature was checked already";
    return Result::kMismatch;
  }
  s_->finished = true;
  s_->hasher.reset();
  if (!s_->policy.empty()) {
    problem = s_->policy;
    return Result::kPolicy;
  }

  X509_STORE* store = X509_STORE_new();
  X509_STORE_CTX* context = X509_STORE_CTX_new();
  bool chained = store != nullptr && context != nullptr;
  for (const auto& certificate : trusted.certificates())
    chained = chained && X509_STORE_add_cert(store, certificate->get()) == 1;
  chained =
      chained && X509_STORE_CTX_init(context, store, s_->signer, s_->p7->d.sign->cert) == 1 &&
      // Each trusted certificate is an anchor whether or not it signed itself; what it
      // may be used for and when it is valid are not a firmware's business.
      X509_VERIFY_PARAM_set_flags(X509_STORE_CTX_get0_param(context),
                                  X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_NO_CHECK_TIME) == 1 &&
      X509_STORE_CTX_set_purpose(context, X509_PURPOSE_ANY) == 1;
  if (chained) {
    chained = X509_verify_cert(context) == 1;
    // The chain ends at the trusted certificate it was built to (an anchor need not be a root).
    const STACK_OF(X509)* path = chained ? X509_STORE_CTX_get0_chain(context) : nullptr;
    if (path != nullptr && sk_X509_num(path) > 0)
      s_->anchor = SubjectOf(sk_X509_value(path, sk_X509_num(path) - 1));
    if (!chained)
      problem = "the package claims to be signed by " + s_->subject +
                ", whose certificate does not lead to the trusted " + trusted.Named() + " (" +
                X509_verify_cert_error_string(X509_STORE_CTX_get_error(context)) + ")";
  } else {
    problem = "the signer's certificate cannot be checked (" + OpensslReason() + ")";
  }
  X509_STORE_CTX_free(context);
  X509_STORE_free(store);
  if (!chained) {
    ERR_clear_error();
    return Result::kUntrusted;
  }
  const std::string why = SignedDigestProblem(content);
  if (!why.empty()) {
    problem = "the signature does not match the image and its monotonic count: they are not what " +
              s_->subject + " signed (" + why + ")";
    return Result::kMismatch;
  }
  return Result::kHolds;
}

// What PKCS7_signatureVerify, the UEFI firmware's check, does once its digest is taken: with
// signed attributes, their messageDigest must be the content's digest and the signature is
// over the attributes' DER (as the verifier encodes them) by the same digest; without, the
// signature is over the content's digest. PKCS#1 v1.5 (its DigestInfo naming the digest) or
// ECDSA, by the key. "" when it holds, else why not.
std::string SignatureCheck::SignedDigestProblem(const ContentDigest& content) const {
  if (content.algorithm != s_->algorithm || content.bytes.empty())
    return content.bytes.empty() ? "the image's digest cannot be computed"
                                 : "the digest taken is not by the signature's digest, " +
                                       DigestName(NidOf(s_->algorithm));
  const EVP_MD* md = DigestOf(s_->algorithm);
  std::array<unsigned char, EVP_MAX_MD_SIZE> attributesDigest{};
  std::span<const unsigned char> signedDigest = content.bytes;
  const STACK_OF(X509_ATTRIBUTE)* attributes = PKCS7_get_signed_attributes(s_->info);
  if (attributes != nullptr && sk_X509_ATTRIBUTE_num(attributes) > 0) {
    // The library's lookup takes the stack as not const, though it only reads it.
    const ASN1_OCTET_STRING* carried =
        PKCS7_digest_from_attributes(const_cast<STACK_OF(X509_ATTRIBUTE)*>(attributes));
    if (carried == nullptr)
      return "its signed attributes carry no message digest";
    if (static_cast<std::size_t>(carried->length) != content.bytes.size() ||
        !std::equal(content.bytes.begin(), content.bytes.end(), carried->data))
      return "the message digest it carries is not the image's and the count's";
    unsigned char* der = nullptr;
    const int size = ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE*>(attributes), &der,
                                   ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
    unsigned int digestSize = 0;
    const bool hashed =
        size > 0 && EVP_Digest(der, static_cast<std::size_t>(size), attributesDigest.data(),
                               &digestSize, md, nullptr) == 1;
    OPENSSL_free(der);
    if (!hashed)
      return "its signed attributes cannot be hashed (" + OpensslReason() + ")";
    signedDigest = std::span(attributesDigest).first(digestSize);
  }
  const ASN1_OCTET_STRING* signature = s_->info->enc_digest;
  EVP_PKEY_CTX* key = EVP_PKEY_CTX_new(X509_get0_pubkey(s_->signer), nullptr);
  const bool holds =
      key != nullptr && signature != nullptr && EVP_PKEY_verify_init(key) == 1 &&
      EVP_PKEY_CTX_set_signature_md(key, md) == 1 &&
      EVP_PKEY_verify(key, signature->data, static_cast<std::size_t>(signature->length),
                      signedDigest.data(), signedDigest.size()) == 1;
  EVP_PKEY_CTX_free(key);
  if (!holds)
    return OpensslReason();
  ERR_clear_error();
  return {};
}

}  // namespace trevlo::package
