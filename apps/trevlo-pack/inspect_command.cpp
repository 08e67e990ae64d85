// trevlo-pack inspect: the package as the tool sees it, and what would go wrong with it.
#include <ostream>

#include <nlohmann/json.hpp>

#include "analysis_json.h"
#include "base/stdio_file.h"
#include "commands.h"
#include "json/output.h"
#include "json/text.h"
#include "pack/package_analysis.h"
#include "pem_file.h"

namespace trevlo::pack {

int RunInspect(const std::string& package, const std::string& verify, bool asJson,
               std::ostream& out, std::ostream& err) {
  // With --json a failure is {"schema":2,"error":...} on standard output.
  const auto fail = [&](const std::string& reason) {
    if (asJson)
      out << json::Dump(json::Versioned({{"error", reason}})) << "\n";
    else
      err << "trevlo-pack: error: " << reason << "\n";
    return 1;
  };
  std::unique_ptr<package::CertificateSet> certificate;
  if (!verify.empty()) {
    std::string error;
    certificate = LoadCertificates(verify, error);
    if (certificate == nullptr)
      return fail("--verify: " + error);
  }
  bool notRegular = false;
  auto file = base::StdioFile::OpenRegular(package, notRegular);
  if (file == nullptr)
    return fail(notRegular ? package + " is not a regular file" : "cannot open " + package);
  const PackageAnalysis analysis = AnalyzePackage(*file, certificate.get());
  if (asJson) {
    out << json::Dump(json::Versioned(AnalysisJson(package, analysis))) << "\n";
    return analysis.Usable() ? 0 : 1;
  }
  out << "package:             " << package << "\n";
  PrintAnalysis(analysis, out);
  return analysis.Usable() ? 0 : 1;
}

}  // namespace trevlo::pack
