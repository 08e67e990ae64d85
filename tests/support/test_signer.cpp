#include "support/test_signer.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>

namespace trevlo::test_support {
namespace {

std::string Pem(BIO* bio) {
  char* data = nullptr;
  // The data still belongs to the BIO, so it is copied before Make frees that.
  const long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

TestSigner Make(std::string_view commonName) {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509* x509 = X509_new();
  if (key == nullptr || x509 == nullptr)
    throw std::runtime_error("cannot make a test key");
  ASN1_INTEGER_set(X509_get_serialNumber(x509), 1);
  X509_gmtime_adj(X509_getm_notBefore(x509), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x509), 7 * 24 * 3600);
  X509_set_pubkey(x509, key);
  X509_NAME* name = X509_get_subject_name(x509);
  const std::string cn(commonName);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  // An issuer equal to the subject makes the certificate self-issued; signing comes last because
  // the signature covers the fields set above.
  X509_set_issuer_name(x509, name);
  if (X509_sign(x509, key, EVP_sha256()) == 0)
    throw std::runtime_error("cannot sign a test certificate");
  TestSigner signer;
  BIO* keyBio = BIO_new(BIO_s_mem());
  BIO* certBio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(keyBio, key, nullptr, nullptr, 0, nullptr, nullptr);
  PEM_write_bio_X509(certBio, x509);
  signer.keyPem = Pem(keyBio);
  signer.certificatePem = Pem(certBio);
  BIO_free(keyBio);
  BIO_free(certBio);
  X509_free(x509);
  EVP_PKEY_free(key);
  return signer;
}

}  // namespace

const TestSigner& MakeTestSigner(std::string_view commonName) {
  static std::mutex mutex;
  static std::map<std::string, TestSigner, std::less<>> made;
  // Held through key generation, so two threads asking for one name get one key. Map nodes stay
  // put on insertion, so references returned earlier remain valid.
  const std::lock_guard lock(mutex);
  auto it = made.find(commonName);
  if (it == made.end())
    it = made.emplace(std::string(commonName), Make(commonName)).first;
  return it->second;
}

void WriteTestSigner(const TestSigner& signer, const std::filesystem::path& dir,
                     std::string_view stem) {
  // As a maker keeps a private key: readable by its owner alone.
  const std::filesystem::path key = dir / (std::string(stem) + ".key.pem");
  std::ofstream(key) << signer.keyPem;
  ::chmod(key.c_str(), 0600);
  std::ofstream(dir / (std::string(stem) + ".cert.pem")) << signer.certificatePem;
}

}  // namespace trevlo::test_support
