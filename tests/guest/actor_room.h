// A room for the tests of the controlled actor's motion: rows of cells whose codes are their own attributes,
// the view at the room's top-left cell with no fine scroll, the actor's state bytes cleared and bank 1 mapped
// (the motion step runs from the bank-1 state machine).
#pragma once

#include <string>
#include <vector>

#include "guest_machine.h"

namespace guest_test::actor_room {

// One digit per cell: the cell's code and attribute.
inline void load_room(GuestMachine& m, const std::vector<std::string>& rows) {
    const int width = static_cast<int>(rows.front().size());
    m.poke(guest::map_width, static_cast<uint8_t>(width));
    m.poke(guest::map_height, static_cast<uint8_t>(rows.size()));
    m.poke(guest::view_col_limit, static_cast<uint8_t>(width - 10));
    for (size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < width; ++c)
            m.poke(static_cast<uint16_t>(guest::map_buffer + r * width + c), static_cast<uint8_t>(rows[r][c] - '0'));
    for (int k = 0; k < 16; ++k) m.poke(static_cast<uint16_t>(guest::cell_attr_table + k), static_cast<uint8_t>(k));
    m.poke(guest::view_origin, {1, 1});
    m.poke(guest::scroll_x, 0);
    m.poke(guest::scroll_y, 0);
    m.poke(guest::actor_subpixel, 0);
    m.poke(guest::actor_subpixel_y, 0);
    for (uint16_t a = guest::frame_flags; a <= guest::state_flags_f; ++a)
        if (a != guest::status_bar_flags) m.poke(a, 0);
    m.poke(guest::hit_cooldown, 0);
    m.poke(guest::actor_timer_b, {0, 0});
    m.poke(guest::effect_suppress_flag, 1);  // no puff objects
    m.poke(guest::stroke_step, 0);
    m.poke(guest::level_index, 0);
    m.poke(guest::room_index, 0);
    m.poke(guest::actor_speed_max, {0x01, 0x33});
    m.poke(guest::actor_speed_y_max, {0x02, 0x00});
    m.poke(guest::actor_accel, {0x20, 0x0E, 0x15});
    m.map_bank(1);
}

inline std::vector<std::string> empty_room(int rows = 10, int width = 20) {
    return std::vector<std::string>(static_cast<size_t>(rows), std::string(static_cast<size_t>(width), '0'));
}

}  // namespace guest_test::actor_room
