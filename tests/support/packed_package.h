#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace trevlo::test_support {

// Makes a flash package in `work` the way a maker does, with trevlo-pack: a 1 KiB MZ program
// (stub.exe) as the tool, an image (image.bin) of `model` and `version` ("L1.05") dated
// 2026/12/01 and accepting 1.00 and above, with `imageOptions` added, and the package of the
// two under the base name TREVLOFL at `output`, with `buildOptions` added. "" when both runs
// succeed, else the failing run's exit status and standard error.
std::string PackWithTrevloPack(const std::filesystem::path& work, std::string_view model,
                               std::string_view version, const std::string& output,
                               std::string_view imageOptions = "",
                               std::string_view buildOptions = "");

}  // namespace trevlo::test_support
