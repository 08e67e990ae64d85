#pragma once

// Signing keys and certificates for tests, made afresh at run time: nothing secret is kept
// in the repository.

#include <filesystem>
#include <string>
#include <string_view>

namespace trevlo::test_support {

// An RSA-2048 key and a self-signed certificate whose subject is "CN=<commonName>", both as
// PEM text. Made once per common name and process.
struct TestSigner {
  std::string keyPem;
  std::string certificatePem;
};
const TestSigner& MakeTestSigner(std::string_view commonName);

// Writes the signer's key and certificate to `dir`/<stem>.key.pem and <stem>.cert.pem.
void WriteTestSigner(const TestSigner& signer, const std::filesystem::path& dir,
                     std::string_view stem);

}  // namespace trevlo::test_support
