/*
 * Holds one secret key and uses it to turn text into authenticated ciphertext and back. The key
 * comes from a file, is made anew, or lives in memory only; until one of these succeeds, sealing
 * gives nothing and unsealing gives null. Renew depends on the path LoadOrCreate remembers, and so
 * does nothing after LoadExisting or MakeEphemeral. A sealed value is a format byte, a nonce, then
 * the authentication tag with the ciphertext.
 */
#include "imcore/storage/CSecretBox.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>

#include "platform/PrivateFiles.h"

namespace {

// First byte of every sealed value, so that another scheme can follow.
constexpr uint8_t kFormat = 1;

bool SodiumReady() {
    // The static local runs sodium_init once, even with several threads; its result 1 means
    // already initialised and counts as success.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

CSecretBox::~CSecretBox() {
    sodium_memzero(key_.data(), key_.size());
}

bool CSecretBox::LoadOrCreate(const std::string& nativeKeyPath) {
    ready_ = false;
    // Kept before anything can fail, so that Renew can try the same file later.
    m_keyPath = nativeKeyPath;
    if (!SodiumReady()) {
        return false;
    }
    const platform::PrivateRead read =
        platform::ReadPrivateFile(nativeKeyPath, key_.data(), key_.size());
    // Only a missing file leads to a new key; replacing an unusable one here would lose what was
    // sealed with it.
    if (read != platform::PrivateRead::Missing) {
        ready_ = read == platform::PrivateRead::Read;
        if (!ready_) {
            std::fprintf(stderr, "storage: key file %s is unusable; passwords are not stored\n",
                         nativeKeyPath.c_str());
        }
        return ready_;
    }
    return CreateKey(nativeKeyPath);
}

bool CSecretBox::LoadExisting(const std::string& nativeKeyPath) {
    ready_ = false;
    m_keyPath.clear();
    if (!SodiumReady()) {
        return false;
    }
    ready_ = platform::ReadPrivateFile(nativeKeyPath, key_.data(), key_.size()) ==
             platform::PrivateRead::Read;
    return ready_;
}

bool CSecretBox::CreateKey(const std::string& nativeKeyPath) {
    randombytes_buf(key_.data(), key_.size());
    // A half-written key would lock out every password sealed with it later:
    // it is written whole or not at all.
    ready_ = platform::CreatePrivateFile(nativeKeyPath, key_.data(), key_.size());
    return ready_;
}

bool CSecretBox::Renew() {
    // A box that is ready keeps its key, and one without a path stays unusable.
    if (ready_ || m_keyPath.empty() || !SodiumReady()) {
        return ready_;
    }
    // The file is read once more, as it may have become readable or vanished since; only one still
    // unusable is moved aside.
    switch (platform::ReadPrivateFile(m_keyPath, key_.data(), key_.size())) {
        case platform::PrivateRead::Read:
            ready_ = true;
            return true;
        case platform::PrivateRead::Missing:
            return CreateKey(m_keyPath);
        case platform::PrivateRead::Unusable:
            break;
    }
    std::string aside;
    if (!platform::MoveAside(m_keyPath, ".damaged", aside)) {
        std::fprintf(stderr, "storage: key file %s cannot be moved aside\n", m_keyPath.c_str());
        return false;
    }
    std::fprintf(stderr, "storage: unusable key file kept as %s; a new key is made\n",
                 aside.c_str());
    return CreateKey(m_keyPath);
}

void CSecretBox::MakeEphemeral() {
    m_keyPath.clear();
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
        // The low byte goes first whatever the machine's byte order: U+0416 becomes 16 04.
        plain[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
        plain[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
    // With a 24-byte nonce and a 16-byte tag, three UTF-16 units take 1 + 24 + 16 + 6 = 47 bytes.
    std::vector<uint8_t> out(1 + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                             plainSize);
    out[0] = kFormat;
    uint8_t* nonce = out.data() + 1;
    // Each value needs a fresh nonce: using one twice with the same key would expose relations
    // between the texts.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, plain.data(), plainSize, nonce,
                          key_.data());
    sodium_memzero(plain.data(), plain.size());
    return out;
}

std::optional<std::u16string> CSecretBox::Unseal(const uint8_t* data, size_t size) const {
    constexpr size_t kOverhead = 1 + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // The size check comes before data[0] is read and keeps the subtraction below from wrapping;
    // exactly the overhead is a sealed empty text.
    if (!ready_ || data == nullptr || size < kOverhead || data[0] != kFormat) {
        return std::nullopt;
    }
    const size_t plainSize = size - kOverhead;
    if (plainSize % 2 != 0) {
        return std::nullopt;
    }
    const uint8_t* nonce = data + 1;
    std::vector<uint8_t> plain(plainSize);
    // The tag is verified first, so a wrong key or a changed byte gives null, not garbled text.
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
