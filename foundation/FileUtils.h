#pragma once
// Where the program lives, files and folders, file-name parts and the
// program's built-in resources. Paths are in the program's form: UTF-16 with
// '\' between folders (platform/Files.h maps them to the disk).
#include <string>

#include "foundation/ZENTO_CString.h"
#include "platform/Resources.h"

class ZENTO_CReaderWriter;

// The program folder with its trailing backslash: the base of every data path.
std::u16string GetModuleDirectory();
bool FileExists(const std::u16string& path);
// 0 only when the path or a folder on the way is missing; 1 otherwise.
int PathExists(const char16_t* path);
int CanOpenFileForWriting(const char16_t* path);
int CanOpenPathForWriting(const char16_t* path);
int CanCreateTempFile(const char16_t* name);
int EnsureDirectory(const char16_t* path);

ZENTO_CString GetDirectoryPart(ZENTO_CString path);
ZENTO_CString GetFileNamePart(ZENTO_CString path);
ZENTO_CString GetFileTitle(ZENTO_CString path);
ZENTO_CString GetFileExtension(ZENTO_CString path);
ZENTO_CString MakeNumberedFileName(ZENTO_CString path, int number, ZENTO_CString suffix,
                                   int keepExtension);
ZENTO_CString GetUsableFileName(ZENTO_CString path, ZENTO_CString suffix);

// New streams (never null; empty when there is no such resource), owned by the caller.
ZENTO_CReaderWriter* LoadResourceToStream(ZENTO_CString type, ZENTO_CString name,
                                          platform::HMODULE module);
// path: "res:\" type "\" name.
ZENTO_CReaderWriter* OpenResourceStream(ZENTO_CString path, platform::HMODULE module);
// Inflates a zlib-compressed resource into the file, which is emptied first; 1 or 0.
int UnpackResourceToFile(platform::HMODULE module, ZENTO_CString resourcePath,
                         ZENTO_CString filePath, float sizeFactor);
// Writes the resource's bytes over an existing file, emptied first; 1 or 0.
int CopyResourceToFile(platform::HMODULE module, ZENTO_CString resourcePath,
                       ZENTO_CString filePath);
