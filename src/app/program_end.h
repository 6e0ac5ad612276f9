#pragma once
// How the two programs end. One file per system, chosen in CMake: program_end_posix.cpp,
// program_end_windows.cpp.

namespace ovrindle {

// Ends the program with `status` once its work is done and its own objects are gone: its
// outputs flushed, as exit() does. On Windows the static objects' destructors are left
// out: one of the C++ runtime's deletes a thread key under the threads library's key lock,
// which a thread that has ended can leave taken, and the program then never ended (seen
// about once in ten runs that drew posters, all its work done and written).
[[noreturn]] void EndProgram(int status);

}  // namespace ovrindle
