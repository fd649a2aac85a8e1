// A disk that the test can fill: while one of these lives, every SQLite
// database opened goes through it to the real files, and while it is full
// every write and growth fails as a full disk makes it fail (SQLITE_FULL).
// Install it before the database is opened and let it go after it is closed.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstddef>
#include <mutex>

namespace testsupport {

class FullDisk {
public:
    FullDisk() {
        m_real = sqlite3_vfs_find(nullptr);
        m_vfs = *m_real;
        m_vfs.zName = "velotak-full-disk";
        m_vfs.szOsFile = static_cast<int>(sizeof(File)) + m_real->szOsFile;
        m_vfs.pAppData = this;
        m_vfs.xOpen = &Open;
        sqlite3_vfs_register(&m_vfs, 1);
    }
    ~FullDisk() {
        sqlite3_vfs_unregister(&m_vfs);
        sqlite3_vfs_register(m_real, 1);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    void SetFull(bool full) { m_full = full; }
    bool IsFull() const { return m_full; }

private:
    // The real file follows this header in the memory SQLite gives.
    struct File {
        sqlite3_file base;
        FullDisk* disk;
        sqlite3_file* Real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };

    static File* Of(sqlite3_file* file) { return reinterpret_cast<File*>(file); }
    static sqlite3_file* RealOf(sqlite3_file* file) { return Of(file)->Real(); }

    static int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags,
                    int* outFlags) {
        auto* disk = static_cast<FullDisk*>(vfs->pAppData);
        File* own = Of(file);
        own->base.pMethods = nullptr;
        own->disk = disk;
        const int rc = disk->m_real->xOpen(disk->m_real, name, own->Real(), flags, outFlags);
        if (rc == SQLITE_OK && own->Real()->pMethods != nullptr) {
            // Once: files open on every thread that has a connection (the
            // store's writer opens its log on its own), each going through
            // these methods while another opens.
            std::call_once(disk->m_methodsMade, [&] { disk->MakeMethods(*own->Real()->pMethods); });
            own->base.pMethods = &disk->m_methods;
        }
        return rc;
    }

    void MakeMethods(const sqlite3_io_methods& real) {
        m_methods = real;
        m_methods.xClose = &Close;
        m_methods.xRead = &Read;
        m_methods.xWrite = &Write;
        m_methods.xTruncate = &Truncate;
        m_methods.xSync = &Sync;
        m_methods.xFileSize = &FileSize;
        m_methods.xLock = &Lock;
        m_methods.xUnlock = &Unlock;
        m_methods.xCheckReservedLock = &CheckReservedLock;
        m_methods.xFileControl = &FileControl;
        m_methods.xSectorSize = &SectorSize;
        m_methods.xDeviceCharacteristics = &DeviceCharacteristics;
        m_methods.xShmMap = &ShmMap;
        m_methods.xShmLock = &ShmLock;
        m_methods.xShmBarrier = &ShmBarrier;
        m_methods.xShmUnmap = &ShmUnmap;
        m_methods.xFetch = &Fetch;
        m_methods.xUnfetch = &Unfetch;
    }

    static const sqlite3_io_methods* M(sqlite3_file* f) { return RealOf(f)->pMethods; }

    static int Close(sqlite3_file* f) { return M(f)->xClose(RealOf(f)); }
    static int Read(sqlite3_file* f, void* out, int n, sqlite3_int64 at) {
        return M(f)->xRead(RealOf(f), out, n, at);
    }
    static int Write(sqlite3_file* f, const void* in, int n, sqlite3_int64 at) {
        if (Of(f)->disk->m_full) {
            return SQLITE_FULL;
        }
        return M(f)->xWrite(RealOf(f), in, n, at);
    }
    static int Truncate(sqlite3_file* f, sqlite3_int64 size) {
        return M(f)->xTruncate(RealOf(f), size);
    }
    static int Sync(sqlite3_file* f, int flags) { return M(f)->xSync(RealOf(f), flags); }
    static int FileSize(sqlite3_file* f, sqlite3_int64* size) {
        return M(f)->xFileSize(RealOf(f), size);
    }
    static int Lock(sqlite3_file* f, int level) { return M(f)->xLock(RealOf(f), level); }
    static int Unlock(sqlite3_file* f, int level) { return M(f)->xUnlock(RealOf(f), level); }
    static int CheckReservedLock(sqlite3_file* f, int* out) {
        return M(f)->xCheckReservedLock(RealOf(f), out);
    }
    static int FileControl(sqlite3_file* f, int op, void* arg) {
        // Growing the file ahead of its writes is a write as well.
        if (op == SQLITE_FCNTL_SIZE_HINT && Of(f)->disk->m_full) {
            return SQLITE_FULL;
        }
        return M(f)->xFileControl(RealOf(f), op, arg);
    }
    static int SectorSize(sqlite3_file* f) { return M(f)->xSectorSize(RealOf(f)); }
    static int DeviceCharacteristics(sqlite3_file* f) {
        return M(f)->xDeviceCharacteristics(RealOf(f));
    }
    static int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
        return M(f)->xShmMap(RealOf(f), region, size, extend, out);
    }
    static int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
        return M(f)->xShmLock(RealOf(f), offset, n, flags);
    }
    static void ShmBarrier(sqlite3_file* f) { M(f)->xShmBarrier(RealOf(f)); }
    static int ShmUnmap(sqlite3_file* f, int deleteFlag) {
        return M(f)->xShmUnmap(RealOf(f), deleteFlag);
    }
    static int Fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
        // Pages read through a map would skip the checks above for nothing:
        // reads are always allowed, so the real map serves as is.
        return M(f)->xFetch(RealOf(f), at, n, out);
    }
    static int Unfetch(sqlite3_file* f, sqlite3_int64 at, void* page) {
        return M(f)->xUnfetch(RealOf(f), at, page);
    }

    sqlite3_vfs* m_real = nullptr;
    sqlite3_vfs m_vfs{};
    std::once_flag m_methodsMade;
    sqlite3_io_methods m_methods{};
    std::atomic<bool> m_full{false};
};

}  // namespace testsupport
