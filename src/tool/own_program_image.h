#pragma once

#include "formats/program_image.h"
#include "formats/read_at.h"
#include "platform/dos.h"

namespace trevlo::tool {

// Random reads of an open file: each read sets the position first, and leaves it behind the
// bytes read.
formats::ReadAt FileReadAt(platform::DosFile& file);

// The program image of the tool's own file, from the executable's header. The package (the
// Place_Offset record, the capsule and the trailer) begins at its end.
formats::ProgramImage ReadOwnProgramImage(platform::DosFile& file);

}  // namespace trevlo::tool
