#include "foundation/ZENTO_CCriticalSection.h"

#include <atomic>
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

platform::CRITICAL_SECTION* Unmade() {
    return &g_unmadeSection;
}

}  // namespace

platform::CRITICAL_SECTION g_unmadeSection;

void ZENTO_CCriticalSection::Free() {
    if (platform::CRITICAL_SECTION* section = Current()) {
        FreeSection(section);
    }
}

platform::CRITICAL_SECTION* ZENTO_CCriticalSection::Made() const {
    platform::CRITICAL_SECTION* section = Current();
    if (section != Unmade()) {
        return section;
    }
    // Two threads may get here at once: one section wins, the other goes.
    platform::CRITICAL_SECTION* made = MakeSection();
    std::atomic_ref<platform::CRITICAL_SECTION*> slot(section_);
    if (slot.compare_exchange_strong(section, made, std::memory_order_acq_rel,
                                     std::memory_order_acquire)) {
        return made;
    }
    FreeSection(made);
    return section;
}

void ZENTO_CCriticalSection::Enter() {
    if (platform::CRITICAL_SECTION* section = Made()) {
        platform::EnterCriticalSection(section);
    }
}

void ZENTO_CCriticalSection::Leave() {
    if (platform::CRITICAL_SECTION* section = Current();
        section != nullptr && section != Unmade()) {
        platform::LeaveCriticalSection(section);
    }
}

void ZENTO_CCriticalSection::Reinitialize(bool abandonOld) {
    platform::CRITICAL_SECTION* section = Current();
    if (section == nullptr || section == Unmade()) {
        return;  // absent, or never made: a fresh one is made on first use anyway
    }
    if (!abandonOld) {
        FreeSection(section);
    }
    std::atomic_ref<platform::CRITICAL_SECTION*>(section_).store(MakeSection(),
                                                                 std::memory_order_release);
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
