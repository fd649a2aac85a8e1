#pragma once
// The skin images by id: one bitmap per id, loaded from a table of paths and
// reloaded in place when the skin changes, so that bitmaps handed out earlier
// stay valid and show the new skin. Pixels live in one arena.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/CBmp.h"
#include "ui/CMemoryArena.h"

struct ImagePathEntry {
    int32_t id = 0;
    std::u16string path;
    bool colourKey = false;
};

class CResourceStrorage;

class IResourceStrorageFactory {
public:
    virtual ~IResourceStrorageFactory() = default;
    virtual CResourceStrorage* CreateStorage() = 0;
};

class CResourceStrorage {
public:
    // The process-wide storage, made on first use through the factory (or as
    // a plain storage without one).
    static CResourceStrorage* GetInstance(IResourceStrorageFactory* factory);
    // Program exit (and tests): deletes the storage and every bitmap.
    static void DeleteInstance();

    CResourceStrorage() = default;
    virtual ~CResourceStrorage() = default;
    CResourceStrorage(const CResourceStrorage&) = delete;
    CResourceStrorage& operator=(const CResourceStrorage&) = delete;

    // Loads row i - 1 of the table into the bitmap of id i, for i from 1 to
    // count - 1, from files. 0 when every image loaded; non-zero at the first
    // failure, which ends the loading.
    virtual int LoadImages(const ImagePathEntry* table, int count);
    // True when a look at the table's source, short of loading it, finds it
    // there and sound; false when only loading can tell.
    virtual bool LooksLoadable(const ImagePathEntry* table, int count);
    // Null for 0 and for ids outside the loaded range.
    virtual CBmp* GetImage(int id);

    const CMemoryArena* GetArena() const { return m_arena.get(); }

protected:
    // Resets or makes the arena and reserves index 0.
    void PrepareLoad();
    // The bitmap of an index, made (on the arena) when there is none yet.
    CBmp* BitmapAt(int index);
    // After a failed load: the bitmaps past the failure lose their pixels.
    void ForgetImagesFrom(int index);

    std::vector<std::unique_ptr<CBmp>> m_images;
    std::unique_ptr<CMemoryArena> m_arena;
};

// Reads the images from the skin archive named in the paths (the part up to
// ".7z"); an image missing from it is tried as a loose file beside it. The
// archive's images are decoded when first used, from a copy of their bytes
// kept here.
class CVelotakResourceStrorage : public CResourceStrorage {
public:
    int LoadImages(const ImagePathEntry* table, int count) override;
    // The archive is there and its header whole; images missing from it (or
    // broken inside it) show only when it is loaded.
    bool LooksLoadable(const ImagePathEntry* table, int count) override;

private:
    std::vector<uint8_t> m_encoded;
};

class CResourceStrorageFactory : public IResourceStrorageFactory {
public:
    CResourceStrorage* CreateStorage() override;
};
