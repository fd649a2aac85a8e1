#pragma once
// Seals the stored passwords with a key of this installation, kept in its own
// file beside the database and readable by the owner only: a copy of the
// database alone reveals no password.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CSecretBox {
public:
    static constexpr size_t kKeySize = 32;

    CSecretBox() = default;
    ~CSecretBox();
    CSecretBox(const CSecretBox&) = delete;
    CSecretBox& operator=(const CSecretBox&) = delete;

    // Reads the key file, or makes a new random key there when it is missing.
    // A key file that exists but cannot be read as a key is left as it is and
    // the box stays unusable (passwords are then not stored).
    bool LoadOrCreate(const std::string& nativeKeyPath);
    // Reads the key file and nothing else: a key that is missing or cannot
    // be read leaves the box unusable, and nothing is ever made or moved.
    bool LoadExisting(const std::string& nativeKeyPath);
    // Makes the box usable again after LoadOrCreate found the key file
    // unusable: a file that still cannot be read as a key is moved aside
    // (kept, under the key's name + ".damaged") and a new key takes its
    // place. What was sealed with the old key stays unreadable with the new.
    bool Renew();
    // A random key that lives only as long as the process (no database file).
    void MakeEphemeral();
    bool Ready() const { return ready_; }

    // Empty when the box is unusable: a password is never stored in the clear.
    std::vector<uint8_t> Seal(std::u16string_view text) const;
    // Null when the bytes were not sealed with this key or are damaged.
    std::optional<std::u16string> Unseal(const uint8_t* data, size_t size) const;

private:
    bool CreateKey(const std::string& nativeKeyPath);

    std::array<uint8_t, kKeySize> key_{};
    bool ready_ = false;
    std::string m_keyPath;  // empty for an ephemeral key
};
