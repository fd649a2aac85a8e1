// A plain user's rights over files for the calling thread, and the threads it
// starts, while one of these lives: a process of root otherwise reads and
// writes every file whatever its mode, so that a read-only file or folder
// would be no such thing to it. Nothing changes for a process of another
// user. Take it after the files are laid out and let it go before they are
// removed.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {

class PlainUserFileRights {
public:
    PlainUserFileRights() {
        if (geteuid() != 0) {
            m_holds = true;
            return;
        }
        if (!Get(m_saved)) {
            return;
        }
        Caps reduced = m_saved;
        // Only the effective set: the rights stay permitted and come back.
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
            reduced.data[cap / 32].effective &= ~(1u << (cap % 32));
        }
        m_dropped = Set(reduced);
        m_holds = m_dropped;
    }
    ~PlainUserFileRights() {
        if (m_dropped) {
            Set(m_saved);
        }
    }
    PlainUserFileRights(const PlainUserFileRights&) = delete;
    PlainUserFileRights& operator=(const PlainUserFileRights&) = delete;

    // False when root's rights could not be given up (the test skips).
    bool Holds() const { return m_holds; }

private:
    struct Caps {
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    };

    // Of this thread alone: the raw calls, not a library's, which may change
    // every thread of the process.
    static bool Get(Caps& caps) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return syscall(SYS_capget, &header, caps.data) == 0;
    }
    static bool Set(Caps& caps) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return syscall(SYS_capset, &header, caps.data) == 0;
    }

    Caps m_saved;
    bool m_dropped = false;
    bool m_holds = false;
};

}  // namespace testsupport
