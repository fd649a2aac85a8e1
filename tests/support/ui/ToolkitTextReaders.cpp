// The texts FindByText reads from the toolkit's widgets: buttons (with check
// boxes, menu items and tabs) and labels.
#include "tests/support/ui/ToolkitTextReaders.h"

#include "tests/support/ui/HeadlessRoot.h"
#include "ui/CButton.h"

namespace testsupport {

void RegisterToolkitTextReaders() {
    static const bool registered = [] {
        HeadlessRoot::RegisterTextReader<CButton>(
            [](CButton& b) { return b.GetText().ToStdString(); });
        return true;
    }();
    (void)registered;
}

}  // namespace testsupport
