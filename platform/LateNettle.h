#pragma once
// Nettle (the digests of the ICQ sign-on), loaded while a digest is being
// made (LateLibrary.h).
#include "platform/LateLibrary.h"

namespace platform {

LateLibrary& NettleLibrary();

}  // namespace platform
