// The rfc5545 profile's UIDs are written into their events' lines late,
// once the filter's look-up has come from memory (event_uid.h): before
// anything that may hand the buffer on, the UIDs held are settled.
#pragma once

#include <cstddef>

#include "calendar_output.h"
#include "output_buffer.h"

// The rfc5545 profile writes the UIDs of the last events late (late_uids),
// into their lines in the buffer, which must not be handed on or moved
// before: ahead of anything that writes up to size bytes, the UIDs are
// written at once if the buffer may be emptied meanwhile. No write then
// empties it as long as it holds less than OUTPUT_BLOCK_SIZE bytes.
inline void settle_uids_before(calendar_output *out, std::size_t size)
{
	if (out->buffer.length + size >= OUTPUT_BLOCK_SIZE) [[unlikely]]
		settle_event_uids(&out->uids, &out->uid);
}
