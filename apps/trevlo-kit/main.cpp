// trevlo-kit: hardware, firmware and toolkit commands on a board.
#include "kit_registry.h"

namespace trevlo::kit {

std::vector<Registrar>& Registrars() {
  static std::vector<Registrar> registrars;
  return registrars;
}

int& ExitStatus() {
  static int status = 0;
  return status;
}

}  // namespace trevlo::kit

int main(int argc, char** argv) {
  using namespace trevlo;
  CLI::App app{"trevlo-kit: hardware, firmware and toolkit commands on a board"};
  kit::GlobalOptions options;
  app.add_option("--board", options.boardDir, "Run on the virtual board in this directory");
  app.add_option("--trace", options.traceFile, "Write every port, memory and MSR access here");
  app.require_subcommand(1);
  for (const kit::Registrar registrar : kit::Registrars()) registrar(app, options);
  CLI11_PARSE(app, argc, argv);
  return kit::ExitStatus();
}
