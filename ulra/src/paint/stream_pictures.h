#pragma once
// A stream's picture comes from the host, so the instance that draws it holds the same numbers
// whatever picture is shown; the damage tells a new picture by the pictures the stream was told
// to present since the last frame went out.
#include <cstdint>

namespace ulra {

// The stream (by its host id) was told to present another picture.
void note_stream_picture_shown(int32_t host_stream_id);
// No picture of the stream whose picture id this is was presented since the last frame.
bool stream_picture_unchanged(double picture_id);
// The frame went out: what the streams show now is what the next frame compares against.
void settle_stream_pictures();

}  // namespace ulra
