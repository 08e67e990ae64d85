// Compiled into every test program: a run of one of the five programs that asks for --json
// fails the test unless its standard output holds to its command's JSON Schema.
#include <gtest/gtest.h>

#include "support/program_run.h"

namespace {

const bool installed = [] {
  trevlo::test_support::SetJsonOutputCheck([](std::string_view program, std::string_view args,
                                              const trevlo::test_support::ProgramRun& run) {
    const std::string problem = trevlo::test_support::JsonSchemaProblem(program, args, run.out);
    if (!problem.empty())
      ADD_FAILURE() << program << " " << args << ": " << problem;
  });
  return true;
}();

}  // namespace
