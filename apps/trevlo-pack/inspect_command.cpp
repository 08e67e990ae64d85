// trevlo-pack inspect: the package as the tool sees it, and what would go wrong with it.
#include <unistd.h>

#include <cerrno>
#include <ostream>

#include <nlohmann/json.hpp>

#include "analysis_json.h"
#include "base/stdio_file.h"
#include "commands.h"
#include "json/output.h"
#include "json/text.h"
#include "pack/package_analysis.h"
#include "pem_file.h"
#include "shown_on.h"

namespace trevlo::pack {
namespace {

// Reads `fd` at offsets of its own, moving no file position: a reader beside the stream's.
formats::ReadAt PositionedReader(int fd) {
  return [fd](std::uint64_t offset, std::span<std::uint8_t> buffer) -> std::size_t {
    std::size_t got = 0;
    while (got < buffer.size() && offset + got <= static_cast<std::uint64_t>(INT64_MAX)) {
      const ssize_t n =
          pread(fd, buffer.data() + got, buffer.size() - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      got += static_cast<std::size_t>(n);
    }
    return got;
  };
}

}  // namespace

int RunInspect(const std::string& package, const std::string& verify, bool asJson,
               std::ostream& out, std::ostream& err) {
  // With --json a failure is {"schema":2,"error":...} on standard output.
  const auto fail = [&](const std::string& reason) {
    if (asJson)
      out << json::Dump(json::Versioned({{"error", reason}})) << "\n";
    else
      err << "trevlo-pack: error: " << ShownOn(err, reason) << "\n";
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
  const formats::ReadAt readBeside = PositionedReader(file->Descriptor());
  const PackageAnalysis analysis = AnalyzePackage(*file, certificate.get(), nullptr, &readBeside);
  if (asJson) {
    out << json::Dump(json::Versioned(AnalysisJson(package, analysis))) << "\n";
    return analysis.Usable() ? 0 : 1;
  }
  out << "package:             " << package << "\n";
  PrintAnalysis(analysis, out);
  return analysis.Usable() ? 0 : 1;
}

}  // namespace trevlo::pack
