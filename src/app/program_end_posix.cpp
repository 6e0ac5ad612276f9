// Ending the program on a POSIX system: exit(), static objects and all.

#include <cstdlib>

#include "app/program_end.h"

namespace ovrindle {

void EndProgram(int status) {
  std::exit(status);
}

}  // namespace ovrindle
