#pragma once

// Whether a child frame of a window's page may go to an address. The
// policy is the top document's; a frame is held back only where letting
// it load would take a request of the window past the program.

#include <string_view>

namespace shell {

class Backend;

// `top` is the top document's address now. `every_frame_seen`: the engine
// shows the program the requests of frames of every origin; where it shows
// only those of frames of the top document's origin, a frame of another
// origin could reach the local origin unseen, so such a frame is refused.
// The local origin, and a scheme the engine cannot load, are no frame's.
bool frame_may_load(const Backend& backend, std::string_view address, std::string_view top,
                    bool every_frame_seen);

}  // namespace shell
