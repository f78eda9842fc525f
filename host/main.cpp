// Process entry on Linux: the arguments arrive as UTF-8 bytes already, so they are handed on unchanged.
#include "zanthor_main.h"

int main(int argc, char** argv) {
#ifdef ZANTHOR_GAME_PROGRAM
    zanthor_set_save_id("zanthor");
#endif
    return zanthor_main(argc, argv);
}
