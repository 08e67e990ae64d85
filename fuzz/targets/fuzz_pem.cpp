// PEM keys and certificates as trevlo-pack build --sign/--cert, inspect --verify and a board's
// trusted_certificate read them: parsed, the certificate's subject shown, and a key and
// certificate made from the same input used to begin a signature.
//
// Input: the PEM text.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "check.h"
#include "package/package_signature.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace trevlo;
  const std::span<const std::uint8_t> pem(data, size);
  std::string problem;
  const auto certificate = package::Certificate::FromPem(pem, problem);
  if (certificate != nullptr)
    certificate->Subject();
  else
    fuzz::Check(!problem.empty());
  problem.clear();
  const auto key = package::SigningKey::FromPem(pem, problem);
  if (key == nullptr)
    fuzz::Check(!problem.empty());
  if (key != nullptr && certificate != nullptr) {
    problem.clear();
    package::ImageSigner::Begin(*key, *certificate, {}, problem);
  }
  return 0;
}
