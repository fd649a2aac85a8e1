#pragma once
// Loads the generated skin at a scale for one test and drops it afterwards,
// so that widgets made meanwhile get the real skin images.
#include <filesystem>

#include "platform/Config.h"
#include "ui/ColorScheme.h"
#include "ui/LoadImageResources.h"

class ScopedSkin {
public:
    explicit ScopedSkin(int scale, uint32_t schemeKey = kBlueSchemeKey) {
        platform::SetConfigOverride("HOME",
                                    std::filesystem::path(VELOTAK_DATA_DIR).parent_path().string());
        CResourceStrorage::DeleteInstance();
        CResourceStrorageFactory factory;
        CResourceStrorage* storage = CResourceStrorage::GetInstance(&factory);
        const std::vector<ImagePathEntry> table = BuildImagePathTable(schemeKey, scale);
        m_loaded = storage->LoadImages(table.data(), static_cast<int>(table.size())) == 0;
    }
    ~ScopedSkin() {
        CResourceStrorage::DeleteInstance();
        platform::ClearConfigOverride("HOME");
    }
    ScopedSkin(const ScopedSkin&) = delete;
    ScopedSkin& operator=(const ScopedSkin&) = delete;

    bool Loaded() const { return m_loaded; }

private:
    bool m_loaded = false;
};
