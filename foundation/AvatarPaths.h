#pragma once
// Where a contact's picture comes from and where it is kept, both derived
// from the contact's address (a user part, an '@' and a domain).
#include <string>

// Configuration key of the avatar server's base URL (env VELOTAK_AVATAR_URL).
constexpr const char* kAvatarUrlKey = "AVATAR_URL";
constexpr const char* kDefaultAvatarBaseUrl = "http://avatars.velotak.example/";
// The folder under the program folder, spelled one way everywhere.
constexpr const char16_t* kAvatarFolder = u"data\\Avatars\\";
constexpr std::size_t kMaxAvatarAddressLength = 4095;

// Only such addresses name a file: ASCII letters, digits, '.', '_', '+',
// '-', exactly one '@' with text on both sides. Anything else could lead a
// file name out of the avatar folder.
bool IsValidAvatarAddress(const std::u16string& address);

// The program folder + "data\Avatars\" + domain label + "." + user + ".jpg";
// empty for an address that is not valid.
std::u16string GetAvatarFilePath(const std::u16string& address);

// The base URL + domain label + "/" + user part + "/_ovtpavatarsmall" (scale
// 1) or "/_ovtpavatarbig", both parts percent-encoded; empty without '@'.
// The caller hands in the screen's layout scale.
std::u16string GetAvatarUrl(const std::u16string& address, int screenScale);
