#include <cstdio>

#include "cli/commands.h"

int cmd_sharpen(int, char **)
{
  std::fprintf(stderr, "nitidor-cli: 'sharpen' is not available yet\n");
  return 1;
}
