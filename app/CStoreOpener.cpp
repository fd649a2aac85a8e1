#include "app/CStoreOpener.h"

#include <system_error>

#include "imcore/storage/CSettingStorage.h"

CStoreOpener::CStoreOpener() {
    try {
        m_thread = std::thread([] {
            try {
                CSettingStorage::GetInstance();
            } catch (...) {
                // Made again where it is first asked for.
            }
        });
    } catch (const std::system_error&) {
        // No thread to spare: the store is made when first asked for.
    }
}

CStoreOpener::~CStoreOpener() {
    Wait();
}

void CStoreOpener::Wait() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}
