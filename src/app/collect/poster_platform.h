#pragma once
// What Qt needs from the system before the command draws posters without a display.

namespace ovrindle {

// Chooses Qt's offscreen platform for the process (and, where that platform finds no
// fonts by itself, the system's fonts folder). Called before the QGuiApplication is made.
void UseOffscreenPlatform();

}  // namespace ovrindle
