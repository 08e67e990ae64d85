#pragma once

#include "board/description/board_description.h"
#include "board/description/toml_fields.h"

namespace trevlo::board::description {

// The readers of a board file's firmware sections: [identity], [acpi], [smm], [variables]
// and [flash]. Each throws DescriptionError naming the key.
void ReadIdentity(TomlFields& fields, BoardDescription& d);
void ReadAcpi(TomlFields& fields, BoardDescription& d);
void ReadSmm(TomlFields& fields, BoardDescription& d);
void ReadVariables(TomlFields& fields, BoardDescription& d);
void ReadFlash(TomlFields& fields, BoardDescription& d);

// What no single section can check: the RSDP and the identity record must not overlap.
void CheckFirmwareDescription(const BoardDescription& d);

}  // namespace trevlo::board::description
