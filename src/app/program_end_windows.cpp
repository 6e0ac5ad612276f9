// Ending the program on Windows: the C runtime's streams flushed, then the process ended
// without the static objects' destructors (see program_end.h).

#include <stdlib.h>

#include <cstdio>

#include "app/program_end.h"

namespace ovrindle {

void EndProgram(int status) {
  std::fflush(nullptr);
  _exit(status);
}

}  // namespace ovrindle
