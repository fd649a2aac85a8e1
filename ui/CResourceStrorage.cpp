/*
 * Loads skin images into bitmaps that are created once and refilled on each later load. The plain
 * storage reads files one by one. The archive storage works in two passes: it first gathers the
 * encoded bytes of the named images into one buffer, then points the bitmaps at their parts of it
 * for later decoding. The bitmaps depend on both the arena and that buffer, so the two must
 * outlive any use of the pixels. A load must not run while something is still reading pixels of
 * the previous skin.
 */
#include "ui/CResourceStrorage.h"

#include <unordered_map>
#include <utility>
#include <vector>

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
    // The factory counts only while no storage exists; later calls ignore it until DeleteInstance
    // has run.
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
        // The arena is emptied, not replaced, because existing bitmaps keep the raw pointer given
        // to them by SetArena.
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
    // Growing the vector moves the owning pointers, not the bitmaps, so CBmp pointers handed out
    // earlier stay valid.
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
        // With a count of 3, rows 0 and 1 go to ids 1 and 2. The position in the table decides the
        // id; the row's own id field is not read.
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

void CResourceStrorage::ForgetImagesFrom(int index) {
    // Their pixels were in the arena, and their bytes may have been in what
    // the last load kept.
    for (size_t i = static_cast<size_t>(index); i < m_images.size(); ++i) {
        if (m_images[i]) {
            m_images[i]->Free();
        }
    }
}

CBmp* CResourceStrorage::GetImage(int id) {
    // The vector never shrinks, so an id known from an earlier, longer table still returns its
    // bitmap.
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
    // The first row names the archive for the whole table.
    const std::u16string archivePath = ArchivePathOf(table[0].path);
    std::unique_ptr<C7zArchive, ArchiveCloser> archive(Open7zArchive(archivePath));
    // Loose files lie in the archive's folder under the entry's name.
    const size_t slash = archivePath.rfind(u'\\');
    const std::u16string looseFolder =
        slash == std::u16string::npos ? u"" : archivePath.substr(0, slash + 1);
    const std::u16string prefix = archivePath + u'\\';
    const auto entryNameOf = [&prefix](const std::u16string& path) {
        // For the archive "d\vga.7z", the path "d\vga.7z\blue\a.png" gives the entry "blue\a.png"
        // and the loose file "d\blue\a.png".
        return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
    };
    // The bytes of the archive's images this table names, each file once;
    // the archive (with the other scheme's images) goes at the end.
    struct Span {
        bool found = false;
        size_t offset = 0;
        size_t size = 0;
    };
    std::vector<uint8_t> encoded;
    // Offsets are kept instead of pointers because the buffer may be reallocated while it grows.
    std::vector<Span> spans(static_cast<size_t>(count));
    std::unordered_map<const uint8_t*, size_t> copied;
    for (int i = 1; i < count; ++i) {
        const ImagePathEntry& row = table[i - 1];
        const uint8_t* bytes = nullptr;
        size_t size = 0;
        if (NamesEncodedImage(row.path)) {
            Read7zArchiveEntry(archive.get(), entryNameOf(row.path), bytes, size);
        }
        if (bytes == nullptr) {
            continue;
        }
        // The buffer's size before the append is the new file's offset. If files of 100 and 40
        // bytes come first, they get offsets 0 and 100; a third row yielding the first file's
        // pointer again gets 0 and adds nothing.
        const auto [at, added] = copied.emplace(bytes, encoded.size());
        if (added) {
            encoded.insert(encoded.end(), bytes, bytes + size);
        }
        spans[static_cast<size_t>(i)] = {true, at->second, size};
    }
    // This must stay before the second pass, which hands out pointers into the buffer; a
    // reallocation after that would leave them dangling.
    encoded.shrink_to_fit();
    for (int i = 1; i < count; ++i) {
        const ImagePathEntry& row = table[i - 1];
        CBmp* bitmap = BitmapAt(i);
        const Span& span = spans[static_cast<size_t>(i)];
        int result = -1;
        if (span.found) {
            // An empty entry is no image.
            result = span.size == 0 ? -1
                                    : bitmap->LoadDeferred(entryNameOf(row.path), row.colourKey,
                                                           encoded.data() + span.offset, span.size);
        } else if (NamesEncodedImage(row.path)) {
            result = bitmap->LoadFile(looseFolder + entryNameOf(row.path), row.colourKey);
        } else {
            result = bitmap->LoadFile(row.path, row.colourKey);
        }
        if (result != 0) {
            ForgetImagesFrom(i + 1);
            // Kept on failure too, since bitmaps loaded before this row may still need these
            // bytes. The previous buffer is released here, so the later bitmaps have to be freed
            // first.
            m_encoded = std::move(encoded);
            return -1;
        }
    }
    // Moving the vector hands over its memory block unchanged, so the pointers given to
    // LoadDeferred remain good.
    m_encoded = std::move(encoded);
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
