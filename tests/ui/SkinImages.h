#pragma once
// The generated skin of one screen scale and colour scheme, loaded into the
// skin storage for the length of a test. Declare it before the widgets that
// show its images: the storage frees them when this goes.
#include <filesystem>

#include "platform/Config.h"
#include "ui/LoadImageResources.h"

#include <gtest/gtest.h>

class SkinImages {
public:
    SkinImages(uint32_t schemeKey, int scale) {
        platform::SetConfigOverride("HOME",
                                    std::filesystem::path(VELOTAK_DATA_DIR).parent_path().string());
        CResourceStrorage::DeleteInstance();
        CResourceStrorageFactory factory;
        m_storage = CResourceStrorage::GetInstance(&factory);
        const std::vector<ImagePathEntry> table = BuildImagePathTable(schemeKey, scale);
        m_loaded = m_storage->LoadImages(table.data(), static_cast<int>(table.size())) == 0;
    }
    ~SkinImages() {
        CResourceStrorage::DeleteInstance();
        platform::ClearConfigOverride("HOME");
    }
    SkinImages(const SkinImages&) = delete;
    SkinImages& operator=(const SkinImages&) = delete;

    bool Loaded() const { return m_loaded; }
    CBmp* operator()(int id) const { return m_storage->GetImage(id); }

private:
    CResourceStrorage* m_storage = nullptr;
    bool m_loaded = false;
};
