// bvdos: the internet client.
#include "core/sys.h"

int main(int argc, char **argv) { Sys_Main(argc, argv); }
