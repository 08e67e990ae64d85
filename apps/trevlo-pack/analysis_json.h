#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "pack/package_analysis.h"

namespace trevlo::pack {

// `inspect --json`: the analysis as one object (keys in the README).
nlohmann::ordered_json AnalysisJson(const std::string& package, const PackageAnalysis& analysis);

}  // namespace trevlo::pack
