#include "ui/CResourceStrorage.h"

#include "ui/C7zArchive.h"
#include "ui/ScreenInfo.h"

namespace {

std::unique_ptr<CResourceStrorage>& Instance() {
    static std::unique_ptr<CResourceStrorage> instance;
    return instance;
}

struct ArchiveCloser {
    void operator()(C7zArchive* archive) const { Close7zArchive(archive); }
};

bool NamesEncodedImage(const std::u16string& path) {
    return path.find(u".png") != std::u16string::npos || path.find(u".jpg") != std::u16string::npos;
}

// "...\data\graphics\vga.7z\blue\slider.png" -> "...\data\graphics\vga.7z".
std::u16string ArchivePathOf(const std::u16string& path) {
    const size_t at = path.find(u".7z");
    return at == std::u16string::npos ? std::u16string() : path.substr(0, at + 3);
}

}  // namespace

CResourceStrorage* CResourceStrorage::GetInstance(IResourceStrorageFactory* factory) {
    std::unique_ptr<CResourceStrorage>& instance = Instance();
    if (!instance) {
        instance.reset(factory != nullptr ? factory->CreateStorage() : new CResourceStrorage());
    }
    return instance.get();
}

void CResourceStrorage::DeleteInstance() {
    Instance().reset();
}

void CResourceStrorage::PrepareLoad() {
    if (m_arena) {
        m_arena->Reset();
    } else {
        m_arena = std::make_unique<CMemoryArena>(GetScale() == 1 ? CMemoryArena::kSmallScreenSize
                                                                 : CMemoryArena::kLargeScreenSize);
    }
    if (m_images.empty()) {
        m_images.emplace_back();
    }
}

CBmp* CResourceStrorage::BitmapAt(int index) {
    if (m_images.size() <= static_cast<size_t>(index)) {
        m_images.resize(static_cast<size_t>(index) + 1);
    }
    std::unique_ptr<CBmp>& slot = m_images[static_cast<size_t>(index)];
    if (!slot) {
        slot = std::make_unique<CBmp>();
        slot->SetArena(m_arena.get());
    }
    return slot.get();
}

int CResourceStrorage::LoadImages(const ImagePathEntry* table, int count) {
    PrepareLoad();
    for (int i = 1; i < count; ++i) {
        const ImagePathEntry& row = table[i - 1];
        if (BitmapAt(i)->LoadFile(row.path, row.colourKey) != 0) {
            return -1;
        }
    }
    return 0;
}

bool CResourceStrorage::LooksLoadable(const ImagePathEntry*, int) {
    return false;
}

CBmp* CResourceStrorage::GetImage(int id) {
    if (id <= 0 || static_cast<size_t>(id) >= m_images.size()) {
        return nullptr;
    }
    return m_images[static_cast<size_t>(id)].get();
}

int CVelotakResourceStrorage::LoadImages(const ImagePathEntry* table, int count) {
    PrepareLoad();
    if (count <= 1) {
        return 0;
    }
    const std::u16string archivePath = ArchivePathOf(table[0].path);
    std::unique_ptr<C7zArchive, ArchiveCloser> archive(Open7zArchive(archivePath));
    // Loose files lie in the archive's folder under the entry's name.
    const size_t slash = archivePath.rfind(u'\\');
    const std::u16string looseFolder =
        slash == std::u16string::npos ? u"" : archivePath.substr(0, slash + 1);
    const std::u16string prefix = archivePath + u'\\';
    for (int i = 1; i < count; ++i) {
        const ImagePathEntry& row = table[i - 1];
        CBmp* bitmap = BitmapAt(i);
        int result = -1;
        if (NamesEncodedImage(row.path)) {
            const std::u16string entryName = row.path.compare(0, prefix.size(), prefix) == 0
                                                 ? row.path.substr(prefix.size())
                                                 : row.path;
            const uint8_t* bytes = nullptr;
            size_t size = 0;
            Read7zArchiveEntry(archive.get(), entryName, bytes, size);
            result = bytes != nullptr ? bitmap->LoadFile(entryName, row.colourKey, bytes, size)
                                      : bitmap->LoadFile(looseFolder + entryName, row.colourKey);
        } else {
            result = bitmap->LoadFile(row.path, row.colourKey);
        }
        if (result != 0) {
            return -1;
        }
    }
    return 0;
}

bool CVelotakResourceStrorage::LooksLoadable(const ImagePathEntry* table, int count) {
    if (count <= 1) {
        return false;
    }
    const std::u16string archivePath = ArchivePathOf(table[0].path);
    return !archivePath.empty() && Is7zArchiveSound(archivePath);
}

CResourceStrorage* CResourceStrorageFactory::CreateStorage() {
    return new CVelotakResourceStrorage();
}
