#pragma once
// A skin archive: a 7z file, or a resource of the program ("res:\" paths),
// unpacked into memory at once and indexed by entry name, with '\' between
// folders. Damaged or hostile archives leave fewer or no entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/Resources.h"

struct ArchiveEntry {
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    int32_t size = 0;
    std::unique_ptr<uint8_t, Free> data;
    std::string name;  // empty for archive entries
};

class C7zArchive {
public:
    // Unpacked bytes kept for one archive at most; the rest is not indexed.
    static constexpr size_t kMaxUnpackedBytes = 64u << 20;

    C7zArchive() = default;
    virtual ~C7zArchive();
    C7zArchive(const C7zArchive&) = delete;
    C7zArchive& operator=(const C7zArchive&) = delete;

    // The module whose resources "res:\" paths name; null is the program.
    virtual void SetModule(platform::HMODULE module);
    // 1 when the archive was read completely, else 0.
    virtual int Open(const std::u16string& path);
    virtual void Close();
    virtual const ArchiveEntry* FindEntry(const std::string& name) const;
    // Walks the index from where the last call stopped; at the next name that
    // contains the text, gives the part before it and returns 1; 0 at the end.
    virtual int FindNextContaining(const std::string& text, std::string& before);
    // Only names that begin with the base path are indexed.
    virtual void SetBasePath(const std::string& path);
    virtual const std::string& GetBasePath() const;

    // What "res:\" paths are opened with: archive bytes in memory, which
    // must stay valid during the call only.
    int OpenBytes(const void* bytes, size_t size);
    bool IsOpen() const { return m_opened; }
    size_t GetEntryCount() const { return m_index.size(); }

private:
    using Index = std::unordered_map<std::string, std::unique_ptr<ArchiveEntry>>;
    int ReadAll(struct archive* reader);

    platform::HMODULE m_module = nullptr;
    std::string m_basePath;
    bool m_opened = false;
    Index m_index;
    Index::const_iterator m_walk;
    bool m_walking = false;
};

// A new archive for the program's module, opened; it exists (with no
// entries) even when opening failed.
C7zArchive* Open7zArchive(const std::u16string& path);
// The entry's bytes, owned by the archive until it is closed; null and 0
// when there is no such entry.
void Read7zArchiveEntry(const C7zArchive* archive, const std::u16string& name,
                        const uint8_t*& bytes, size_t& size);
void Close7zArchive(C7zArchive* archive);
// True when the archive file can be read and its header is whole (the
// signature, where the header lies, and the CRCs of both), found without
// unpacking anything (nor loading the library that unpacks).
bool Is7zArchiveSound(const std::u16string& path);
