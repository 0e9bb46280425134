#pragma once
// libdeflate compresses whole buffers only and always ends its output with a final block, so
// its streams cannot be chained as they are. This turns such a stream into the form a sync
// flush leaves: the last block's final flag cleared and an empty stored block appended, which
// ends the data on a byte boundary; any deflate data may follow it then.

#include <string>

namespace platform::zip::detail {

// Returns false and leaves stream unchanged when it does not parse as exactly one complete
// raw deflate stream (its last block's end within the stream's last byte).
bool MakeJoinable(std::string& stream);

}  // namespace platform::zip::detail
