// Process entry on Linux: the arguments arrive as UTF-8 bytes already, so they are handed on unchanged.
#include "zanthor_main.h"

int main(int argc, char** argv) { return zanthor_main(argc, argv); }
