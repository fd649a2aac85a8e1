#pragma once
// A look at a 7z archive's own size fields before libarchive reads it.
// libarchive sizes buffers and tables from those fields, so a few hundred
// hostile bytes can make it ask for gigabytes; an archive whose fields cannot
// be true for its length, or that declares more unpacked bytes than the
// budget, is refused here instead.
#include <cstddef>
#include <cstdint>

// True when the bytes are a plain 7z archive (no self-extractor in front)
// whose next-header position and size lie inside it and are within the
// budget, whose packed streams lie before that header, whose declared
// unpacked sizes (those of the files) stay within the budget, whose counts
// of streams, folders and files are no larger than the header bytes that
// must describe them, and which has no archive properties. A packed header
// is unpacked here first (stored, LZMA or LZMA2, up to a megabyte) and
// checked in the same way.
bool SevenZipLayoutFits(const uint8_t* data, size_t size, uint64_t budget);

// The first bytes of a 7z file, which say where its header lies.
constexpr size_t kSevenZipStartHeaderSize = 32;

// Where the header of a 7z file of fileSize bytes lies, from its first
// kSevenZipStartHeaderSize bytes: false unless the signature and the start
// header's own CRC hold and the header lies inside the file, within
// maxHeaderBytes.
bool SevenZipHeaderPlace(const uint8_t* start, uint64_t fileSize, uint64_t maxHeaderBytes,
                         uint64_t& offset, uint64_t& size, uint32_t& crc);

// The CRC-32 that 7z files carry, of the bytes.
uint32_t SevenZipCrc(const uint8_t* data, size_t size);
