#pragma once
// The files of a 7z archive in memory, unpacked here with liblzma: the
// methods the program's skins and 7-Zip's own defaults use (stored, LZMA,
// LZMA2, and the branch and delta filters before them). The program reads
// its skin with nothing else: a general archive library pulled a chain of
// libraries into the program at the start (XML, ICU, the C++ runtime as a
// library of its own) that stayed resident after it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// What is handed each file: its name as stored (UTF-8, the archive's own
// separators) and its bytes, valid during the call; false stops the walk.
using SevenZipFileTaker =
    std::function<bool(const std::string& name, const uint8_t* bytes, size_t size)>;

// Hands over every file of the archive (not its folders) in the archive's
// order and returns true when all were read. A damaged archive, a method not
// listed above or more than budget unpacked bytes end the walk: the files of
// the blocks unpacked before it have been handed over, and false is returned.
bool ReadSevenZip(const uint8_t* data, size_t size, uint64_t budget, const SevenZipFileTaker& take);
