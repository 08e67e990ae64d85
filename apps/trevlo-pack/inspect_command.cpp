// trevlo-pack inspect: the package as the tool sees it, and what would go wrong with it.
#include <ostream>

#include "commands.h"
#include "package_analysis.h"
#include "pem_file.h"
#include "platform/stdio_file.h"

namespace trevlo::pack {

int RunInspect(const std::string& package, const std::string& verify, std::ostream& out,
               std::ostream& err) {
  std::unique_ptr<package::Certificate> certificate;
  if (!verify.empty()) {
    std::string error;
    certificate = LoadCertificate(verify, error);
    if (certificate == nullptr) {
      err << "trevlo-pack: error: --verify: " << error << "\n";
      return 1;
    }
  }
  bool notRegular = false;
  auto file = platform::StdioFile::OpenRegular(package, notRegular);
  if (file == nullptr) {
    err << "trevlo-pack: error: " << (notRegular ? "" : "cannot open ") << package
        << (notRegular ? " is not a regular file" : "") << "\n";
    return 1;
  }
  const PackageAnalysis analysis = AnalyzePackage(*file, certificate.get());
  out << "package:             " << package << "\n";
  PrintAnalysis(analysis, out);
  return analysis.Usable() ? 0 : 1;
}

}  // namespace trevlo::pack
