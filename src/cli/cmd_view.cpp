#include <cstdio>

#include "cli/commands.h"

int cmd_view(int, char **)
{
  std::fprintf(stderr, "nitidor-cli: 'view' is not available yet\n");
  return 1;
}
