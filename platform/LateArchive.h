#pragma once
// libarchive, loaded while a reader of it exists (LateLibrary.h).
#include "platform/LateLibrary.h"

namespace platform {

LateLibrary& ArchiveLibrary();

}  // namespace platform
