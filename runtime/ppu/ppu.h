// Picture processing unit: the LCD controller state record, its registers and palettes, the dot-driven mode
// machine and the frame buffers. Every ppu_ function takes the state record first and the context second.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gb_types.h"

enum : uint32_t {
    PPU_SCREEN_WIDTH = 160,
    PPU_SCREEN_HEIGHT = 144,
    PPU_SCREEN_PIXELS = PPU_SCREEN_WIDTH * PPU_SCREEN_HEIGHT,
    PPU_DOTS_PER_LINE = 456,
    PPU_LINES_PER_FRAME = 154,
    PPU_DOTS_PER_FRAME = PPU_DOTS_PER_LINE * PPU_LINES_PER_FRAME,  // 70,224
    PPU_MAX_LINE_SPRITES = 10,
};

// Modes of the mode machine (`mode`, `stat_mode`); `stat_irq_mode` uses 3 for "no mode source".
enum : uint8_t { PPU_MODE_HBLANK = 0, PPU_MODE_VBLANK = 1, PPU_MODE_OAM_SCAN = 2, PPU_MODE_TRANSFER = 3 };

// Stored byte for byte inside save-state files: the layout is a file format (little-endian, every field unsigned,
// padding zero). Rendering reads the live registers; `latched_registers` is kept only for the record.
struct GBPPUState {
    uint8_t lcdc;  // FF40
    uint8_t stat;  // FF41 bits 0-6 (bit 7 is set on reads)
    uint8_t scy;   // FF42
    uint8_t scx;   // FF43
    uint8_t ly;    // FF44 as the CPU reads it
    uint8_t line_counter;  // line the mode machine is on, 0-153
    uint8_t lyc;   // FF45
    uint8_t dma;   // last value written to FF46
    uint8_t bgp;   // FF47
    uint8_t obp0;  // FF48
    uint8_t obp1;  // FF49
    uint8_t wy;    // FF4A
    uint8_t wx;    // FF4B
    uint8_t bgpi;  // FF68: bits 0-5 index, bit 7 auto-increment
    uint8_t obpi;  // FF6A
    uint8_t opri;  // FF6C bit 0: 1 = sprites ordered by X (DMG rule), 0 = by OAM position
    uint8_t latched_registers[8];  // lcdc, scy, scx, bgp, obp0, obp1, wy, wx at the start of the transfer
    uint8_t stat_irq_state;        // STAT interrupt line level at the last evaluation
    uint8_t reserved_25[3];
    uint32_t mode;             // 0 HBlank, 1 VBlank, 2 OAM scan, 3 pixel transfer
    uint8_t stat_mode;         // mode shown in STAT bits 0-1
    uint8_t stat_irq_mode;     // mode source the STAT line sees; 3 = none
    uint8_t vblank_oam_irq;    // DMG: OAM source added at the start of VBlank
    uint8_t lcd_startup;       // 0 normal; 1-3 the first line after LCD on (before, in transfer, in HBlank)
    uint32_t mode_cycles;      // dots spent in the current mode
    uint16_t last_transfer_cycles;  // dots of the last completed pixel transfer
    uint16_t hblank_cycles;         // dots of the current line's HBlank
    uint16_t pixel_x;               // next pixel column of the transfer, 0-160
    uint8_t transfer_delay;         // idle dots left at the start of the transfer
    uint8_t fetch_stall;            // stall dots left for a sprite fetch or the window start
    uint8_t sprite_count;           // sprites selected for this line, 0-10
    uint8_t sprite_oam_index[PPU_MAX_LINE_SPRITES];  // OAM entry 0-39, in OAM order
    uint8_t sprite_x[PPU_MAX_LINE_SPRITES];          // screen x + 8
    uint8_t sprite_y[PPU_MAX_LINE_SPRITES];          // screen y + 16
    uint8_t sprite_height;                           // 8 or 16
    uint16_t sprite_fetched_mask;                    // bit i: sprite i fetched on this line
    uint8_t reserved_82[6];
    uint64_t sprite_penalty_tiles;  // bit (window x 32 + tile column): alignment penalty paid for that tile
    uint8_t window_line;       // next window line to draw
    uint8_t window_triggered;  // window drawn on some line of this frame
    uint8_t window_y_reached;  // WY equalled LY at the start of some transfer of this frame
    uint8_t window_active;     // window being drawn on this line
    uint8_t window_drawn;      // window started on this line
    uint8_t window_x;          // position inside the window of the next pixel
    uint8_t shade_framebuffer[PPU_SCREEN_PIXELS];    // DMG/compat: shade 0-3; CGB: colour number 0-3
    uint16_t color_framebuffer[PPU_SCREEN_PIXELS];   // RGB555, red bits 0-4
    uint8_t reserved_69222[2];
    uint32_t rgb_framebuffer[PPU_SCREEN_PIXELS];     // 0xAARRGGBB, the last frame (ppu_settle_rgb_framebuffer)
    uint8_t bg_palette_ram[64];   // 8 palettes x 4 little-endian RGB555 colours
    uint8_t obj_palette_ram[64];
    uint8_t frame_ready;          // line 144 reached since the flag was last cleared
    uint8_t reserved_161513[7];
};

static_assert(sizeof(GBPPUState) == 161520, "GBPPUState is a 161,520-byte save-state record");
static_assert(offsetof(GBPPUState, lcdc) == 0);
static_assert(offsetof(GBPPUState, stat) == 1);
static_assert(offsetof(GBPPUState, scy) == 2);
static_assert(offsetof(GBPPUState, scx) == 3);
static_assert(offsetof(GBPPUState, ly) == 4);
static_assert(offsetof(GBPPUState, line_counter) == 5);
static_assert(offsetof(GBPPUState, lyc) == 6);
static_assert(offsetof(GBPPUState, dma) == 7);
static_assert(offsetof(GBPPUState, bgp) == 8);
static_assert(offsetof(GBPPUState, obp0) == 9);
static_assert(offsetof(GBPPUState, obp1) == 10);
static_assert(offsetof(GBPPUState, wy) == 11);
static_assert(offsetof(GBPPUState, wx) == 12);
static_assert(offsetof(GBPPUState, bgpi) == 13);
static_assert(offsetof(GBPPUState, obpi) == 14);
static_assert(offsetof(GBPPUState, opri) == 15);
static_assert(offsetof(GBPPUState, latched_registers) == 16);
static_assert(offsetof(GBPPUState, stat_irq_state) == 24);
static_assert(offsetof(GBPPUState, reserved_25) == 25);
static_assert(offsetof(GBPPUState, mode) == 28);
static_assert(offsetof(GBPPUState, stat_mode) == 32);
static_assert(offsetof(GBPPUState, stat_irq_mode) == 33);
static_assert(offsetof(GBPPUState, vblank_oam_irq) == 34);
static_assert(offsetof(GBPPUState, lcd_startup) == 35);
static_assert(offsetof(GBPPUState, mode_cycles) == 36);
static_assert(offsetof(GBPPUState, last_transfer_cycles) == 40);
static_assert(offsetof(GBPPUState, hblank_cycles) == 42);
static_assert(offsetof(GBPPUState, pixel_x) == 44);
static_assert(offsetof(GBPPUState, transfer_delay) == 46);
static_assert(offsetof(GBPPUState, fetch_stall) == 47);
static_assert(offsetof(GBPPUState, sprite_count) == 48);
static_assert(offsetof(GBPPUState, sprite_oam_index) == 49);
static_assert(offsetof(GBPPUState, sprite_x) == 59);
static_assert(offsetof(GBPPUState, sprite_y) == 69);
static_assert(offsetof(GBPPUState, sprite_height) == 79);
static_assert(offsetof(GBPPUState, sprite_fetched_mask) == 80);
static_assert(offsetof(GBPPUState, reserved_82) == 82);
static_assert(offsetof(GBPPUState, sprite_penalty_tiles) == 88);
static_assert(offsetof(GBPPUState, window_line) == 96);
static_assert(offsetof(GBPPUState, window_triggered) == 97);
static_assert(offsetof(GBPPUState, window_y_reached) == 98);
static_assert(offsetof(GBPPUState, window_active) == 99);
static_assert(offsetof(GBPPUState, window_drawn) == 100);
static_assert(offsetof(GBPPUState, window_x) == 101);
static_assert(offsetof(GBPPUState, shade_framebuffer) == 102);
static_assert(offsetof(GBPPUState, color_framebuffer) == 23142);
static_assert(offsetof(GBPPUState, reserved_69222) == 69222);
static_assert(offsetof(GBPPUState, rgb_framebuffer) == 69224);
static_assert(offsetof(GBPPUState, bg_palette_ram) == 161384);
static_assert(offsetof(GBPPUState, obj_palette_ram) == 161448);
static_assert(offsetof(GBPPUState, frame_ready) == 161512);
static_assert(offsetof(GBPPUState, reserved_161513) == 161513);

// DMG shade colours, shade 0 (lightest) to 3, RGB555.
extern const uint16_t dmg_palette_rgb555[4];

// Each 5-bit channel c becomes c x 255 / 31 rounded down; red from bits 0-4.
inline uint32_t ppu_rgb555_to_argb(uint16_t color) {
    const uint32_t r = (color & 0x1Fu) * 255u / 31u;
    const uint32_t g = ((color >> 5) & 0x1Fu) * 255u / 31u;
    const uint32_t b = ((color >> 10) & 0x1Fu) * 255u / 31u;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// State, registers and palettes.
void ppu_init(GBPPUState* ppu);
void ppu_reset(GBPPUState* ppu, GBContext* ctx);  // ctx may be null (from ppu_init)
uint8_t ppu_read_register(const GBPPUState* ppu, uint16_t address);
void ppu_write_register(GBPPUState* ppu, GBContext* ctx, uint16_t address, uint8_t value);
void ppu_clear_frame_ready(GBPPUState* ppu);
uint32_t* ppu_get_framebuffer(GBPPUState* ppu);
// Converts the frame held at the start of VBlank into the record's rgb_framebuffer, when one waits: whatever
// reads that buffer (a picture shown or dumped, a save state, a comparison) calls it first.
void ppu_settle_rgb_framebuffer(GBContext* ctx);
void check_stat_interrupt(GBPPUState* ppu, GBContext* ctx, const char* reason);
void update_stat_deferring_lyc_rise(GBPPUState* ppu, GBContext* ctx);
uint16_t resolve_bg_color(const GBPPUState* ppu, const GBContext* ctx, uint8_t palette, uint8_t color, uint8_t bgp);
uint16_t resolve_obj_color(const GBPPUState* ppu, const GBContext* ctx, uint8_t palette, uint8_t color, uint8_t obp);

// Timing and rendering. `dots` are system cycles (single-speed cycles).
void ppu_tick(GBPPUState* ppu, GBContext* ctx, uint32_t dots);
void ppu_begin_dot_transfer(GBPPUState* ppu, GBContext* ctx);
void ppu_render_background_span(GBPPUState* ppu, GBContext* ctx, uint32_t count);
// Dots from the current position during which ppu_tick changes nothing outside the record: no interrupt
// request, no frame end, no HBlank DMA call, no trace line. A lower bound; 0 when the next such event may come
// with the next dot, and while the PPU goes dot by dot (`ppu_dot_by_dot`).
uint32_t ppu_quiet_dots(const GBPPUState* ppu, const GBContext* ctx);
// Dots to the end of the current pixel transfer at the least: each start-delay dot, fetch-stall dot and pixel
// left takes one of its own. 0 outside the transfer.
uint32_t ppu_transfer_dots_left(const GBPPUState* ppu);
// Dots from the current position before the PPU next reads OAM (a scan's end, a transfer's sprites), at the
// least: through the rest of an HBlank or of VBlank, or with the LCD off. 0 in the scan and the transfer.
uint32_t ppu_dots_before_oam_read(const GBPPUState* ppu);

// Checks a record read from outside (a save state): modes, counters and indices in range, so that running it can
// neither index outside a buffer nor stall the mode machine.
bool ppu_state_validate(const GBPPUState* ppu);

// LCD on/off bookkeeping (the context's lcd_off and lcd_transition_stats, and the "[LCD]" log lines): called
// when an LCDC write switches the LCD off (lcd_on false) or on.
void dova_note_lcd_transition(GBContext* ctx, bool lcd_on, uint8_t old_lcdc, uint8_t new_lcdc, uint8_t ly,
                              uint8_t mode);
