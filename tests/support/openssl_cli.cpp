/*
 * Drives the openssl command to make certificates and detached signatures, with files in one
 * folder as the link between runs. MakeCertificate leaves a key and a certificate under a stem; a
 * later call can name that stem as issuer, and Sign can name it as signer, so those must come
 * first. The commands run inside that folder, which is why their arguments use bare file names.
 */
#include "support/openssl_cli.h"

#include <fstream>
#include <iterator>

#include "support/program_run.h"

namespace trevlo::test_support {

// FindOnPath gives an empty path when there is no openssl, which is what Available tests.
OpensslCli::OpensslCli(std::filesystem::path dir)
    : dir_(std::move(dir)), program_(FindOnPath("openssl")) {
  // No system configuration: what the certificates hold is what the cases give.
  std::ofstream(dir_ / "openssl-req.cnf") << "[req]\ndistinguished_name = dn\n[dn]\n";
}

std::string OpensslCli::MakeCertificate(std::string_view stem, std::string_view commonName,
                                        std::string_view keySpec, std::string_view issuer,
                                        std::string_view extensions) {
  std::string key(keySpec);
  // "ec:P-256" becomes "ec -pkeyopt ec_paramgen_curve:P-256", while "rsa:2048" is already what
  // -newkey takes.
  if (key.rfind("ec:", 0) == 0)
    key = "ec -pkeyopt ec_paramgen_curve:" + key.substr(3);
  std::string args = "req -x509 -new -config openssl-req.cnf -nodes -days 30 -newkey " + key +
                     " -keyout " + std::string(stem) + ".key -out " + std::string(stem) +
                     ".pem -subj '/CN=" + std::string(commonName) + "' " + std::string(extensions);
  if (!issuer.empty())
    args += " -CA " + std::string(issuer) + ".pem -CAkey " + std::string(issuer) + ".key";
  const ProgramRun run = RunProgram(program_.string(), args, dir_);
  return run.status == 0 ? std::string() : "openssl " + args + ": " + run.err;
}

Bytes OpensslCli::Sign(std::string_view command, const Bytes& content, std::string_view stem,
                       std::string_view options, std::string& error) {
  // The unnamed stream closes at the end of the statement, so the content is fully written before
  // openssl reads it.
  std::ofstream(dir_ / "content.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(content.data()),
             static_cast<std::streamsize>(content.size()));
  // Without this, a signature left by an earlier call could be read back as the result of this
  // one.
  std::filesystem::remove(dir_ / "signature.der");
  const std::string args = std::string(command) + " -sign -binary -in content.bin -signer " +
                           std::string(stem) + ".pem -inkey " + std::string(stem) +
                           ".key -outform DER -out signature.der " + std::string(options);
  const ProgramRun run = RunProgram(program_.string(), args, dir_);
  if (run.status != 0) {
    error = "openssl " + args + ": " + run.err;
    return {};
  }
  std::ifstream in(dir_ / "signature.der", std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace trevlo::test_support
