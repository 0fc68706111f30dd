#include <cstdio>

#include "cli/commands.h"

int cmd_dialog(int, char **)
{
  std::fprintf(stderr, "nitidor-cli: 'dialog' is not available yet\n");
  return 1;
}
