#include <cstdio>

#include "cli/commands.h"

int cmd_filter(int, char **)
{
  std::fprintf(stderr, "nitidor-cli: 'filter' is not available yet\n");
  return 1;
}
