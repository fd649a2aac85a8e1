/*
 * Reads on from a stopping session's socket until a limit, a closed link or quiet ends it. Each
 * round takes one step and waits only when that step found nothing.
 */
#include "imcore/CStopReadOn.h"

#include <algorithm>

void CStopReadOn::Run(platform::DWORD start, bool flowing) const {
    platform::DWORD lastRead = start;
    for (;;) {
        // The deadline holds while bytes keep coming too.
        const platform::DWORD passed = platform::GetTickCount() - start;
        // The unsigned subtraction stays right when the tick count wraps past zero.
        if (passed >= kReadMs || pastBound()) {
            return;
        }
        switch (readStep()) {
            case Step::Read:
                flowing = true;
                lastRead = platform::GetTickCount();
                continue;
            case Step::Handled:
                continue;
            case Step::Ended:
                return;
            case Step::Nothing:
                break;
        }
        const bool owing = owed && owed();
        if (!owing && !flowing) {
            return;
        }
        platform::DWORD wait = kReadMs - passed;
        if (!owing) {
            const platform::DWORD quiet = platform::GetTickCount() - lastRead;
            if (quiet >= kQuietMs) {
                return;
            }
            // Waits for whichever end is nearer: with 1900 ms passed and 100 ms quiet, min(100,
            // 150) gives 100.
            wait = std::min<platform::DWORD>(wait, kQuietMs - quiet);
        }
        const Wait waited = waitForBytes(wait);
        if (waited == Wait::Failed || (waited == Wait::Quiet && !owing)) {
            return;
        }
    }
}
