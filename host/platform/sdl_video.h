// SDL's video: starting it, what the started driver can show, and the display's scale.
#pragma once

namespace platform {

// SDL with video, events and (best effort) game controllers. From the first start on, SIGTERM
// and SIGINT only mark that the program should end, until it exits; take_quit_signal tells
// whether one came since it was last asked.
bool video_start();
void video_stop();
bool take_quit_signal();
// The started video driver's name, and whether its windows appear on a screen (the off-screen
// and dummy drivers show nothing).
const char *video_driver_name();
bool video_shows_windows();

// The display scale (DPI / 96, in quarter steps, at least 1).
float display_scale();

} // namespace platform
