#pragma once

#include <CLI/CLI.hpp>

#include "kit_registry.h"

namespace trevlo::kit {

// trevlo-kit pci dump [BDF...]: every function's configuration space (or the named ones') in
// the form of lspci -xxxx with numbers for names (lspci -n -xxxx), which lspci -F reads back.
void AddPciDump(CLI::App& pci, const GlobalOptions& options);

}  // namespace trevlo::kit
