// The pictures the game moves about, drawn once at start-up and captured into image blocks.
#pragma once

namespace nailfall {

struct Machine;
struct Images;

// Draws the ball, the pin and the four pockets on the drawing page and captures each into its
// block. Needs the graphics mode, a clear drawing page and text colour 14; leaves the "7"
// pocket on the page and the text colour at 14.
void compose_images(Machine& machine, Images& images);

}  // namespace nailfall
