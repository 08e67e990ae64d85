#pragma once

// Keys, certificates and signatures made by the openssl command, as a maker's own signing
// setup makes them: for the cases that must hold for signatures other signers make.

#include <filesystem>
#include <string>
#include <string_view>

#include "support/signed_package.h"

namespace trevlo::test_support {

class OpensslCli {
 public:
  // Works in `dir`, which holds what it makes.
  explicit OpensslCli(std::filesystem::path dir);

  // Whether the openssl command is there.
  bool Available() const { return !program_.empty(); }

  // <stem>.key and <stem>.pem: a key of `keySpec` ("rsa:2048", "ec:P-256") and a certificate
  // for the subject "/CN=<commonName>", issued by <issuer>.pem's key (self-signed when
  // `issuer` is empty), with `extensions` ("-addext keyUsage=digitalSignature ...").
  // The error output when it fails, "" otherwise.
  std::string MakeCertificate(std::string_view stem, std::string_view commonName,
                              std::string_view keySpec, std::string_view issuer = "",
                              std::string_view extensions = "");

  // `command` ("cms" or "smime") -sign over `content` with <stem>.pem and <stem>.key, DER,
  // detached, with `options` added; the signature's bytes, empty when it fails (`error`
  // says why).
  Bytes Sign(std::string_view command, const Bytes& content, std::string_view stem,
             std::string_view options, std::string& error);

 private:
  std::filesystem::path dir_;
  std::filesystem::path program_;
};

}  // namespace trevlo::test_support
