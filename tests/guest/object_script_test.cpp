// The object-script interpreter: every command as a table case on both execution forms (slot state before,
// script bytes, slot state and guest memory after, cycles), then the per-slot script step that reads the
// scripts frame by frame.
#include <gtest/gtest.h>

#include <string>

#include "guest_machine.h"
#include "object_table.h"

namespace guest_test {
namespace {

using namespace objects;

// Slots 1 and 2 lie below this one and are free in most cases, so a child made by FC lands in slot
// 1, apart from its parent. The FC row's addresses show the strides: slot 1 is at +1 in a byte
// table, +2 in a word table and +3 in a position table.
constexpr int kSlot = 3;
// The rows of the table state their expected pointers as plain numbers (5002h is kP + 2), so
// moving this address means redoing those rows.
constexpr uint16_t kP = 0x5000;       // where a case's script lies, in bank 04h (script A) or 08h (script B)
// The scripts spell this address out as the bytes 00 C9, low byte first, so a new value here has
// to be carried into every script that works on it.
constexpr uint16_t kProbe = 0xC900;   // a byte the memory commands work on
// E8 and E9 rows name it as the bytes 00 7F. Both arrive with 7Fh in D; the argument 42h of E9
// comes in A and E, where E8 leaves 00h in each.
constexpr uint16_t kCallOut = 0x7F00; // bank 1: a routine that records what a call-out passes it at C800

using Bytes = std::vector<std::pair<uint16_t, uint8_t>>;

// The address and value come back as a list of one pair, so that join can mix bytes, words and
// positions in one row.
Bytes byte_of(uint16_t base, uint8_t value) { return {{static_cast<uint16_t>(base + kSlot), value}}; }
// Low byte at the lower address: word_of(obj_script_a_ret, 0x5003) gives 03h and then 50h.
Bytes word_of(uint16_t base, uint16_t value) {
    const uint16_t a = word_at(base, kSlot);
    return {{a, static_cast<uint8_t>(value)}, {static_cast<uint16_t>(a + 1), static_cast<uint8_t>(value >> 8)}};
}
// The second and third bytes are the low and high half of a whole position; F0 clears the first,
// while F1, F2 and F3 leave it as it was. In the F1 row x 0010h moved by FFh (-1) becomes 000Fh,
// and y 0100h moved by 80h (-128) becomes 0080h, so the borrow has to reach the third byte.
Bytes record_of(uint16_t base, uint8_t b0, uint8_t b1, uint8_t b2) {
    const uint16_t a = record_at(base, kSlot);
    return {{a, b0}, {static_cast<uint16_t>(a + 1), b1}, {static_cast<uint16_t>(a + 2), b2}};
}
// Order and duplicates are kept. In a list of bytes to write, the later of two entries for one
// address wins; in a list of expected bytes both are checked, so two different values for one
// address cannot pass.
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The call-out target: stores A, D, E, rom_bank_shadow, script_call_bank and C at C800-C805, returns.
const Patch kCallOutRoutine{1, kCallOut, {0xEA, 0x00, 0xC8, 0x7A, 0xEA, 0x01, 0xC8, 0x7B, 0xEA, 0x02, 0xC8,
                                          0xFA, 0x2C, 0xD0, 0xEA, 0x03, 0xC8, 0xFA, 0xEF, 0xD3, 0xEA, 0x04,
                                          0xC8, 0x79, 0xEA, 0x05, 0xC8, 0xC9}};
// A definition record in the home bank for the children of FC: screen coordinates, 3 hits.
constexpr uint16_t kChildRecord = 0x34CB;
// Scripts name the record as CB 34. Its fifth byte, 3, is what the FC row expects in the child's
// obj_countdown, and the slot sweep case of the step test points a slot's obj_def_ptr here, so a
// change to these bytes touches both tests.
const Patch kChildDefinition{0, kChildRecord, {0x00, 4, 4, 1, 3, 0, 0, 0, 0}};

// One command run once from a known slot state. The rows are filled in by position, so a field
// added or moved here shifts the meaning of every row. Commands that use per-script fields have
// rows for script A and script B, and several of these also list the other script's field to show
// that it was left alone.
struct CommandCase {
    const char* name;
    // Picks the bank and the command entry together: bank 8 with kCommandB, or bank 4 with
    // kCommandA. The two must agree, since the entry decides which set of return, count and loop
    // fields the command works on.
    bool script_b;
    // Must hold at least one byte, because the test reads script[0] as the command. Words are low
    // byte first: E1 34 52 jumps to 5234h. The FC descriptor gives script B (6103h), then script A
    // (5103h), then the definition record (34CBh).
    std::vector<uint8_t> script;  // at kP
    // What is not listed counts on the machine starting with zeros: E4 without a call expects the
    // pointer 0000h only because no return word was set.
    Bytes before;
    // E2 counts its signed offset from the operand's own address: the operand lies at 5001h, so
    // 01h gives 5002h and FEh (-2) gives 4FFFh. For E5 this is the new address of the script that
    // ran the command, 5100h in script A and 6100h in script B; the other script's address goes to
    // its slot word.
    uint16_t pointer;       // script_pointer after
    // The command's own code stays here except after E0, which leaves FFh. ED with the operand FFh
    // also frees the slot but still leaves EDh.
    uint8_t command;        // script_command after
    // Only the listed bytes are compared, so a field that must stay untouched has to be listed
    // with its old value. E7 takes a count of 1 to 0 and goes on behind the command, but a count
    // of 0 wraps to FFh and jumps back. ED, from state 1, turns 04h, FEh and FFh into the states
    // 05h, FFh and 00h: one more than the operand, modulo 256.
    Bytes after;
    // Compared exactly, so the two outcomes of a branch need separate rows: EA costs 404 when
    // equal and 424 when not. The E8 and E9 figures include the patched call-out routine, and any
    // change to its instructions changes them.
    uint64_t cycles;        // the call of the command entry, to the end of its RET
};

// rng_state 01 02 03 gives the random byte 06 in every case (each command calls the generator with carry clear).
const CommandCase kCommands[] = {
    {"E0 free", false, {0xE0}, {}, kP, 0xFF, byte_of(guest::obj_state, 0x00), 260},
    {"E1 jump", false, {0xE1, 0x34, 0x52}, {}, 0x5234, 0xE1, {}, 252},
    {"E2 +1 is the next item", false, {0xE2, 0x01}, {}, 0x5002, 0xE2, {}, 312},
    {"E2 backwards", false, {0xE2, 0xFE}, {}, 0x4FFF, 0xE2, {}, 312},
    {"E3 call", false, {0xE3, 0x00, 0x51}, {}, 0x5100, 0xE3, word_of(guest::obj_script_a_ret, 0x5003), 284},
    {"E3 call, script B", true, {0xE3, 0x00, 0x51}, {}, 0x5100, 0xE3,
     join({word_of(guest::obj_script_b_ret, 0x5003), word_of(guest::obj_script_a_ret, 0x0000)}), 284},
    {"E4 return keeps the word", false, {0xE4}, word_of(guest::obj_script_a_ret, 0x5123), 0x5123, 0xE4,
     word_of(guest::obj_script_a_ret, 0x5123), 184},
    {"E4 return without a call", false, {0xE4}, {}, 0x0000, 0xE4, {}, 184},
    {"E4 return, script B", true, {0xE4},
     join({word_of(guest::obj_script_b_ret, 0x5123), word_of(guest::obj_script_a_ret, 0x5777)}), 0x5123, 0xE4,
     join({word_of(guest::obj_script_b_ret, 0x5123), word_of(guest::obj_script_a_ret, 0x5777)}), 184},
    {"E5 in script A", false, {0xE5, 0x00, 0x61, 0x00, 0x51}, {}, 0x5100, 0xE5,
     join({word_of(guest::obj_script_b, 0x6100), byte_of(guest::obj_script_a_wait, 1),
           byte_of(guest::obj_script_b_wait, 1)}), 432},
    {"E5 in script B", true, {0xE5, 0x00, 0x61, 0x00, 0x51}, {}, 0x6100, 0xE5,
     join({word_of(guest::obj_script_a, 0x5100), word_of(guest::obj_script_b, 0x0000),
           byte_of(guest::obj_script_a_wait, 1), byte_of(guest::obj_script_b_wait, 1)}), 404},
    {"E6 first level free", false, {0xE6, 0x05}, {}, 0x5002, 0xE6,
     join({byte_of(guest::obj_script_a_count1, 5), word_of(guest::obj_script_a_loop1, 0x5002),
           byte_of(guest::obj_script_a_count2, 0)}), 380},
    {"E6 first level busy", false, {0xE6, 0x05}, byte_of(guest::obj_script_a_count1, 2), 0x5002, 0xE6,
     join({byte_of(guest::obj_script_a_count1, 2), byte_of(guest::obj_script_a_count2, 5),
           word_of(guest::obj_script_a_loop2, 0x5002), word_of(guest::obj_script_a_loop1, 0)}), 408},
    {"E6 script B's levels", true, {0xE6, 0x00}, {}, 0x5002, 0xE6,
     join({byte_of(guest::obj_script_b_count1, 0), word_of(guest::obj_script_b_loop1, 0x5002),
           byte_of(guest::obj_script_a_count1, 0), word_of(guest::obj_script_a_loop1, 0)}), 380},
    {"E6 first level busy, script B", true, {0xE6, 0x05}, byte_of(guest::obj_script_b_count1, 2), 0x5002, 0xE6,
     join({byte_of(guest::obj_script_b_count1, 2), byte_of(guest::obj_script_b_count2, 5),
           word_of(guest::obj_script_b_loop2, 0x5002), word_of(guest::obj_script_a_loop2, 0),
           byte_of(guest::obj_script_a_count2, 0)}), 408},
    {"E7 second level back, script B", true, {0xE7},
     join({byte_of(guest::obj_script_b_count2, 2), word_of(guest::obj_script_b_loop2, 0x5100),
           byte_of(guest::obj_script_a_count2, 7)}), 0x5100, 0xE7,
     join({byte_of(guest::obj_script_b_count2, 1), byte_of(guest::obj_script_a_count2, 7)}), 344},
    {"E7 first level runs out, script B", true, {0xE7},
     join({byte_of(guest::obj_script_b_count1, 1), word_of(guest::obj_script_b_loop1, 0x5100),
           byte_of(guest::obj_script_a_count1, 7)}), 0x5001, 0xE7,
     join({byte_of(guest::obj_script_b_count1, 0), byte_of(guest::obj_script_a_count1, 7)}), 328},
    {"E7 both counts 0, script B", true, {0xE7}, word_of(guest::obj_script_b_loop1, 0x5200), 0x5200, 0xE7,
     byte_of(guest::obj_script_b_count1, 0xFF), 372},
    {"E7 second level back", false, {0xE7}, join({byte_of(guest::obj_script_a_count2, 2),
                                                  word_of(guest::obj_script_a_loop2, 0x5100)}), 0x5100, 0xE7,
     byte_of(guest::obj_script_a_count2, 1), 344},
    {"E7 first level runs out", false, {0xE7}, join({byte_of(guest::obj_script_a_count1, 1),
                                                     word_of(guest::obj_script_a_loop1, 0x5100)}), 0x5001,
     0xE7, byte_of(guest::obj_script_a_count1, 0), 328},
    {"E7 both counts 0", false, {0xE7}, word_of(guest::obj_script_a_loop1, 0x5200), 0x5200, 0xE7,
     byte_of(guest::obj_script_a_count1, 0xFF), 372},
    {"E8 call-out", false, {0xE8, 0x00, 0x7F}, {}, 0x5003, 0xE8,
     {{0xC800, 0x00}, {0xC801, 0x7F}, {0xC802, 0x00}, {0xC803, 0x01}, {0xC804, 0x04}, {0xC805, kSlot},
      {guest::script_call_bank, 0x04}, {guest::rom_bank_shadow, 0x04}}, 728},
    {"E9 call-out with an argument", false, {0xE9, 0x00, 0x7F, 0x42}, {}, 0x5004, 0xE9,
     {{0xC800, 0x42}, {0xC801, 0x7F}, {0xC802, 0x42}, {0xC803, 0x01}, {0xC804, 0x04},
      {guest::rom_bank_shadow, 0x04}}, 748},
    {"EA equal", false, {0xEA, 0x00, 0xC9, 0x07, 0x00, 0x52}, {{kProbe, 0x07}}, 0x5200, 0xEA, {}, 404},
    {"EA not equal", false, {0xEA, 0x00, 0xC9, 0x08, 0x00, 0x52}, {{kProbe, 0x07}}, 0x5006, 0xEA, {}, 424},
    {"EB table", false, {0xEB, 0x00, 0xC9, 0x00, 0x51, 0x00, 0x52, 0x00, 0x53}, {{kProbe, 0x02}}, 0x5300, 0xEB,
     {}, 432},
    {"ED sleep", false, {0xED, 0x04}, byte_of(guest::obj_state, 1), 0x5002, 0xED, byte_of(guest::obj_state, 0x05), 436},
    {"ED FE holds", false, {0xED, 0xFE}, byte_of(guest::obj_state, 1), 0x5002, 0xED, byte_of(guest::obj_state, 0xFF),
     436},
    {"ED FF frees", false, {0xED, 0xFF}, byte_of(guest::obj_state, 1), 0x5002, 0xED, byte_of(guest::obj_state, 0x00),
     436},
    {"EE handler", false, {0xEE, 0x1A, 0x40, 0x34, 0x12}, {}, 0x5005, 0xEE,
     join({word_of(guest::obj_handler, 0x401A), word_of(guest::obj_aux_word_b, 0x1234)}), 676},
    {"EF no handler", false, {0xEF}, word_of(guest::obj_handler, 0x401A), 0x5001, 0xEF,
     word_of(guest::obj_handler, 0x0000), 512},
    {"F0 place", false, {0xF0, 0x50, 0x60},
     join({record_of(guest::obj_map_x, 0x11, 0x22, 0x33), record_of(guest::obj_map_y, 0x44, 0x55, 0x66)}), 0x5003, 0xF0,
     join({record_of(guest::obj_map_x, 0x00, 0x50, 0x00), record_of(guest::obj_map_y, 0x00, 0x60, 0x00)}), 676},
    {"F1 move", false, {0xF1, 0xFF, 0x80},
     join({record_of(guest::obj_map_x, 0x77, 0x10, 0x00), record_of(guest::obj_map_y, 0x33, 0x00, 0x01)}), 0x5003, 0xF1,
     join({record_of(guest::obj_map_x, 0x77, 0x0F, 0x00), record_of(guest::obj_map_y, 0x33, 0x80, 0x00)}), 760},
    {"F2 to map coordinates", false, {0xF2},
     join({record_of(guest::obj_map_x, 0x99, 0x10, 0xEE), record_of(guest::obj_map_y, 0x88, 0xF0, 0xEE),
           byte_of(guest::obj_flags_a, 0x20),
           {{guest::view_origin, 3}, {guest::view_origin + 1, 2}, {guest::scroll_x, 0x25}, {guest::scroll_y, 0x13}}}),
     0x5001, 0xF2,
     join({record_of(guest::obj_map_x, 0x99, 0x35, 0x00), record_of(guest::obj_map_y, 0x88, 0x03, 0x01),
           byte_of(guest::obj_flags_a, 0x21)}), 1028},
    {"F3 to screen coordinates", false, {0xF3},
     join({record_of(guest::obj_map_x, 0x11, 0x22, 0x33), record_of(guest::obj_map_y, 0x44, 0x55, 0x66),
           byte_of(guest::obj_flags_a, 0x21),
           byte_of(guest::obj_x, 0x48), byte_of(guest::obj_y, 0x58)}),
     0x5001, 0xF3,
     join({record_of(guest::obj_map_x, 0x11, 0x48, 0x33), record_of(guest::obj_map_y, 0x44, 0x58, 0x66),
           byte_of(guest::obj_flags_a, 0x20)}), 704},
    {"F4 store", false, {0xF4, 0x00, 0xC9, 0x5A}, {}, 0x5004, 0xF4, {{kProbe, 0x5A}}, 568},
    {"F5 increment", false, {0xF5, 0x00, 0xC9}, {{kProbe, 0xFF}}, 0x5003, 0xF5, {{kProbe, 0x00}}, 592},
    {"F6 decrement", false, {0xF6, 0x00, 0xC9}, {{kProbe, 0x00}}, 0x5003, 0xF6, {{kProbe, 0xFF}}, 612},
    {"F7 all bits set", false, {0xF7, 0x00, 0xC9, 0x05, 0x00, 0x52}, {{kProbe, 0x0F}}, 0x5200, 0xF7, {}, 652},
    {"F7 a bit clear", false, {0xF7, 0x00, 0xC9, 0x30, 0x00, 0x52}, {{kProbe, 0x1F}}, 0x5006, 0xF7, {}, 672},
    {"F8 a bit clear", false, {0xF8, 0x00, 0xC9, 0x30, 0x00, 0x52}, {{kProbe, 0x1F}}, 0x5200, 0xF8, {}, 672},
    {"F8 all bits set", false, {0xF8, 0x00, 0xC9, 0x05, 0x00, 0x52}, {{kProbe, 0x0F}}, 0x5006, 0xF8, {}, 692},
    {"F9 and, or", false, {0xF9, 0x00, 0xC9, 0x3C, 0x01}, {{kProbe, 0xF0}}, 0x5005, 0xF9, {{kProbe, 0x31}}, 700},
    {"FA taken below the chance", false, {0xFA, 0x07, 0x00, 0x52}, {}, 0x5200, 0xFA, {{guest::rng_state + 1, 0x06}},
     856},
    {"FA chance equal to the byte", false, {0xFA, 0x06, 0x00, 0x52}, {}, 0x5004, 0xFA, {}, 876},
    {"FA chance 00 never", false, {0xFA, 0x00, 0x00, 0x52}, {}, 0x5004, 0xFA, {}, 876},
    {"FB random table", false, {0xFB, 0x03, 0x00, 0x51, 0x00, 0x52, 0x00, 0x53, 0x00, 0x54}, {}, 0x5300, 0xFB,
     {}, 900},
    {"FD random call taken", false, {0xFD, 0x07, 0x00, 0x52}, {}, 0x5200, 0xFD,
     word_of(guest::obj_script_a_ret, 0x5004), 472},
    {"FD random call taken, script B", true, {0xFD, 0x07, 0x00, 0x52}, {}, 0x5200, 0xFD,
     join({word_of(guest::obj_script_b_ret, 0x5004), word_of(guest::obj_script_a_ret, 0x0000)}), 472},
    {"FD chance 00 never", false, {0xFD, 0x00, 0x00, 0x52}, {}, 0x5004, 0xFD, word_of(guest::obj_script_a_ret, 0x0000),
     332},
    {"FE random table call", false, {0xFE, 0x03, 0x00, 0x51, 0x00, 0x52, 0x00, 0x53, 0x00, 0x54}, {}, 0x5300,
     0xFE, word_of(guest::obj_script_a_ret, 0x500A), 600},
    {"FE, script B", true, {0xFE, 0x01, 0x00, 0x51, 0x00, 0x52}, {}, 0x5100, 0xFE,
     word_of(guest::obj_script_b_ret, 0x5006), 600},
    {"FF halt", false, {0xFF}, {}, kP, 0xFF, {}, 620},
    // FC: the child takes slot 1 (the first free one) at the parent's screen position; its id is the byte that
    // follows the descriptor, read again as the next item.
    {"FC child", false, {0xFC, 0x03, 0x61, 0x03, 0x51, 0xCB, 0x34, 0x09},
     join({byte_of(guest::obj_state, 1), byte_of(guest::obj_x, 0x40), byte_of(guest::obj_y, 0x50),
           word_of(guest::obj_spawn_ref, 0x4321),
           {{guest::level_data_bank, 0x07}}}),
     0x5007, 0xFC,
     {{guest::obj_state + 1, 1}, {guest::obj_x + 1, 0x40}, {guest::obj_y + 1, 0x50}, {guest::obj_map_x + 3, 0x00},
      {guest::obj_map_x + 4, 0x40}, {guest::obj_map_x + 5, 0x00},
      {guest::obj_map_y + 3, 0x00}, {guest::obj_map_y + 4, 0x50}, {guest::obj_map_y + 5,
                                                                   0x00}, {guest::obj_spawn_ref + 2,
                                                                           0x21}, {guest::obj_spawn_ref + 3,
                                                                                   0x43}, {guest::obj_script_a + 2,
                                                                                           0x03},
      {guest::obj_script_a + 3, 0x51}, {guest::obj_script_b + 2, 0x03}, {guest::obj_script_b + 3,
                                                                         0x61}, {guest::obj_id + 1,
                                                                                 0x09}, {guest::obj_countdown + 1,
                                                                                         3}, {guest::level_data_bank,
                                                                                              0x07},
      {guest::obj_script_a_wait + 1, 1}, {guest::obj_script_b_wait + 1, 1}, {guest::obj_aux_word + 2,
                                                                             0xB8}, {guest::obj_aux_word + 3, 0x58}},
     3044},
};

// Takes any address, not only slot fields: rows also set kProbe, the scroll bytes and
// level_data_bank through it. The writes follow list order, so it has to run after the defaults
// that a case may replace.
void set_slot_bytes(GuestMachine& m, const Bytes& bytes) {
    for (const auto& [address, value] : bytes) m.poke(address, value);
}

// Each row enters the interpreter at the command itself, with the state that reading the command
// byte would have left, so one command is measured without the frame logic around it.
TEST(GuestObjectScripts, EveryCommandAsATableCase) {
    for (const CommandCase& t : kCommands) {
        SCOPED_TRACE(t.name);
        // The call-out routine and the child record go into every case, which keeps the rows free
        // of patch lists. The uint16_t braces give the conditional a 16-bit type; a plain 8 or 4
        // chosen at run time would be an int, which a braced initializer does not narrow.
        std::vector<Patch> patches{kCallOutRoutine, kChildDefinition, {t.script_b ? uint16_t{8} : uint16_t{4}, kP, t.script}};
        run_both(patches, [&](GuestMachine& m) {
            // The operands are read through the switchable bank, so the script's bank has to be
            // mapped before the call. This also sets the rom_bank_shadow value that the command
            // must give back.
            m.map_bank(t.script_b ? 8 : 4);
            // The random rows rest on this seed. The byte 06h is below the chance 07h, so the
            // branch is taken, but not below 06h or 00h. As a table index it is masked: 06h and
            // 03h give 2, the third entry (5300h), while 06h and 01h give 0, the first (5100h). FE
            // then returns behind its whole table: 5000h + 2 + 4 x 2 = 500Ah.
            m.poke(guest::rng_state, {0x01, 0x02, 0x03});
            set_slot_bytes(m, t.before);
            m.poke(guest::script_command, t.script[0]);
            // The pointer names the command byte, not its first operand. That is why E0 and FF,
            // which do not advance it, are expected to leave kP.
            poke16(m, guest::script_pointer, kP);
            // Register side of the entry: A holds the command, HL its address and BC the slot
            // number with B zero.
            m.ctx()->a = t.script[0];
            m.set_hl(kP);
            m.set_bc(kSlot);
            // A failed call leaves only this lambda, so the loop still goes on to the other rows.
            ASSERT_TRUE(m.call(t.script_b ? kCommandB : kCommandA));
            EXPECT_EQ(m.peek16(guest::script_pointer), t.pointer);
            EXPECT_EQ(m.peek(guest::script_command), t.command);
            // B must come back as zero too, not just the slot in C, because the whole pair is
            // compared.
            EXPECT_EQ(m.bc(), kSlot);
            // E8 is the telling row: its routine sees bank 1 in the shadow (stored at C803h), and
            // the script's bank has to be back before the next script byte is read.
            EXPECT_EQ(m.peek(guest::rom_bank_shadow), t.script_b ? 8 : 4) << "the script's bank again";
            for (const auto& [address, value] : t.after)
                EXPECT_EQ(m.peek(address), value) << "at " << std::hex << address;
            EXPECT_EQ(m.cycles(), t.cycles);
        });
    }
}

// The failure path of FC: when no slot is free, the parent's script must carry on exactly where it
// would have after a child was made, and the object table must not change.
TEST(GuestObjectScripts, ChildCommandWithAFullTableGoesOnAfterTheDescriptor) {
    run_both({kChildDefinition, {4, kP, {0xFC, 0x03, 0x61, 0x03, 0x51, 0xCB, 0x34, 0xFF}}}, [&](GuestMachine& m) {
        m.map_bank(4);
        // Any state other than 0 makes a slot busy, so 2 serves for the others while the parent
        // has the running state 1. Slots 1 to 12 are enough: shots start at slot 13, and a child
        // does not go there.
        for (int s = 1; s <= 12; ++s) m.poke(static_cast<uint16_t>(guest::obj_state + s), s == kSlot ? 1 : 2);
        // A value that can be recognised afterwards: the command must leave the level's data bank
        // as it found it on this path as well.
        m.poke(guest::level_data_bank, 0x07);
        m.poke(guest::script_command, 0xFC);
        poke16(m, guest::script_pointer, kP);
        m.ctx()->a = 0xFC;
        m.set_hl(kP);
        m.set_bc(kSlot);
        // Taken after the slots are filled and just before the call, so the set-up does not count
        // as a change. The lambda is called on the spot, which lets the copy be const.
        const std::vector<uint8_t> table_before = [&] {
            std::vector<uint8_t> t;
            // The end address is left out. script_pointer has to lie outside this range, since the
            // command does move it.
            for (uint16_t a = guest::obj_map_x; a < guest::ref_slot_a; ++a) t.push_back(m.peek(a));
            return t;
        }();
        ASSERT_TRUE(m.call(kCommandA));
        // Seven bytes on: the command, two script addresses and the record's address. The FC row
        // that does make a child ends at the same place.
        EXPECT_EQ(m.peek16(guest::script_pointer), 0x5007);
        EXPECT_EQ(m.peek(guest::level_data_bank), 0x07);
        // ASSERT stops at the first byte that differs, which keeps one misplaced write from
        // filling the log. The index works because the copy was pushed in address order from
        // obj_map_x.
        for (uint16_t a = guest::obj_map_x; a < guest::ref_slot_a; ++a) ASSERT_EQ(m.peek(a),
                                                                                  table_before[a - guest::obj_map_x]) << std::hex << a;
    });
}

// The per-slot script step: both scripts of one slot advanced by one frame.
struct StepCase {
    const char* name;
    // The skip rules depend on the slot. The suspend bit stops slot 3 but not slot 13. With
    // scripts held, slot 3 is skipped even when video_request_flags has 10h set, while slot 0 runs
    // with that bit and is skipped without it.
    int slot;
    // 0 reads script A from bank 04h and script B from bank 08h; the case with 2 reads them from
    // 0Ch and 09h.
    uint8_t level_data_set;
    // A record in script A is a wait and two signed velocity codes: 02 10 90 gives wait 2, x 10h x
    // 32 = 0200h and y -112 x 32 = F200h. A record in script B is a wait and a metasprite address.
    // EC carries a wait alone, and so takes two bytes instead of three.
    std::vector<uint8_t> script_a, script_b;  // at kP in bank 04h/0Ch and at 6000 in bank 08h/09h
    // Written over the common start state. A wait is counted down first and its script is read
    // only when it reaches 0: a wait of 1 reads in this step, while a wait of 3 becomes 2 and
    // leaves the pointer at 5000h.
    std::vector<std::pair<uint16_t, uint8_t>> before;
    // Skipped cases list the old waits and pointers here, since an unchanged slot is the result
    // they have to show.
    std::vector<std::pair<uint16_t, uint8_t>> after;
    // Tells how far the step came: 06h means it returned before mapping any script bank, 01h that
    // E0 or FF in script A ended it before script B was counted, and 08h or 09h that script B's
    // bank was mapped last.
    uint8_t bank;  // mapped on return
    // Covers the whole step, with every command run on the way. The skipped cases are cheap (72
    // for a suspended slot, 120 for a held one), so a skip test moved behind other work shows up
    // here even when the slot state is right.
    uint64_t cycles;
};

// Unlike byte_of and word_of, which are tied to kSlot, these three take the slot, because the step
// cases use slots 0, 3 and 13 and also look at slot 4 as a neighbour.
uint16_t at(uint16_t base, int slot) { return static_cast<uint16_t>(base + slot); }
// With slot 0 this is the base address itself, so lo and hi can also name a single word such as
// script_pointer.
uint16_t lo(uint16_t base, int slot) { return word_at(base, slot); }
uint16_t hi(uint16_t base, int slot) { return static_cast<uint16_t>(word_at(base, slot) + 1); }

// Every case starts slot 3 (or the case's slot) active with both waits 1, script A at 5000 and script B at 6000,
// bank 6 mapped.
const StepCase kSteps[] = {
    {"a wait of 3 becomes 2; script B still runs", 3, 0, {0xFF}, {0x05, 0x00, 0x62},
     {{at(guest::obj_script_a_wait, 3), 3}},
     {{at(guest::obj_script_a_wait, 3), 2}, {at(guest::obj_script_b_wait, 3), 5}, {lo(guest::obj_aux_word, 3), 0x00},
      {hi(guest::obj_aux_word, 3), 0x62},
      {lo(guest::obj_script_b, 3), 0x03}, {hi(guest::obj_script_b, 3), 0x60}, {lo(guest::obj_script_a, 3),
                                                                               0x00}, {hi(guest::obj_script_a, 3),
                                                                                       0x50}},
     0x08, 988},
    {"a frame record with count 0 sets the velocities and stops script A", 3, 0, {0x00, 0x08, 0xF8}, {0xEC, 0x00},
     {}, {{at(guest::obj_script_a_wait, 3), 0}, {lo(guest::obj_speed_x, 3), 0x00}, {hi(guest::obj_speed_x, 3), 0x01},
          {lo(guest::obj_speed_y, 3), 0x00},
          {hi(guest::obj_speed_y, 3), 0xFF}, {lo(guest::obj_script_a, 3), 0x03}, {at(guest::obj_script_b_wait, 3),
                                                                                  0}, {lo(guest::obj_script_b, 3),
                                                                                       0x02}},
     0x08, 1628},
    {"velocity codes are code x 32", 3, 0, {0x02, 0x10, 0x90}, {0xEC, 0xFF}, {},
     {{at(guest::obj_script_a_wait, 3), 2}, {lo(guest::obj_speed_x, 3), 0x00}, {hi(guest::obj_speed_x, 3), 0x02},
      {lo(guest::obj_speed_y, 3), 0x00},
      {hi(guest::obj_speed_y, 3), 0xF2}, {at(guest::obj_script_b_wait, 3), 0xFF}, {lo(guest::script_pointer, 0),
                                                                                   0x02}, {hi(guest::script_pointer,
                                                                                              0), 0x60}},
     0x08, 1628},
    {"a metasprite high byte FFh keeps the metasprite", 3, 0, {0xEC, 0x03}, {0x04, 0x34, 0xFF},
     {{lo(guest::obj_aux_word, 3), 0xB8}, {hi(guest::obj_aux_word, 3), 0x58}},
     {{at(guest::obj_script_b_wait, 3), 4}, {lo(guest::obj_aux_word, 3), 0xB8}, {hi(guest::obj_aux_word, 3), 0x58},
      {lo(guest::obj_script_b, 3), 0x03},
      {at(guest::obj_script_a_wait, 3), 3}, {at(guest::obj_script_a_wait, 4), 0}, {lo(guest::obj_script_a, 3), 0x02}},
     0x08, 1228},
    {"commands in a row, then a record, in one frame", 3, 0,
     {0xF4, 0x00, 0xC9, 0x11, 0xF5, 0x00, 0xC9, 0xE2, 0x01, 0x03, 0x08, 0x00}, {0xEC, 0x02}, {},
     {{kProbe, 0x12}, {at(guest::obj_script_a_wait, 3), 3}, {hi(guest::obj_speed_x, 3), 0x01},
      {lo(guest::obj_script_a, 3), 0x0C}}, 0x08, 3552},
    {"E0 in script A ends the step with bank 1; script B is not counted", 3, 0, {0xE0}, {0x05, 0x00, 0x62},
     {{at(guest::obj_script_b_wait, 3), 2}},
     {{at(guest::obj_state, 3), 0}, {at(guest::obj_script_b_wait, 3), 2}, {lo(guest::obj_script_a, 3), 0x00},
      {guest::script_command, 0xFF}}, 0x01, 884},
    {"FF after a record: the commands before it run again, the pointer stays", 3, 0, {0xF5, 0x00, 0xC9, 0xFF},
     {0xEC, 0x00}, {{kProbe, 0x41}}, {{kProbe, 0x42}, {lo(guest::obj_script_a, 3), 0x00},
                                      {at(guest::obj_script_a_wait, 3), 1}, {at(guest::obj_script_b_wait, 3), 1}},
     0x01, 1992},
    {"E5 in script A starts the new script B in the same frame", 3, 0, {0xE5, 0x10, 0x60, 0x10, 0x50},
     {0xFF}, {},
     {{lo(guest::obj_script_b, 3), 0x13}, {at(guest::obj_script_b_wait, 3), 7}, {lo(guest::obj_aux_word, 3), 0x34},
      {lo(guest::obj_script_a, 3), 0x13},
      {at(guest::obj_script_a_wait, 3), 9}},
     0x08, 2312},
    {"an E6 after a loop left busy takes the second level", 3, 0, {0xE6, 0x02, 0x01, 0x00, 0x00, 0xE7}, {0xEC, 0x00},
     {{at(guest::obj_script_a_count1, 3), 3}},
     {{at(guest::obj_script_a_count1, 3), 3}, {at(guest::obj_script_a_count2, 3), 2},
      {lo(guest::obj_script_a_loop2, 3), 0x02}, {hi(guest::obj_script_a_loop2, 3), 0x50},
      {lo(guest::obj_script_a, 3), 0x05}},
     0x08, 2176},
    {"level_data_set 2: banks 0Ch and 09h", 3, 2, {0x06, 0x01, 0x00}, {0x05, 0x00, 0x63}, {},
     {{at(guest::obj_script_a_wait, 3), 6}, {lo(guest::obj_speed_x, 3), 0x20}, {at(guest::obj_script_b_wait, 3), 5},
      {hi(guest::obj_aux_word, 3), 0x63}}, 0x09, 1732},
    {"a suspended slot 3 runs no script", 3, 0, {0x06, 0x01, 0x00}, {0x05, 0x00, 0x63},
     {{at(guest::obj_flags_c, 3), 0x02}},
     {{at(guest::obj_script_a_wait, 3), 1}, {at(guest::obj_script_b_wait, 3), 1},
      {lo(guest::obj_script_a, 3), 0x00}}, 0x06, 72},
    {"a suspended slot 13, the first shot slot, still runs its scripts", 13, 0, {0x06, 0x01, 0x00},
     {0x05, 0x00, 0x63}, {{at(guest::obj_flags_c, 13), 0x02}}, {{at(guest::obj_script_a_wait, 13), 6},
                                                                 {at(guest::obj_script_b_wait, 13), 5}}, 0x08, 1688},
    {"scripts held: slot 3 skipped", 3, 0, {0x06, 0x01, 0x00}, {0x05, 0x00, 0x63},
     {{guest::state_flags_d, 0x04}, {guest::video_request_flags, 0x10}}, {{at(guest::obj_script_a_wait, 3), 1},
                                                                          {at(guest::obj_script_b_wait, 3),
                                                                           1}}, 0x06, 120},
    {"scripts held: slot 0 runs during that pause", 0, 0, {0x06, 0x01, 0x00}, {0x05, 0x00, 0x63},
     {{guest::state_flags_d, 0x04}, {guest::video_request_flags, 0x10}}, {{at(guest::obj_script_a_wait, 0), 6},
                                                                          {at(guest::obj_script_b_wait, 0),
                                                                           5}}, 0x08, 1692},
    {"scripts held: slot 0 skipped without it", 0, 0, {0x06, 0x01, 0x00}, {0x05, 0x00, 0x63},
     {{guest::state_flags_d, 0x04}}, {{at(guest::obj_script_a_wait, 0), 1},
                                      {at(guest::obj_script_b_wait, 0), 1}}, 0x06, 144},
    {"the slot sweep pauses a slot its record does not exempt", 3, 0, {0x06, 0x01, 0x00}, {0x05, 0x00, 0x63},
     {{guest::slot_sweep_flags, 0x08}, {lo(guest::obj_def_ptr, 3), 0xCB},
      {hi(guest::obj_def_ptr, 3), 0x34}}, {{at(guest::obj_script_a_wait, 3), 1}}, 0x06, 348},
};

// Calls the step once per case and compares the slot afterwards. Script A is handled before script
// B, so what A does (free the slot, halt, or replace B's script) decides whether and from where B
// runs in the same frame.
TEST(GuestScriptStep, BothScriptsOneFrame) {
    for (const StepCase& t : kSteps) {
        SCOPED_TRACE(t.name);
        // This repeats the choice the step makes from level_data_set. If the two disagreed, the
        // step would read its scripts from banks that were not patched.
        const uint16_t bank_a = t.level_data_set ? 0x0C : 0x04, bank_b = t.level_data_set ? 0x09 : 0x08;
        // The child record is needed by the slot sweep case, whose obj_def_ptr is 34CBh.
        std::vector<Patch> patches{kChildDefinition, {bank_a, kP, t.script_a}, {bank_b, 0x6000, t.script_b}};
        // The new streams of the E5 case.
        patches.push_back({bank_a, 0x5010, {0x09, 0x00, 0x00}});
        // E5 sets both waits to 1, so script B counts down to 0 and reads this record in the same
        // step: wait 7, metasprite 6234h, pointer 6013h. The FFh at 6000h is not reached. The
        // extra streams are harmless in the other cases because the longest script at 5000h ends
        // at 500Bh, before 5010h.
        patches.push_back({bank_b, 0x6010, {0x07, 0x34, 0x62}});
        run_both(patches, [&](GuestMachine& m) {
            // Bank 6 is none of the banks the step maps in these cases, so finding it on return
            // shows that the slot was skipped.
            m.map_bank(6);
            m.poke(guest::level_data_set, t.level_data_set);
            const int s = t.slot;
            m.poke(at(guest::obj_state, s), 1);
            // A wait of 1 is the shortest that runs: it reaches 0 in this step, so both scripts
            // are read unless the case says otherwise.
            m.poke(at(guest::obj_script_a_wait, s), 1);
            m.poke(at(guest::obj_script_b_wait, s), 1);
            poke16(m, word_at(guest::obj_script_a, s), kP);
            poke16(m, word_at(guest::obj_script_b, s), 0x6000);
            // Has to come after the defaults above; otherwise a case that starts with a wait of 3
            // would be set back to 1.
            set_slot_bytes(m, t.before);
            // The step takes the slot in C with B zero, as the command entries do.
            m.set_bc(s);
            ASSERT_TRUE(m.call(kScriptStep));
            for (const auto& [address, value] : t.after)
                EXPECT_EQ(m.peek(address), value) << "at " << std::hex << address;
            // Checked for the skipped cases as well, where the bank must be the one mapped before
            // the call.
            EXPECT_EQ(m.peek(guest::rom_bank_shadow), t.bank);
            EXPECT_EQ(m.cycles(), t.cycles);
        });
    }
}

}  // namespace
}  // namespace guest_test
