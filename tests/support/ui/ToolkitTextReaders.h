#pragma once

namespace testsupport {

// Registers the readers once; every HeadlessRoot does it on construction.
void RegisterToolkitTextReaders();

}  // namespace testsupport
