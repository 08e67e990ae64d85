#pragma once

#include <iosfwd>
#include <string>

#include <nlohmann/json.hpp>

// The commands of trevlo-pack. Each returns the program's exit status and writes its report to
// `out`, its warnings and errors to `err`.
namespace trevlo::pack {

// What a command reports under --json: the facts of what it made, or the reason it refused
// (the text of its "trevlo-pack: error: ..." line).
struct CommandReport {
  nlohmann::ordered_json facts;
  std::string refusal;
};

struct BuildOptions {
  std::string tool;         // the tool's executable: the program image
  std::string image;        // the firmware image to package
  std::string baseName;     // the Place_Offset record's BaseName
  std::string capsuleGuid;  // empty: the Trevlo package GUID
  std::string flags = "0";  // the capsule header's Flags
  std::string output;
  // A signed package: the signer's private key and certificate (PEM files), and the
  // monotonic count the signature covers ("" with a key: 0).
  std::string signingKey;
  std::string certificate;
  std::string monotonicCount;
};
int RunBuild(const BuildOptions& options, std::ostream& out, std::ostream& err,
             CommandReport* report = nullptr);

// Exit 1 when the package is unusable. `verify` (a PEM certificate, or ""): also whether the
// package's signature holds for it. `json`: one JSON object instead of the text.
int RunInspect(const std::string& package, const std::string& verify, bool json, std::ostream& out,
               std::ostream& err);

struct ImageOptions {
  std::string recordSource;  // an identity record source text, instead of the fields below
  std::string model;
  std::string version;  // "L2.05", "L2.05A"
  std::string date;     // "2026/12/01"
  std::string minimum;  // MAJOR.MINOR; empty: 0.00
  std::string size = "128K";
  std::string output;
};
int RunImage(const ImageOptions& options, std::ostream& out, std::ostream& err,
             CommandReport* report = nullptr);

}  // namespace trevlo::pack
