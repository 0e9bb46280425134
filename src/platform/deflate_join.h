#pragma once
// libdeflate compresses whole buffers only and always ends its output with a final block, so
// its streams cannot be chained as they are. This turns such a stream into the form a sync
// flush leaves: the last block's final flag cleared and an empty stored block appended, which
// ends the data on a byte boundary; any deflate data may follow it then.

#include <cstddef>

namespace platform::zip::detail {

// The buffer holds the stream in its first size bytes and has room for kJoinSlack more.
// Answers the joinable stream's size; 0, with the buffer unchanged, when the stream does not
// parse as exactly one complete raw deflate stream (its last block ending in its last byte).
constexpr std::size_t kJoinSlack = 5;
std::size_t MakeJoinable(char* stream, std::size_t size);

}  // namespace platform::zip::detail
