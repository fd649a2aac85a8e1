#include "imcore/IHistoryStorage.h"

#include <mutex>

namespace {

std::mutex g_providerMutex;
HistoryStorageProvider g_provider;

}  // namespace

void SetHistoryStorageProvider(HistoryStorageProvider provider) {
    std::lock_guard<std::mutex> lock(g_providerMutex);
    g_provider = std::move(provider);
}

IHistoryStorage* GetHistoryStorage() {
    HistoryStorageProvider provider;
    {
        std::lock_guard<std::mutex> lock(g_providerMutex);
        provider = g_provider;
    }
    return provider ? provider() : nullptr;
}
