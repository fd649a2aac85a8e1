/*
 * Answers questions about paths on the disk, cuts file names apart, and takes built-in resources
 * out to streams and files. The disk checks hand the platform layer a view of the path and turn
 * its answer into 1 or 0. The resource functions form a chain: a "res:\" path is split into type
 * and name, the entry is copied into a new stream, and the stream's bytes reach the disk as they
 * are or inflated. The name functions work on text alone, except GetUsableFileName, which joins
 * them with the disk checks.
 */
#include "foundation/FileUtils.h"

#include "foundation/ZENTO_CReaderWriter.h"
#include "platform/Files.h"

#include <zlib.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// A null path becomes an empty view, because building a string_view from a null pointer is
// undefined.
std::u16string_view View(const char16_t* path) {
    return path != nullptr ? std::u16string_view(path) : std::u16string_view();
}

std::u16string_view View(const ZENTO_CString& path) {
    return std::u16string_view(path.GetText(), static_cast<size_t>(path.GetLength()));
}

constexpr int kMaxInflateTries = 99;

}  // namespace

std::u16string GetModuleDirectory() {
    return platform::GetProgramFolder();
}

// Stricter than PathExists: a probe that ends with some other error counts as no file here, while
// PathExists still answers 1.
bool FileExists(const std::u16string& path) {
    return platform::ProbePath(path) == platform::ERROR_SUCCESS;
}

int PathExists(const char16_t* path) {
    uint32_t status = platform::ProbePath(View(path));
    return status == platform::ERROR_FILE_NOT_FOUND || status == platform::ERROR_PATH_NOT_FOUND ? 0
                                                                                                : 1;
}

int CanOpenFileForWriting(const char16_t* path) {
    return platform::CanOpenReadWrite(View(path), false) ? 1 : 0;
}

int CanOpenPathForWriting(const char16_t* path) {
    return platform::CanOpenReadWrite(View(path), true) ? 1 : 0;
}

int CanCreateTempFile(const char16_t* name) {
    std::u16string path = platform::GetTempFolder();
    // Without this test an empty temp folder would leave the bare name as the path to write.
    if (path.size() <= 1) {
        return 0;
    }
    path += View(name);
    if (!platform::WriteFileBytes(path, "", 0, platform::WriteMode::CreateAlways)) {
        return 0;
    }
    platform::DeleteFilePath(path);
    return 1;
}

int EnsureDirectory(const char16_t* path) {
    if (PathExists(path)) {
        return 1;
    }
    return platform::CreateFolder(View(path)) ? 1 : 0;
}

ZENTO_CString GetDirectoryPart(ZENTO_CString path) {
    // The slash itself is dropped: "a\b\c.txt" gives "a\b", and a text without a slash gives an
    // empty one.
    int slash = path.ReverseFind(u'\\');
    return slash < 0 ? ZENTO_CString() : path.Left(slash);
}

ZENTO_CString GetFileNamePart(ZENTO_CString path) {
    int slash = path.ReverseFind(u'\\');
    return slash < 0 ? path : path.Mid(slash + 1);
}

ZENTO_CString GetFileTitle(ZENTO_CString path) {
    // Cutting the folders off first keeps their dots out of the search: "a.b\c" gives "c". Only
    // the last extension goes, so "x.tar.gz" gives "x.tar".
    ZENTO_CString name = GetFileNamePart(path);
    int dot = name.ReverseFind(u'.');
    return dot < 0 ? name : name.Left(dot);
}

ZENTO_CString GetFileExtension(ZENTO_CString path) {
    int dot = path.ReverseFind(u'.');
    return dot < 0 ? ZENTO_CString() : path.Mid(dot + 1);
}

ZENTO_CString MakeNumberedFileName(ZENTO_CString path, int number, ZENTO_CString suffix,
                                   int keepExtension) {
    ZENTO_CString result;
    int dot = path.ReverseFind(u'.');
    // With "log.txt", number 2 and suffix "_", keepExtension gives "log_2.txt"; without it, or
    // without a dot, the number goes to the very end, as in "log.txt_2".
    if (keepExtension == 0 || dot < 0) {
        result.Format(u"%s%s%d", path.GetText(), suffix.GetText(), number);
        return result;
    }
    ZENTO_CString stem = path.Left(dot);
    ZENTO_CString extension = path.Mid(dot + 1);
    result.Format(u"%s%s%d.%s", stem.GetText(), suffix.GetText(), number, extension.GetText());
    return result;
}

ZENTO_CString GetUsableFileName(ZENTO_CString path, ZENTO_CString suffix) {
    // A name is fit when nothing has it yet, or when the file that has it can be opened for
    // writing.
    auto usable = [](const ZENTO_CString& candidate) {
        return PathExists(candidate.GetText()) == 0 ||
               CanOpenFileForWriting(candidate.GetText()) == 1;
    };
    if (usable(path)) {
        return path;
    }
    for (int n = 1; n <= 999; ++n) {
        ZENTO_CString candidate = MakeNumberedFileName(path, n, suffix, 1);
        if (usable(candidate)) {
            return candidate;
        }
    }
    // With all 999 numbers taken the original path comes back although it failed the test, so
    // opening it can still fail.
    return path;
}

ZENTO_CReaderWriter* LoadResourceToStream(ZENTO_CString type, ZENTO_CString name,
                                          platform::HMODULE module) {
    auto* stream = new ZENTO_CReaderWriter;
    const platform::ResourceEntry* entry = platform::FindResource(module, View(type), View(name));
    // The stream takes its length as an int, so a larger entry is left out and the stream stays
    // empty.
    if (entry != nullptr && entry->size > 0 && entry->size <= INT_MAX) {
        stream->Write(entry->data, static_cast<int>(entry->size));
    }
    return stream;
}

ZENTO_CReaderWriter* OpenResourceStream(ZENTO_CString path, platform::HMODULE module) {
    std::u16string_view text = View(path);
    constexpr std::u16string_view prefix = u"res:\\";
    if (text.substr(0, prefix.size()) != prefix) {
        return new ZENTO_CReaderWriter;
    }
    // The type has at least one character: the search starts behind it.
    size_t slash = text.find(u'\\', prefix.size() + 1);
    if (slash == std::u16string_view::npos) {
        return new ZENTO_CReaderWriter;
    }
    // In "res:\PNG\LOGO" the prefix is 5 units long and the next slash is at 8, so the type is the
    // 3 units from 5 and the name starts at 9. Further backslashes stay in the name.
    ZENTO_CString type(text.data() + prefix.size(), static_cast<int>(slash - prefix.size()));
    ZENTO_CString name(text.data() + slash + 1, static_cast<int>(text.size() - slash - 1));
    return LoadResourceToStream(type, name, module);
}

namespace {

// Inflates the whole block, growing the room by one step per try.
bool InflateWhole(const unsigned char* data, int size, size_t step,
                  std::vector<unsigned char>& out) {
    size_t room = step;
    for (int attempt = 0; attempt < kMaxInflateTries; ++attempt) {
        out.resize(room);
        // Each try starts again from the first input byte with a fresh zlib state; nothing is
        // carried over from the shorter try before it.
        z_stream z{};
        if (inflateInit2(&z, 15) != Z_OK) {
            return false;
        }
        z.next_in = const_cast<unsigned char*>(data);
        z.avail_in = static_cast<uInt>(size);
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(std::min<size_t>(room, UINT_MAX));
        // Z_FINISH asks for everything in one call, so Z_STREAM_END comes only when the room was
        // enough. With a step of 3000, a block of 7000 bytes fails at 3000 and 6000, fits at 9000
        // and is then cut to 7000.
        int result = inflate(&z, Z_FINISH);
        size_t produced = z.total_out;
        inflateEnd(&z);
        if (result == Z_STREAM_END) {
            out.resize(produced);
            return produced > 0;
        }
        if (result != Z_OK && result != Z_BUF_ERROR) {
            return false;
        }
        // avail_out is a 32-bit count, so the room must not grow past it.
        if (room > UINT_MAX - step) {
            return false;
        }
        room += step;
    }
    return false;
}

}  // namespace

int UnpackResourceToFile(platform::HMODULE module, ZENTO_CString resourcePath,
                         ZENTO_CString filePath, float sizeFactor) {
    std::unique_ptr<ZENTO_CReaderWriter> stream(OpenResourceStream(resourcePath, module));
    int size = stream->GetBufferSize();
    if (size <= 0) {
        return 0;
    }
    double scaled = static_cast<double>(size) * sizeFactor;
    // Written as a negated comparison so that a NaN factor is refused too. The scaled size is the
    // growth step: 1000 packed bytes with factor 3 give steps of 3000, and at most 99 of them. A
    // step of 0 would never grow.
    if (!(scaled >= 1.0) || scaled > static_cast<double>(UINT_MAX)) {
        return 0;
    }
    std::vector<unsigned char> inflated;
    if (!InflateWhole(stream->GetData(), size, static_cast<size_t>(scaled), inflated)) {
        return 0;
    }
    return platform::WriteFileBytes(View(filePath), inflated.data(), inflated.size(),
                                    platform::WriteMode::CreateAlways)
               ? 1
               : 0;
}

int CopyResourceToFile(platform::HMODULE module, ZENTO_CString resourcePath,
                       ZENTO_CString filePath) {
    std::unique_ptr<ZENTO_CReaderWriter> stream(OpenResourceStream(resourcePath, module));
    int size = stream->GetBufferSize();
    if (size <= 0) {
        return 0;
    }
    return platform::WriteFileBytes(View(filePath), stream->GetData(), static_cast<size_t>(size),
                                    platform::WriteMode::TruncateExisting)
               ? 1
               : 0;
}
