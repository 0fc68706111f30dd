// The sub-commands of nitidor-cli. Each takes the arguments after its own
// name (argv[0] is the sub-command) and returns the process exit status:
// 0 on success, 2 for bad arguments or unusable input, 1 for other failures.
#pragma once

int cmd_filter(int argc, char **argv);
int cmd_sharpen(int argc, char **argv);
int cmd_view(int argc, char **argv);
int cmd_dialog(int argc, char **argv);
int cmd_estimate(int argc, char **argv);
