#include "foundation/ZENTO_CCriticalSection.h"

namespace {

platform::CRITICAL_SECTION* MakeSection() {
    auto* section = new platform::CRITICAL_SECTION;
    platform::InitializeCriticalSection(section);
    return section;
}

void FreeSection(platform::CRITICAL_SECTION* section) {
    platform::DeleteCriticalSection(section);
    delete section;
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
