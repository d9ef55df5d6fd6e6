// brdos: the software-rendered program.
#include "core/sys.h"

int main(int argc, char **argv) { Sys_Main(argc, argv); }
