#include "imcore/storage/CSecretBox.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// First byte of every sealed value, so that another scheme can follow.
constexpr uint8_t kFormat = 1;

bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool ReadExactly(int fd, uint8_t* out, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    uint8_t extra = 0;
    return read(fd, &extra, 1) == 0;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

CSecretBox::~CSecretBox() {
    sodium_memzero(key_.data(), key_.size());
}

bool CSecretBox::LoadOrCreate(const std::string& nativeKeyPath) {
    ready_ = false;
    if (!SodiumReady()) {
        return false;
    }
    int fd = open(nativeKeyPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
        fchmod(fd, S_IRUSR | S_IWUSR);
        ready_ = ReadExactly(fd, key_.data(), key_.size());
        close(fd);
        if (!ready_) {
            std::fprintf(stderr, "storage: key file %s is unusable; passwords are not stored\n",
                         nativeKeyPath.c_str());
        }
        return ready_;
    }
    if (errno != ENOENT) {
        return false;
    }
    fd = open(nativeKeyPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
              S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return false;
    }
    randombytes_buf(key_.data(), key_.size());
    bool written = WriteAll(fd, key_.data(), key_.size()) && fsync(fd) == 0;
    close(fd);
    if (!written) {
        // A half-written key would lock out every password sealed with it later.
        unlink(nativeKeyPath.c_str());
        return false;
    }
    int dir = open(FolderOf(nativeKeyPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    ready_ = true;
    return true;
}

void CSecretBox::MakeEphemeral() {
    ready_ = SodiumReady();
    if (ready_) {
        randombytes_buf(key_.data(), key_.size());
    }
}

std::vector<uint8_t> CSecretBox::Seal(std::u16string_view text) const {
    if (!ready_) {
        return {};
    }
    const size_t plainSize = text.size() * 2;
    std::vector<uint8_t> plain(plainSize);
    for (size_t i = 0; i < text.size(); ++i) {
        plain[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
        plain[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
    std::vector<uint8_t> out(1 + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                             plainSize);
    out[0] = kFormat;
    uint8_t* nonce = out.data() + 1;
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, plain.data(), plainSize, nonce,
                          key_.data());
    sodium_memzero(plain.data(), plain.size());
    return out;
}

std::optional<std::u16string> CSecretBox::Unseal(const uint8_t* data, size_t size) const {
    constexpr size_t kOverhead = 1 + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    if (!ready_ || data == nullptr || size < kOverhead || data[0] != kFormat) {
        return std::nullopt;
    }
    const size_t plainSize = size - kOverhead;
    if (plainSize % 2 != 0) {
        return std::nullopt;
    }
    const uint8_t* nonce = data + 1;
    std::vector<uint8_t> plain(plainSize);
    if (crypto_secretbox_open_easy(plain.data(), nonce + crypto_secretbox_NONCEBYTES,
                                   plainSize + crypto_secretbox_MACBYTES, nonce,
                                   key_.data()) != 0) {
        return std::nullopt;
    }
    std::u16string text(plainSize / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(plain[2 * i] | (plain[2 * i + 1] << 8));
    }
    sodium_memzero(plain.data(), plain.size());
    return text;
}
