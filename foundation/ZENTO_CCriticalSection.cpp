#include "foundation/ZENTO_CCriticalSection.h"

#include <cstddef>

namespace {

// Set once this thread's spares are gone: sections freed after that (by
// objects that outlive the thread's own storage) are deleted at once.
thread_local bool t_sparesGone = false;

// Sections given back on this thread, for the next ones it makes: records
// that carry locks come and go once per packet, and each would otherwise
// take a heap block and give it back. Every section is still its own heap
// object, freed at the latest when the thread ends.
class SpareSections {
public:
    ~SpareSections() {
        for (std::size_t i = 0; i < m_count; ++i) {
            delete m_spare[i];
        }
        m_count = 0;
        t_sparesGone = true;
    }
    platform::CRITICAL_SECTION* Take() { return m_count > 0 ? m_spare[--m_count] : nullptr; }
    bool Keep(platform::CRITICAL_SECTION* section) {
        if (m_count == kRoom) {
            return false;
        }
        m_spare[m_count++] = section;
        return true;
    }

private:
    static constexpr std::size_t kRoom = 16;
    platform::CRITICAL_SECTION* m_spare[kRoom] = {};
    std::size_t m_count = 0;
};

SpareSections* Spares() {
    if (t_sparesGone) {
        return nullptr;
    }
    thread_local SpareSections spares;
    return &spares;
}

platform::CRITICAL_SECTION* MakeSection() {
    SpareSections* spares = Spares();
    platform::CRITICAL_SECTION* section = spares != nullptr ? spares->Take() : nullptr;
    if (section == nullptr) {
        section = new platform::CRITICAL_SECTION;
    }
    platform::InitializeCriticalSection(section);
    return section;
}

void FreeSection(platform::CRITICAL_SECTION* section) {
    platform::DeleteCriticalSection(section);
    SpareSections* spares = Spares();
    if (spares == nullptr || !spares->Keep(section)) {
        delete section;
    }
}

}  // namespace

ZENTO_CCriticalSection::ZENTO_CCriticalSection() : section_(MakeSection()) {}

ZENTO_CCriticalSection::~ZENTO_CCriticalSection() {
    if (section_ != nullptr) {
        FreeSection(section_);
    }
}

void ZENTO_CCriticalSection::Enter() {
    if (section_ != nullptr) {
        platform::EnterCriticalSection(section_);
    }
}

void ZENTO_CCriticalSection::Leave() {
    if (section_ != nullptr) {
        platform::LeaveCriticalSection(section_);
    }
}

void ZENTO_CCriticalSection::Reinitialize(bool abandonOld) {
    if (section_ == nullptr) {
        return;
    }
    if (!abandonOld) {
        FreeSection(section_);
    }
    section_ = MakeSection();
}

ZENTO_CAutoCriticalSection::ZENTO_CAutoCriticalSection(ZENTO_CCriticalSection* section)
    : section_(section) {
    if (section_ != nullptr) {
        section_->Enter();
    }
}

ZENTO_CAutoCriticalSection::~ZENTO_CAutoCriticalSection() {
    if (section_ != nullptr) {
        section_->Leave();
    }
}

CriticalSectionLock::CriticalSectionLock(platform::CRITICAL_SECTION* section) : section_(section) {
    if (section_ != nullptr) {
        platform::EnterCriticalSection(section_);
        locked_ = true;
    }
}

CriticalSectionLock::~CriticalSectionLock() {
    if (locked_) {
        platform::LeaveCriticalSection(section_);
    }
}

void EnterSection(platform::CRITICAL_SECTION* section) {
    platform::EnterCriticalSection(section);
}

void LeaveSection(platform::CRITICAL_SECTION* section) {
    platform::LeaveCriticalSection(section);
}

platform::CRITICAL_SECTION* InitSection(platform::CRITICAL_SECTION* section) {
    platform::InitializeCriticalSection(section);
    return section;
}

int IsHandleSignalled(platform::HANDLE handle) {
    return platform::WaitForSingleObject(handle, 0) == platform::WAIT_OBJECT_0 ? 1 : 0;
}
