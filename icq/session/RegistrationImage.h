#pragma once
// Where a registration image from the server is kept: its name follows its
// MIME type, its folder is the program's data folder.
#include <string>

// "register.jpg", "register.gif" or "register.pic".
std::u16string RegistrationImageName(const std::string& mimeType);
std::u16string RegistrationImagePath(const std::string& mimeType);
