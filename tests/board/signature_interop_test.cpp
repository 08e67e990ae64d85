// Signatures other signers make, and the signature policy, judged by the verifiers a maker
// meets: the board's firmware start-up, `trevlo-pack inspect --verify` and the reference
// EDK II firmware's flasher (its policy core, built here on the system's OpenSSL; the
// PKCS#7 check itself is EDK II's, seen on the reference machine). One table runs against
// all; they must agree on every case, with the same reason.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "board/fw/flash_startup.h"
#include "firmware_fixture.h"
#include "formats/flash_request.h"
#include "formats/little_endian.h"
#include "package/package_signature.h"
#include "support/openssl_cli.h"
#include "support/program_run.h"
#include "support/signed_package.h"

// The firmware's core is C.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
extern "C" {
#include "Library/TrevloSignaturePolicy.h"
}
#pragma GCC diagnostic pop

namespace trevlo::board {
namespace {

namespace fs = std::filesystem;
using formats::FlashRequest;
using test_support::Bytes;
using Outcome = fw::FlashStartUpResult::Outcome;

constexpr std::uint64_t kCount = 1;

struct Verdict {
  bool accepted = false;
  std::string reason;
};

class SignatureInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cli_.Available()) << "the openssl command is needed (scripts/install-deps.sh)";
    fs::create_directories(dir_.path() / "C");
    const std::string sign = " -addext keyUsage=digitalSignature";
    const struct {
      const char* stem;
      const char* name;
      const char* key;
      const char* issuer;
      std::string extensions;
    } made[] = {
        {"root", "Interop Root", "rsa:2048", "",
         "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign"},
        {"leaf", "Interop Signer", "rsa:2048", "root",
         sign + " -addext extendedKeyUsage=codeSigning -addext subjectKeyIdentifier=hash"},
        {"ec256", "Interop EC", "ec:P-256", "root", sign},
        {"ec224", "Interop EC 224", "ec:P-224", "root", sign},
        {"rsa1024", "Interop RSA 1024", "rsa:1024", "root", sign},
        {"tls", "Interop TLS Server", "rsa:2048", "root",
         "-addext keyUsage=keyEncipherment -addext extendedKeyUsage=serverAuth"},
        {"serverauth", "Interop Server Auth", "rsa:2048", "root",
         sign + " -addext extendedKeyUsage=serverAuth"},
        {"stranger", "Interop Stranger", "rsa:2048", "", sign},
    };
    for (const auto& m : made)
      ASSERT_EQ(cli_.MakeCertificate(m.stem, m.name, m.key, m.issuer, m.extensions), "");
  }

  // The board's verdict: a board that trusts root.pem runs its start-up on the package.
  Verdict OnBoard(const Bytes& package) {
    std::string error;
    auto board = testing::MakeBoard(
        testing::FirmwareBoardToml("model = \"MODEL X1\"\n",
                                   "[acpi]\n[dos]\ndrive_c = \"C\"\n[flash]\ntrusted_certificate "
                                   "= \"root.pem\"\n"),
        dir_.path());
    if (board == nullptr)
      return {false, "no board"};
    std::ofstream(dir_.path() / "C" / "PKG.EXE", std::ios::binary)
        .write(reinterpret_cast<const char*>(package.data()),
               static_cast<std::streamsize>(package.size()));
    const Bytes request =
        FlashRequest::Make(0, test_support::kPackageAroundOffset, "\\PKG.EXE").Encode();
    board->firmware().variables().Set(fw::WidenName(FlashRequest::kVariableName),
                                      FlashRequest::kVendorGuid, 7, request);
    const fw::FlashStartUpResult r = fw::FlashStartUp::Run(*board, {});
    return {r.outcome == Outcome::kFlashed, r.reason};
  }

  // inspect --verify root.pem's verdict: usable or not, and its errors.
  std::pair<bool, std::vector<std::string>> Inspected(const Bytes& package) {
    std::ofstream(dir_.path() / "pkg.exe", std::ios::binary)
        .write(reinterpret_cast<const char*>(package.data()),
               static_cast<std::streamsize>(package.size()));
    const test_support::ProgramRun run = test_support::RunProgram(
        "trevlo-pack", "inspect pkg.exe --verify root.pem --json", dir_.path());
    const auto json = nlohmann::json::parse(run.out, nullptr, false);
    if (json.is_discarded() || !json.contains("usable"))
      return {false, {"no JSON: " + run.out + run.err}};
    return {json["usable"].get<bool>() && run.status == 0,
            json["errors"].get<std::vector<std::string>>()};
  }

  // The reference firmware's verdict before EDK II's PKCS#7 check, for a board trusting
  // root.pem: the form, the policy and the chain, in the flasher's order.
  Verdict InFirmware(const Bytes& signature) {
    std::array<char, 512> reason{};
    std::array<char, TREVLO_SUBJECT_SIZE> signer{}, anchor{};
    TREVLO_SIGNATURE* parsed = nullptr;
    const Bytes trusted = RootDer();
    const bool holds =
        TrevloSignatureBegin(signature.data(), signature.size(), &parsed, signer.data(),
                             signer.size(), reason.data(), reason.size()) &&
        TrevloSignaturePolicy(parsed, reason.data(), reason.size()) &&
        TrevloSignatureChain(parsed, trusted.data(), trusted.size(), anchor.data(), anchor.size(),
                             reason.data(), reason.size());
    TrevloSignatureFree(parsed);
    if (holds) {
      EXPECT_STREQ(anchor.data(), "CN=Interop Root");
    }
    return {holds, reason.data()};
  }

  // root.pem in DER, as a firmware image carries its trusted certificate.
  Bytes RootDer() {
    const std::string path = (dir_.path() / "root.pem").string();
    std::FILE* file = std::fopen(path.c_str(), "r");
    X509* root = file != nullptr ? PEM_read_X509(file, nullptr, nullptr, nullptr) : nullptr;
    if (file != nullptr)
      std::fclose(file);
    unsigned char* der = nullptr;
    const int size = root != nullptr ? i2d_X509(root, &der) : 0;
    Bytes bytes(der, der + std::max(size, 0));
    OPENSSL_free(der);
    X509_free(root);
    return bytes;
  }

  // The signature Trevlo makes with leaf.key, carrying root.pem too.
  Bytes TrevloSignature(const Bytes& content) {
    const auto read = [&](const char* name) {
      std::ifstream in(dir_.path() / name, std::ios::binary);
      return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    std::string problem;
    const auto key = package::SigningKey::FromPem(read("leaf.key"), problem);
    const auto leaf = package::Certificate::FromPem(read("leaf.pem"), problem);
    const auto root = package::Certificate::FromPem(read("root.pem"), problem);
    EXPECT_TRUE(key && leaf && root) << problem;
    const auto signer = package::ImageSigner::Begin(*key, *leaf, {root.get()}, problem);
    EXPECT_NE(signer, nullptr) << problem;
    // The count's bytes, the content's last 8, go in by Finish.
    signer->Update(std::span(content).first(content.size() - 8));
    Bytes der;
    EXPECT_TRUE(signer->Finish(formats::LoadLe64(content, content.size() - 8), der, problem))
        << problem;
    return der;
  }

  // A signature over `content` by `signer`: "trevlo", "cms", "smime", or "bare" (cms's,
  // without ContentInfo). Empty when it cannot be made.
  Bytes Signature(const std::string& signer, const Bytes& content, const char* stem,
                  const char* options) {
    if (signer == "trevlo")
      return TrevloSignature(content);
    std::string error;
    const bool bare = signer == "bare";
    Bytes signature = cli_.Sign(bare ? "cms" : signer, content, stem, options, error);
    EXPECT_FALSE(signature.empty()) << error;
    if (bare) {
      // ContentInfo: SEQUENCE (4 bytes), the signedData OID (11), [0] (4), then SignedData.
      if (signature.size() <= 19 || signature[15] != 0xA0)
        return {};
      signature.erase(signature.begin(), signature.begin() + 19);
    }
    return signature;
  }

  testing::TempDir dir_;
  test_support::OpensslCli cli_{dir_.path()};
};

// What the README's table of signers lists: each variant, and what both verifiers make of it.
TEST_F(SignatureInterop, BoardAndInspectAgreeOnSignaturesOtherSignersMake) {
  const Bytes image = test_support::FirmwareImage("MODEL X1", 1, 1);
  const Bytes content = test_support::SignedContent(image, kCount);
  const struct {
    const char* signer;  // "cms", "smime", "trevlo", or "bare" (cms's, without ContentInfo)
    const char* stem;
    const char* options;
    const char* refusal;  // nullptr: accepted
  } cases[] = {
      {"trevlo", "leaf", "", nullptr},
      {"cms", "leaf", "", nullptr},
      {"cms", "leaf", "-noattr", nullptr},
      {"cms", "leaf", "-md sha512", nullptr},
      {"cms", "leaf", "-md sha384 -noattr", nullptr},
      {"cms", "ec256", "", nullptr},
      {"bare", "leaf", "", nullptr},
      {"smime", "leaf", "", nullptr},
      {"smime", "leaf", "-noattr", nullptr},
      {"smime", "leaf", "-md sha512", nullptr},
      {"smime", "ec256", "", nullptr},
      {"cms", "leaf", "-keyid", "the signature names its signer by subject key identifier"},
      {"cms", "leaf", "-keyopt rsa_padding_mode:pss", "the signature is RSASSA-PSS"},
      {"cms", "leaf", "-md sha1",
       "the signature's digest is SHA-1; a board accepts SHA-256, SHA-384 or SHA-512"},
      {"smime", "leaf", "-md md5", "the signature's digest is MD5"},
      {"cms", "rsa1024", "",
       "the signer's certificate CN=Interop RSA 1024 has an RSA key of 1024 bits"},
      {"cms", "ec224", "", "the signer's certificate CN=Interop EC 224 has an EC key of 224 bits"},
      {"cms", "tls", "", "has a key usage without digitalSignature"},
      {"cms", "serverauth", "", "has an extended key usage without code signing"},
      {"cms", "stranger", "",
       "the package claims to be signed by CN=Interop Stranger, whose certificate does not lead "
       "to the trusted certificate CN=Interop Root"},
      {"cms", "leaf", "-nocerts", "the signature does not carry its signer's certificate"},
      // The image inside the signature as well: twice the image, more than a board reads.
      {"cms", "leaf", "-nodetach", "more than the 65536 an authentication may take"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.signer) + " " + c.stem + " " + c.options);
    const Bytes signature = Signature(c.signer, content, c.stem, c.options);
    ASSERT_FALSE(signature.empty());
    const Bytes package = test_support::PackageAround(image, kCount, signature);
    const Verdict board = OnBoard(package);
    const auto [usable, errors] = Inspected(package);
    EXPECT_EQ(board.accepted, c.refusal == nullptr) << board.reason;
    EXPECT_EQ(usable, board.accepted) << ::testing::PrintToString(errors);
    // The flasher refuses an authentication of more than 64 KiB before its core sees it,
    // in the board's words (the reference machine shows it).
    if (signature.size() + 32 <= 65536) {
      const Verdict firmware = InFirmware(signature);
      EXPECT_EQ(firmware.accepted, board.accepted) << firmware.reason;
      if (!board.accepted) {
        EXPECT_EQ(firmware.reason, board.reason);
      }
    }
    if (c.refusal != nullptr) {
      EXPECT_NE(board.reason.find(c.refusal), std::string::npos) << board.reason;
      // inspect gives the board's reason, word for word.
      EXPECT_NE(std::find(errors.begin(), errors.end(), board.reason), errors.end())
          << board.reason << "\n"
          << ::testing::PrintToString(errors);
    }
  }
}

// trevlo-pack leaves room for the signature before it reads the image, so every signature a
// key makes must have the size told before: an RSA one always has, an ECDSA one is signed
// again until it has. Each holds for the digest it was made over.
TEST_F(SignatureInterop, TrevloSignaturesHaveTheSizeToldBeforeSigning) {
  const auto read = [&](const std::string& name) {
    std::ifstream in(dir_.path() / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  std::string problem;
  const auto root = package::CertificateSet::FromPem(read("root.pem"), problem);
  ASSERT_NE(root, nullptr) << problem;
  for (const std::string stem : {"leaf", "ec256"}) {
    SCOPED_TRACE(stem);
    const auto key = package::SigningKey::FromPem(read(stem + ".key"), problem);
    const auto certificate = package::Certificate::FromPem(read(stem + ".pem"), problem);
    ASSERT_TRUE(key && certificate) << problem;
    const auto signer = package::ImageSigner::Begin(*key, *certificate, {}, problem);
    ASSERT_NE(signer, nullptr) << problem;
    const std::optional<std::size_t> size = signer->SignatureSize(problem);
    ASSERT_TRUE(size) << problem;
    for (std::uint8_t n = 0; n < 24; ++n) {
      package::ContentDigest content{package::kSigningDigest, Bytes(32, n)};
      Bytes der;
      ASSERT_TRUE(signer->Sign(content, der, problem)) << problem;
      EXPECT_EQ(der.size(), *size) << "signature " << int{n};
      const auto check = package::SignatureCheck::Begin(der, problem);
      ASSERT_NE(check, nullptr) << problem;
      EXPECT_EQ(check->Finish(content, *root, problem), package::SignatureCheck::Result::kHolds)
          << problem;
    }
  }
}

// A signature that passes every rule but was made over other bytes (one bit of the image, or
// the count) is refused by both, for each form the digest reaches the signature in: through
// signed attributes' messageDigest or straight, by RSA or ECDSA.
TEST_F(SignatureInterop, BoardAndInspectRefuseASignatureOverOtherBytes) {
  const Bytes image = test_support::FirmwareImage("MODEL X1", 1, 1);
  Bytes otherImage = test_support::SignedContent(image, kCount);
  otherImage[otherImage.size() / 2] ^= 0x01;
  const Bytes otherCount = test_support::SignedContent(image, kCount + 1);
  const struct {
    const char* signer;
    const char* stem;
    const char* options;
  } cases[] = {
      {"trevlo", "leaf", ""},        {"cms", "leaf", ""},  {"cms", "leaf", "-noattr"},
      {"cms", "leaf", "-md sha512"}, {"cms", "ec256", ""}, {"cms", "ec256", "-noattr"},
  };
  for (const auto& c : cases) {
    for (const Bytes* signedBytes : {static_cast<const Bytes*>(&otherImage), &otherCount}) {
      SCOPED_TRACE(std::string(c.signer) + " " + c.stem + " " + c.options +
                   (signedBytes == &otherImage ? ", other image" : ", other count"));
      const Bytes signature = Signature(c.signer, *signedBytes, c.stem, c.options);
      ASSERT_FALSE(signature.empty());
      const Bytes package = test_support::PackageAround(image, kCount, signature);
      const Verdict board = OnBoard(package);
      const auto [usable, errors] = Inspected(package);
      EXPECT_FALSE(board.accepted);
      EXPECT_FALSE(usable);
      EXPECT_NE(board.reason.find("the signature does not match the image and its monotonic "
                                  "count: they are not what CN="),
                std::string::npos)
          << board.reason;
      EXPECT_NE(std::find(errors.begin(), errors.end(), board.reason), errors.end())
          << board.reason << "\n"
          << ::testing::PrintToString(errors);
    }
  }
}

}  // namespace
}  // namespace trevlo::board
