#include "app/CSplashPreparer.h"

#include <system_error>

#include "imcore/storage/CSettingStorage.h"

CSplashPreparer::CSplashPreparer() {
    try {
        m_thread = std::thread([this] {
            try {
                const uint32_t scheme = CSettingStorage::GetInstance()->GetSettings().ColorScheme;
                m_pictures = std::make_unique<CSplashPictures>(scheme);
            } catch (...) {
                // Made again where they are first asked for.
            }
        });
    } catch (const std::system_error&) {
        // No thread to spare: all is made when first asked for.
    }
}

CSplashPreparer::~CSplashPreparer() {
    Wait();
}

std::unique_ptr<CSplashPictures> CSplashPreparer::Wait() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
    return std::move(m_pictures);
}
