// trevlo-kit identity: the board check and the running firmware's identity record.
#include <cstdio>
#include <iostream>
#include <sstream>

#include "firmware/platform_identity.h"
#include "firmware/record_dump.h"
#include "json/identity_record_json.h"
#include "json/text.h"
#include "kit_output.h"
#include "kit_registry.h"
#include "kit_session.h"

namespace trevlo::kit {

namespace {

int IdentityCommand(KitSession& session) {
  const firmware::PlatformIdentity identity(session.hardware());
  if (JsonOutput()) {
    Json object = {{"board_matches", identity.boardMatches},
                   {"record_found", identity.recordFound},
                   {"model", nullptr},
                   {"raw_model", nullptr},
                   {"version", nullptr},
                   {"date", nullptr},
                   {"minimum_version", nullptr},
                   {"record", nullptr}};
    if (identity.recordFound) {
      char minimum[16];
      std::snprintf(minimum, sizeof minimum, "%u.%02u", unsigned{identity.minMajorVersion},
                    unsigned{identity.minMinorVersion});
      object["model"] = json::Utf8(identity.modelName.View());
      object["raw_model"] = json::Utf8(identity.rawModelName.View());
      object["version"] = json::Utf8(identity.versionText.View());
      object["date"] = json::Utf8(identity.dateText.View());
      object["minimum_version"] = minimum;
      object["record"] = json::IdentityRecordJson(identity.record);
    }
    return PrintJson(object);
  }
  std::cout << "board: " << (identity.boardMatches ? "yes" : "no") << '\n';
  std::cout << "record: " << (identity.recordFound ? "yes" : "no") << '\n';
  if (identity.recordFound) {
    char minimum[16];
    std::snprintf(minimum, sizeof minimum, "%u.%02u", unsigned{identity.minMajorVersion},
                  unsigned{identity.minMinorVersion});
    std::cout << "model: " << Shown(identity.modelName.View()) << '\n';
    std::cout << "raw model: " << Shown(identity.rawModelName.View()) << '\n';
    std::cout << "version: " << Shown(identity.versionText.View()) << '\n';
    std::cout << "date: " << Shown(identity.dateText.View()) << '\n';
    std::cout << "minimum: " << minimum << '\n';
    {
      // The record as the dump gives it; on a terminal its texts' control characters escaped.
      std::ostringstream dump;
      firmware::DumpRecord(identity.record, dump);
      std::cout << Shown(dump.str());
    }
  }
  return std::cout ? 0 : KitSession::Fail("standard output could not be written");
}

void AddIdentityCommand(CLI::App& command, const GlobalOptions& options) {
  CLI::App* identity = &command;
  identity->callback(
      [&options] { KitSession::RunReading(options, KitReach::Identity(), IdentityCommand); });
}

const Registration registration(
    {"identity", "Board check and the running firmware's identity record, as the tool sees them",
     AddIdentityCommand});

}  // namespace

}  // namespace trevlo::kit
