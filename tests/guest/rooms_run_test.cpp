// Every room of the data set lived in for a few hundred passes of the main loop, in both execution forms: the
// game started from reset into the room's level (the title, then the real level start), taken into the room
// through one of its doors by the real room change (a case for each place the game puts the actor in a room),
// then the main loop run with the room's own objects while the actor stands, walks right and walks left,
// jumping and capturing now and then, and then meets each live object in turn. Every instruction start is
// checked on the way: no code in filler (FFh) or at an unused opcode, no code in RAM but the decompressor's
// output routine, the OAM DMA routine and the tests' return point, the stack inside its HRAM area, no dispatch
// fallback of the translation outside the addresses the seeds leave to the interpreter. Every pass starts on
// the same stack, and its live slots hold records, scripts and handlers of the data set only; the frames go on
// (one handed to the VBlank handler at least every second). Both forms must end with the same machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "core/gb_core.h"
#include "guest_machine.h"
#include "object_table.h"

namespace guest_test {
namespace {

using namespace objects;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr uint64_t kFrameCycles = 70224;
constexpr uint16_t kLoopEntry = 0x01E6;
constexpr uint16_t kTitleReturn = 0x01C7, kPassTop = 0x01F2, kGameRestart = 0x0156, kRoomChange = 0x0483;
constexpr uint16_t kStackLowest = 0xFF97;  // the stack grows down from FFFD to just above the HRAM variables
constexpr int kStandPasses = 60, kWalkPasses = 90, kContactPasses = 15;
constexpr int kContactFrom = kStandPasses + 2 * kWalkPasses, kPasses = kContactFrom + 12 * kContactPasses;
constexpr uint64_t kHangFrames = 60;     // the longest time without a frame handed to the VBlank handler
constexpr uint64_t kPlayFrames = 2000;  // kPasses passes, with time for a lost life or a level exit between them
constexpr uint16_t kLevelTable = 0x388E;

struct Room {
    int level, room;
    std::string name;
    int width;
};

struct Door {
    int level, room, column, row, destination, dest_column, dest_row;
};

// A room entered from the level start (door -1) or through a door of the data set, with a data set.
struct Case {
    Room room;
    int door, data_set;
    std::string name;
};

struct Sources {
    std::vector<Room> rooms;
    std::vector<Door> doors;
    std::vector<Case> cases;
    std::set<uint16_t> definitions;  // def_* records, bank 0
    std::set<uint16_t> placements;   // the rooms' placement records (s<set>_l<level>r<room>_<n>)
    std::set<uint8_t> ids;           // the ids the rooms and the descriptors give their objects
    std::set<uint16_t> handlers;     // bank 5: the object handlers scripts install
    std::set<std::pair<int, uint16_t>> interpreted;  // what the seeds leave to the interpreter
    uint16_t closing = 0;                             // bank 6: the closing sequence after the last level
    uint16_t game_over = 0;                           // bank 6: the game over, the last try gone
};

const Sources& sources() {
    static const Sources s = [] {
        Sources d;
        const std::vector<uint8_t> image = guest_image();
        std::ifstream rooms(ZANTHOR_GUEST_DATA "/rooms.txt");
        std::map<std::pair<int, int>, std::set<int>> only_in;  // the sets of a room's objects that set 0 lacks
        for (std::string line; std::getline(rooms, line);) {
            std::istringstream in(line);
            std::string kind;
            in >> kind;
            if (kind == "room") {
                Room r{};
                in >> r.level >> r.room >> r.name >> r.width;
                d.rooms.push_back(r);
            } else if (kind == "door") {
                Door door{};
                in >> door.level >> door.room >> door.column >> door.row >> door.destination >> door.dest_column >>
                    door.dest_row;
                d.doors.push_back(door);
            } else if (kind == "object") {
                int level = 0, room = 0;
                std::string column, row, dx, dy, name, script_b, script_a, definition, id, in_sets;
                in >> level >> room >> column >> row >> dx >> dy >> name >> script_b >> script_a >> definition >> id >>
                    in_sets;
                d.ids.insert(static_cast<uint8_t>(std::stoi(id, nullptr, 16)));
                if (("," + in_sets + ",").find(",0,") == std::string::npos) {
                    std::istringstream list(in_sets);
                    for (std::string n; std::getline(list, n, ',');) only_in[{level, room}].insert(std::stoi(n));
                }
            }
        }
        // Each room from every place the game puts the actor in it (the level start, the doors' arrivals), in
        // data set 0; its first case again in every set that places an object set 0 does not.
        for (const Room& r : d.rooms) {
            std::vector<Case> cases;
            if (image.at(kLevelTable + 7u * static_cast<unsigned>(r.level)) == r.room)
                cases.push_back({r, -1, 0, r.name + "_start"});
            std::set<std::pair<int, int>> arrivals;
            for (size_t i = 0; i < d.doors.size(); ++i) {
                const Door& door = d.doors[i];
                if (door.level != r.level || door.destination != r.room ||
                    !arrivals.insert({door.dest_column, door.dest_row}).second)
                    continue;
                cases.push_back({r, static_cast<int>(i), 0,
                                 r.name + "_at_" + std::to_string(door.dest_column) + "_" +
                                     std::to_string(door.dest_row)});
            }
            if (cases.empty()) {
                ADD_FAILURE() << r.name << ": no way into the room";
                continue;
            }
            for (int set : only_in[{r.level, r.room}])
                cases.push_back({r, cases.front().door, set, cases.front().name + "_set" + std::to_string(set)});
            // Under the sanitizers every room still runs, from its first way in only: the other arrivals and
            // sets take the same host code, and the optimised build runs them all.
            if (kSanitized) cases.resize(1);
            d.cases.insert(d.cases.end(), cases.begin(), cases.end());
        }
        std::vector<guest::Label> descriptors;
        for (const guest::NamedLabel& l : guest::kLabels) {
            const std::string_view name = l.name;
            if (name.rfind("def_", 0) == 0) d.definitions.insert(l.label.address);
            if (name.rfind("d_", 0) == 0) descriptors.push_back(l.label);
        }
        d.closing = guest::closing_sequence;
        d.game_over = guest::game_over;
        // The ids of the descriptors that scripts and handlers create objects from (byte 6; for those 6 bytes
        // apart, the next one's first byte).
        for (const guest::Label& at : descriptors) d.ids.insert(image.at(at.offset() + 6));
        // And of the children that scripts create (the byte after the command's three words, inline), found in
        // the assembler's listings of the script banks.
        for (const char* listing : {"/../guest_bank04_scripts_a.lst", "/../guest_bank0c_scripts_a.lst",
                                    "/../guest_bank08_scripts_b.lst", "/../guest_bank09_scripts_b.lst"}) {
            std::ifstream lst(std::string(ZANTHOR_GUEST_DATA) + listing);
            EXPECT_TRUE(lst.good()) << listing;
            for (std::string line; std::getline(lst, line);) {
                std::istringstream in(line);
                std::string value, number, command;
                if (in >> value >> number >> command && value.size() == 6 && command == "sc_child") {
                    const auto at = static_cast<uint32_t>(std::stoul(value, nullptr, 16));
                    d.ids.insert(image.at((at >> 16) * 0x4000u + (at & 0x3FFFu) + 7));
                }
            }
        }
        // The placement records, from the assembler's listings of the spawn banks (their labels are local).
        for (const char* listing : {"/../guest_bank07_spawn.lst", "/../guest_bank0f_spawn.lst"}) {
            std::ifstream lst(std::string(ZANTHOR_GUEST_DATA) + listing);
            EXPECT_TRUE(lst.good()) << listing;
            for (std::string line; std::getline(lst, line);) {
                std::istringstream in(line);
                std::string value, number, label;
                int set = 0, level = 0, room = 0, n = 0;
                unsigned scene = 0;
                char colon = 0, tail = 0;
                // A slot that a scene's object set used (the title's, say) keeps its placement word when the
                // level start frees it, so the scenes' records count as the data set's too.
                if (in >> value >> number >> label && value.size() == 6 &&
                    ((std::sscanf(label.c_str(), "s%d_l%dr%d_%d%c%c", &set, &level, &room, &n, &colon, &tail) == 5 &&
                      colon == ':') ||
                     (std::sscanf(label.c_str(), "s%d_scene_%x_%d%c%c", &set, &scene, &n, &colon, &tail) == 4 &&
                      colon == ':') ||
                     (std::sscanf(label.c_str(), "s%d_intro_%d_%d%c%c", &set, &level, &n, &colon, &tail) == 4 &&
                      colon == ':')))
                    d.placements.insert(static_cast<uint16_t>(std::stoul(value, nullptr, 16)));
            }
        }
        // The object handlers that scripts install (H_ names).
        std::ifstream names(ZANTHOR_GUEST_SOURCE "/data/include/data.inc");
        for (std::string line; std::getline(names, line);) {
            std::istringstream in(line);
            std::string name, equals, value;
            if (in >> name >> equals >> value && name.rfind("H_", 0) == 0 && equals == "=")
                d.handlers.insert(static_cast<uint16_t>(std::stoul(value, nullptr, 16)));
        }
        std::ifstream seeds(ZANTHOR_GUEST_SOURCE "/guest.seeds");
        for (std::string line; std::getline(seeds, line);) {
            std::istringstream in(line);
            std::string kind, where;
            int bank = 0;
            unsigned address = 0;
            if (in >> kind >> where && kind == "skip" && std::sscanf(where.c_str(), "%x:%x", &bank, &address) == 2)
                d.interpreted.insert({bank, static_cast<uint16_t>(address)});
        }
        return d;
    }();
    return s;
}

bool unused_opcode(uint8_t op) {
    switch (op) {
        case 0xD3: case 0xDB: case 0xDD: case 0xE3: case 0xE4: case 0xEB: case 0xEC: case 0xED: case 0xF4:
        case 0xFC: case 0xFD:
            return true;
        default:
            return false;
    }
}

std::string hex(unsigned value, int width = 4) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", width, value);
    return text;
}

// One machine's run: steps one instruction at a time (as the lock-step tester does, the same in both forms)
// with the checks of every instruction start, and the buttons of the scenario.
class RoomRunner {
public:
    explicit RoomRunner(GuestMachine& m) : m_(m), ctx_(m.ctx()) {}

    const std::string& fault() const { return fault_; }
    int passes() const { return passes_; }
    bool left_play() const { return left_play_; }

    // From reset to the main loop's first pass in `level` with data set `set`: Start goes down and up every
    // other frame while the title or the level-start screen waits for it.
    // `marks`: the rooms of the level marked as entered before it starts.
    bool start(int level, int set, const std::vector<int>& marks) {
        title_ = true;
        if (!run_until([&] { return ctx_->pc == kTitleReturn; }, 400)) return false;
        title_ = false;
        m_.poke(guest::level_index, static_cast<uint8_t>(level));
        m_.poke(guest::level_data_set_next, static_cast<uint8_t>(set));
        for (int room : marks) m_.poke(static_cast<uint16_t>(guest::room_flags + room), 1);
        if (!run_until([&] { return ctx_->pc == kPassTop; }, 400)) return false;
        // The tower starts with a scripted entry: the passes go on until the actor is the player's.
        return run_until([&] { return ctx_->pc == kPassTop && (m_.peek(guest::state_flags_e) & 0x2C) == 0; }, 600);
    }

    // At the top of a pass: puts the actor on the door's cell of its room and takes it with the room change,
    // called from here as the actor's Up does; then the pass goes on where it was.
    bool take(const Door& door, int width) {
        const uint8_t a = ctx_->a, flags = m_.flags(), bank = m_.peek(guest::rom_bank_shadow);
        const uint16_t bc = m_.bc(), de = m_.de(), hl = m_.hl(), pc = ctx_->pc, sp = ctx_->sp;
        // The probe cell (column + 1, row + 2) from the view origin (from 1) and the probe point.
        const int view_column = std::max(1, door.column - 4), view_row = std::max(1, door.row - 3);
        m_.poke(guest::room_index, static_cast<uint8_t>(door.room));
        m_.poke(guest::map_width, static_cast<uint8_t>(width));
        m_.poke(guest::view_origin, {static_cast<uint8_t>(view_column), static_cast<uint8_t>(view_row)});
        m_.poke(guest::scroll_x, 0);
        m_.poke(guest::scroll_y, 0);
        m_.poke(guest::probe_point, {static_cast<uint8_t>((door.column + 1 - view_column) * 16 + 8),
                              static_cast<uint8_t>((door.row + 2 - view_row) * 16 - 8)});
        m_.poke(kReturnAddress, {0x40, 0x18, 0xFD});  // the start-up cleared it
        m_.map_bank(1);
        ctx_->sp = static_cast<uint16_t>(sp - 2);
        m_.poke(ctx_->sp, {static_cast<uint8_t>(kReturnAddress), static_cast<uint8_t>(kReturnAddress >> 8)});
        ctx_->pc = kRoomChange;
        if (!run_until([&] { return ctx_->pc == kReturnAddress; }, 400)) return false;
        if (ctx_->a != 0) {
            fault_ = "the door was not taken";
            return false;
        }
        m_.map_bank(bank);
        ctx_->a = a;
        m_.set_flags(flags);
        m_.set_bc(bc);
        m_.set_de(de);
        m_.set_hl(hl);
        ctx_->pc = pc;
        ctx_->sp = sp;
        return true;
    }

    // kPasses passes of the main loop with the scenario's buttons, or until the game is over or done.
    bool play() {
        playing_ = true;
        return run_until([&] {
            // The game over (its screen, or back to the start-up) or the closing after the last level ends the
            // play: the scenes that follow wait for the player's choice.
            const bool bank_6 = ctx_->pc >= 0x4000 && gb_resolve_rom_bank(ctx_, ctx_->pc) == 6;
            if (ctx_->pc == kGameRestart ||
                (bank_6 && (ctx_->pc == sources().closing || ctx_->pc == sources().game_over)))
                left_play_ = true;
            return left_play_ || passes_ >= kPasses;
        }, 0);
    }

private:
    // Steps until `done`; false on a fault, or when `max_frames` ran out (0: the play's own limit, kPlayFrames).
    template <typename Done>
    bool run_until(Done done, uint64_t max_frames) {
        const uint64_t start = ctx_->total_cycles;
        for (;;) {
            if (!check_instruction()) return false;
            if (playing_ && ctx_->pc == kPassTop) pass();
            if (ctx_->pc == kLoopEntry) view_room_ = -1;  // a restart draws the view afresh
            if (!fault_.empty()) return false;
            if (done()) return true;
            if (max_frames && ctx_->total_cycles - start > max_frames * kFrameCycles) {
                fault_ = "not reached within " + std::to_string(max_frames) + " frames, at " + where();
                return false;
            }
            if (ctx_->total_cycles - last_frame_ > kHangFrames * kFrameCycles) {
                fault_ = "no frame for " + std::to_string(kHangFrames) + " frames, at " + where();
                return false;
            }
            if (!max_frames && ctx_->total_cycles - start > kPlayFrames * kFrameCycles) {
                fault_ = "only " + std::to_string(passes_) + " passes in " + std::to_string(kPlayFrames) +
                         " frames, at " + where();
                return false;
            }
            buttons();
            const bool ready = (m_.peek(guest::frame_flags) & 0x40) != 0;
            m_.step();
            if (ready && (m_.peek(guest::frame_flags) & 0x40) == 0) last_frame_ = ctx_->total_cycles;  // taken
            if (ctx_->sp < kStackLowest || ctx_->sp > guest::guest_stack_top) {
                fault_ = "stack out of its area: SP " + hex(ctx_->sp) + " at " + where();
                return false;
            }
            if (ctx_->fallback_in_step && !allowed_fallback()) {
                fault_ = "dispatch fallback at " + hex(ctx_->last_fallback_bank, 2) + ":" +
                         hex(ctx_->last_fallback_address);
                return false;
            }
        }
    }

    std::string where() const {
        const int bank = ctx_->pc >= 0x4000 && ctx_->pc < 0x8000 ? gb_resolve_rom_bank(ctx_, ctx_->pc) : 0;
        std::string text = hex(bank, 2) + ":" + hex(ctx_->pc) + " (pass " + std::to_string(passes_) + "; stack";
        for (uint16_t at = ctx_->sp; at < guest::guest_stack_top
             && at < ctx_->sp + 12; at = static_cast<uint16_t>(at + 2))
            text += " " + hex(m_.peek16(at));
        return text + ")";
    }

    bool check_instruction() {
        const uint16_t pc = ctx_->pc;
        if (pc < 0x8000) {
            const uint8_t op = m_.peek(pc);
            if (op == 0xFF) fault_ = "code in filler (FFh) at " + where();
            else if (unused_opcode(op)) fault_ = "unused opcode " + hex(op, 2) + " at " + where();
        } else {
            const bool emit = pc >= guest::decomp_emit_routine && pc < guest::decomp_emit_routine + 7, dma = pc >= 0xFF80 && pc < 0xFF8A,
                       ret = pc >= kReturnAddress && pc < kReturnAddress + 3;
            if (!emit && !dma && !ret) fault_ = "code in RAM at " + where();
        }
        return fault_.empty();
    }

    bool allowed_fallback() const {
        const uint16_t address = ctx_->last_fallback_address;
        if (address >= guest::decomp_emit_routine && address < guest::decomp_emit_routine + 7) return true;  // the decompressor's output routine
        return sources().interpreted.count({ctx_->last_fallback_bank, address}) != 0;
    }

    // The top of a pass: the slots hold the data set's records only; the scenario's buttons for the pass.
    void pass() {
        ++passes_;
        // Every pass starts on the same stack: a pass that leaves a byte behind would run the stack down.
        if (passes_ == 1) pass_sp_ = ctx_->sp;
        else if (ctx_->sp != pass_sp_)
            fault_ = "a pass starts with SP " + hex(ctx_->sp) + ", the first one with " + hex(pass_sp_);
        // The view scrolls a cell row only together with its origin row: a scroll_y that moves on by itself
        // slides the map the actor collides with away from the one on screen (the actor sinks into floors).
        const uint8_t scroll_y = m_.peek(guest::scroll_y), view_row = m_.peek(static_cast<uint16_t>(guest::view_origin + 1));
        const uint8_t room_now = m_.peek(guest::room_index);
        if (passes_ > 1 && room_now == view_room_ && (scroll_y >> 4) != (last_scroll_y_ >> 4) &&
            view_row == last_view_row_ && fault_.empty())
            fault_ = "scroll_y " + hex(last_scroll_y_, 2) + " -> " + hex(scroll_y, 2) + " with the view's origin row " +
                     hex(view_row, 2) + " unchanged at " + where();
        view_room_ = room_now;
        last_scroll_y_ = scroll_y;
        last_view_row_ = view_row;
        for (int s = 1; s < 16 && fault_.empty(); ++s) {
            if (m_.peek(static_cast<uint16_t>(guest::obj_state + s)) == 0) continue;
            const std::string slot = "slot " + std::to_string(s) + " at " + where() + ": ";
            const uint16_t definition = m_.peek16(word_at(guest::obj_def_ptr, s));
            if (!sources().definitions.count(definition)) fault_ = slot + "definition " + hex(definition);
            const uint8_t id = m_.peek(static_cast<uint16_t>(guest::obj_id + s));
            if (id != 0xFF && !sources().ids.count(id)) fault_ = slot + "id " + hex(id, 2);
            const uint16_t handler = m_.peek16(word_at(guest::obj_handler, s));
            if (handler != 0 && !sources().handlers.count(handler)) fault_ = slot + "handler " + hex(handler);
            for (uint16_t script : {m_.peek16(word_at(guest::obj_script_a, s)),
                                    m_.peek16(word_at(guest::obj_script_b, s))})
                if (script < 0x4000 || script >= 0x8000) fault_ = slot + "script " + hex(script);
            if (s <= 12) {
                const uint16_t placement = m_.peek16(word_at(guest::obj_spawn_ref, s));
                if (placement != 0 && !sources().placements.count(placement))
                    fault_ = slot + "placement record " + hex(placement);
            }
        }
        // Standing, then walking right, then left, with A for 8 passes in every 40 and B for 4 in every 50;
        // then standing while every kContactPasses passes the next live object is put on the actor, so that
        // each one meets it (hits, takes, captures).
        const int p = passes_;
        const bool walking = p >= kStandPasses && p < kContactFrom;
        dpad_ = !walking ? 0x0F : p < kStandPasses + kWalkPasses ? 0x0E : 0x0D;
        play_buttons_ = static_cast<uint8_t>(0x0F & ~(walking && p % 40 < 8 ? 0x01 : 0) &
                                             ~(p >= kStandPasses && p % 50 >= 20 && p % 50 < 24 ? 0x02 : 0));
        if (p >= kContactFrom && (p - kContactFrom) % kContactPasses == 0) put_next_on_actor();
    }

    // The next live slot after the last one moved: its map position the actor's, through its view position
    // (the object update makes the view position from the map position and the view's own).
    void put_next_on_actor() {
        for (int tries = 0; tries < 12; ++tries) {
            contact_slot_ = contact_slot_ % 12 + 1;
            const int s = contact_slot_;
            if (m_.peek(static_cast<uint16_t>(guest::obj_state + s)) == 0) continue;
            const int view_x = pixel_at(m_, guest::obj_map_x, s) - m_.peek(static_cast<uint16_t>(guest::obj_x + s));
            const int view_y = pixel_at(m_, guest::obj_map_y, s) - m_.peek(static_cast<uint16_t>(guest::obj_y + s));
            poke_position(m_, guest::obj_map_x, s, 0, static_cast<uint16_t>(view_x + m_.peek(guest::obj_x)));
            poke_position(m_, guest::obj_map_y, s, 0, static_cast<uint16_t>(view_y + m_.peek(guest::obj_y)));
            return;
        }
    }

    // Start down and up every other frame while the title or the level-start screen waits; else the pass's.
    void buttons() {
        const bool waiting = title_ || (m_.peek(guest::state_flags_e) & 0x02) != 0;
        if (waiting) {
            g_joypad_buttons = ctx_->total_cycles / kFrameCycles % 2 == 0 ? 0x07 : 0x0F;
            g_joypad_dpad = 0x0F;
        } else {
            g_joypad_buttons = play_buttons_;
            g_joypad_dpad = dpad_;
        }
    }

    GuestMachine& m_;
    GBContext* ctx_;
    std::string fault_;
    bool title_ = false, playing_ = false, left_play_ = false;
    int passes_ = 0;
    int view_room_ = -1;
    uint8_t last_scroll_y_ = 0, last_view_row_ = 0;
    uint64_t last_frame_ = 0;
    uint8_t dpad_ = 0x0F, play_buttons_ = 0x0F;
    int contact_slot_ = 0;
    uint16_t pass_sp_ = 0;
};

class GuestRoomRun : public testing::TestWithParam<Case> {};

TEST_P(GuestRoomRun, LivesAFewHundredPassesWithItsObjects) {
    const Case& c = GetParam();
    const Room& room = c.room;
    const Door* door = c.door < 0 ? nullptr : &sources().doors.at(static_cast<size_t>(c.door));
    int source_width = 0;
    if (door)
        for (const Room& r : sources().rooms)
            if (r.level == door->level && r.room == door->room) source_width = r.width;
    dova_dispatch_fallback_tracking_enabled = 1;
    run_both([&](GuestMachine& m) {
        RoomRunner run(m);
        // The tower's last area is refused until the four areas before it are marked.
        const std::vector<int> marks =
            room.level == 4 && room.room == 5 ? std::vector<int>{1, 2, 3, 4} : std::vector<int>{};
        ASSERT_TRUE(run.start(room.level, c.data_set, marks)) << run.fault();
        if (door) ASSERT_TRUE(run.take(*door, source_width)) << run.fault();
        ASSERT_EQ(m.peek(guest::level_index), room.level);
        ASSERT_EQ(m.peek(guest::room_index), room.room);
        EXPECT_TRUE(run.play()) << run.fault();
        if (run.left_play()) std::printf("%s: play ended after %d passes\n", c.name.c_str(), run.passes());
    });
    dova_dispatch_fallback_tracking_enabled = 0;
    g_joypad_buttons = 0x0F;
    g_joypad_dpad = 0x0F;
}

INSTANTIATE_TEST_SUITE_P(DataSet, GuestRoomRun, testing::ValuesIn(sources().cases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(GuestRoomRun, EveryLevelHasItsRooms) {
    std::set<int> levels;
    for (const Room& r : sources().rooms) levels.insert(r.level);
    EXPECT_EQ(levels, (std::set<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(sources().definitions.empty());
    EXPECT_FALSE(sources().placements.empty());
    EXPECT_FALSE(sources().handlers.empty());
    EXPECT_FALSE(sources().interpreted.empty());
    EXPECT_NE(sources().closing, 0);
    EXPECT_NE(sources().game_over, 0);
}

}  // namespace
}  // namespace guest_test

namespace guest_test {
namespace {


// A capture that takes nothing: the attempt is let go (B released after the hold, or Up), and the actor is
// the player's again, walking on the pad. In the first room, facing left, away from its objects.
TEST(GuestCaptureRelease, AnEmptyCaptureEndsAndTheActorWalksAgain) {
    struct Case {
        const char* what;
        int hold;      // frames with B held
        bool up;       // Up pressed after the hold
    };
    const Case cases[] = {
        {"B let go after the hold", 40, false},
        {"Up in the capture state", 4, true},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            ASSERT_TRUE(m.start_game());
            auto frames = [&](int n, uint8_t dpad, uint8_t buttons) {
                g_joypad_dpad = dpad;
                g_joypad_buttons = buttons;
                m.run_frames(n);
                g_joypad_dpad = g_joypad_buttons = 0x0F;
            };
            frames(2, 0x0D, 0x0F);  // Left: facing left
            frames(20, 0x0F, 0x0F);
            frames(t.hold, 0x0F, 0x0D);  // B
            EXPECT_NE(m.peek(guest::state_flags_b) & 0x10, 0) << "capturing";
            if (t.up) frames(2, 0x0B, 0x0F);
            frames(40, 0x0F, 0x0F);
            EXPECT_EQ(m.peek(guest::state_flags_b) & 0x14, 0) << "the capture still on";
            const uint8_t x = m.peek(guest::probe_point);
            frames(30, 0x0E, 0x0F);  // Right
            EXPECT_GT(m.peek(guest::probe_point), x) << "the actor does not walk";
        });
    }
}

}  // namespace
}  // namespace guest_test
