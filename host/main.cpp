// Process entry. On Windows SDL.h names this function SDL_main, and SDL's main wrapper calls it with the
// command line converted into UTF-8 arguments; on Linux the arguments arrive as UTF-8 bytes already. Either way
// they are handed on unchanged.
#include <SDL.h>

#include "zanthor_main.h"

int main(int argc, char** argv) {
#ifdef ZANTHOR_GAME_PROGRAM
    zanthor_set_save_id("zanthor");
#endif
    return zanthor_main(argc, argv);
}
