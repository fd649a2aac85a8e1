#pragma once
// The longest message text the client takes: what it declares to the server
// as its maximum message size, and where it cuts a longer text that comes
// all the same (a stranger's flood must not cost the handheld its memory).
#include <cstddef>
#include <cstdint>
#include <string>

namespace oscar {

constexpr std::size_t kMaxMessageSize = 8000;

// Cuts a text longer than kMaxMessageSize bytes to at most that many, ending
// on a whole character of the encoding its text kind names: a surrogate pair
// of UTF-16 big-endian (kind 2) or a UTF-8 sequence (kind 3) is not split.
// true when it cut.
bool CutToMessageSize(std::string& text, std::int32_t kind);

}  // namespace oscar
