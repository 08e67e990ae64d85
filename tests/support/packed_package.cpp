/*
 * Writes a stub program into the work folder, then runs trevlo-pack there twice, so the bare file
 * names in both command lines resolve to the same place.
 */
#include "support/packed_package.h"

#include <fstream>

#include "support/package_bytes.h"
#include "support/program_run.h"

namespace trevlo::test_support {

std::string PackWithTrevloPack(const std::filesystem::path& work, std::string_view model,
                               std::string_view version, const std::string& output,
                               std::string_view imageOptions, std::string_view buildOptions) {
  const Bytes stub = MzStub(1024);
  // The temporary stream closes at the end of this statement, so the stub is complete on disk
  // before the build step reads it.
  std::ofstream(work / "stub.exe", std::ios::binary)
      .write(reinterpret_cast<const char*>(stub.data()), static_cast<std::streamsize>(stub.size()));
  const std::string steps[] = {"image --model '" + std::string(model) + "' --version " +
                                   std::string(version) + " --date 2026/12/01 --min 1.00 " +
                                   std::string(imageOptions) + " -o image.bin",
                               "build --tool stub.exe --image image.bin --base-name TREVLOFL -o " +
                                   output + " " + std::string(buildOptions)};
  // The order matters: build reads the image.bin that image writes, so a failure ends the loop at
  // once.
  for (const std::string& args : steps) {
    const ProgramRun run = RunProgram("trevlo-pack", args, work);
    if (run.status != 0)
      return "trevlo-pack " + args + ": exit status " + std::to_string(run.status) + ": " + run.err;
  }
  return "";
}

}  // namespace trevlo::test_support
