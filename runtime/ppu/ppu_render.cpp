// PPU mode machine and rendering (placeholder bodies until the full unit lands).
#include "ppu/ppu.h"

void ppu_tick(GBPPUState* ppu, GBContext* ctx, uint32_t dots) {
    (void)ppu;
    (void)ctx;
    (void)dots;
}

void ppu_begin_dot_transfer(GBPPUState* ppu, GBContext* ctx) {
    (void)ppu;
    (void)ctx;
}

void ppu_render_background_span(GBPPUState* ppu, GBContext* ctx, uint32_t count) {
    (void)ppu;
    (void)ctx;
    (void)count;
}
