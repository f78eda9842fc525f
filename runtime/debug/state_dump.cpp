// Machine-state JSON dump. The text is built in memory and written with one call, so a failure anywhere leaves
// either the whole file or (after removal) none of it.
#include "debug/state_dump.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "core/gb_core.h"
#include "os/files.h"
#include "ppu/ppu.h"

namespace {

void append_number(std::string& out, unsigned long long value) {
    // The largest 64-bit value has 20 digits, so it fits with its terminator.
    char text[24];
    std::snprintf(text, sizeof text, "%llu", value);
    out += text;
}

void append_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

// The text fields are fixed-size buffers that a save-state file can fill arbitrarily: bound them by their field
// width and escape them, so the dump stays valid JSON whatever they hold.
void append_string(std::string& out, const char* text, size_t capacity) {
    out += '"';
    for (size_t i = 0; i < capacity && text[i]; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

void append_member(std::string& out, const char* key) {
    out += "  \"";
    out += key;
    out += "\": ";
}

// The comma is unconditional, so the last member of the object must not be closed with this.
void end_member(std::string& out) { out += ",\n"; }

void append_number_member(std::string& out, const char* key, unsigned long long value) {
    append_member(out, key);
    append_number(out, value);
    end_member(out);
}

// A null pointer still yields count zeros, so the length of the array does not depend on whether
// the memory exists.
void append_byte_array_member(std::string& out, const char* key, const uint8_t* bytes, size_t count) {
    append_member(out, key);
    out += '[';
    for (size_t i = 0; i < count; ++i) {
        if (i) out += ", ";
        append_number(out, bytes ? bytes[i] : 0);
    }
    out += ']';
    end_member(out);
}

// Zero and any unknown value both read as "none".
const char* outcome_name(uint32_t outcome) {
    switch (outcome) {
        case 1: return "committed";
        case 2: return "aborted";
        case 3: return "validation_failed";
        case 4: return "commit_failed";
        default: return "none";
    }
}

// Appends the members in a fixed order, each opened by append_member and closed by end_member. The
// context must not be null, but its ppu and memory pointers may be.
std::string build_state_json(const GBContext* ctx) {
    std::string out;
    // The byte arrays hold at most 17 + 127 + 4096 + 4096 + 256 = 8592 entries of up to five
    // characters ("255, "), about 43,000 in all, which leaves room for the other members before
    // the string has to grow.
    out.reserve(48 * 1024);
    out += "{\n";
    append_number_member(out, "a", ctx->a);
    // The flags are held as separate fields and packed here into the upper four bits: Z and C
    // alone give 0x90, written as 144.
    const unsigned flags = (ctx->f_z ? 0x80u : 0) | (ctx->f_n ? 0x40u : 0) | (ctx->f_h ? 0x20u : 0) |
                           (ctx->f_c ? 0x10u : 0);
    append_number_member(out, "f", flags);
    append_number_member(out, "b", ctx->b);
    append_number_member(out, "c", ctx->c);
    append_number_member(out, "d", ctx->d);
    append_number_member(out, "e", ctx->e);
    append_number_member(out, "h", ctx->h);
    append_number_member(out, "l", ctx->l);
    append_number_member(out, "sp", ctx->sp);
    append_number_member(out, "pc", ctx->pc);
    append_number_member(out, "cycles", ctx->cycles);
    append_number_member(out, "total_cycles", ctx->total_cycles);
    append_number_member(out, "completed_frames", ctx->completed_frames);
    append_number_member(out, "ly", ctx->ppu ? ctx->ppu->ly : 0);
    append_number_member(out, "ppu_mode", ctx->ppu ? ctx->ppu->mode : 0);

    append_member(out, "rtc");
    out += "{\"seconds\": ";
    append_number(out, ctx->rtc.s);
    out += ", \"minutes\": ";
    append_number(out, ctx->rtc.m);
    out += ", \"hours\": ";
    append_number(out, ctx->rtc.h);
    out += ", \"day_low\": ";
    append_number(out, ctx->rtc.dl);
    out += ", \"day_high\": ";
    append_number(out, ctx->rtc.dh);
    out += ", \"cycle_remainder\": ";
    append_number(out, ctx->rtc.last_time);
    out += ", \"active\": ";
    append_bool(out, ctx->rtc.active != 0);
    out += '}';
    end_member(out);

    // FF80 to FF90 inclusive is 17 bytes; the next array starts with the same ones.
    append_byte_array_member(out, "hram_ff80_ff90", ctx->hram, 17);
    append_byte_array_member(out, "hram_ff80_fffe", ctx->hram, 127);
    append_byte_array_member(out, "wram_bank_0_c000_cfff", ctx->wram, 4096);
    // The null test comes before the offset, so missing memory stays null and is written as zeros.
    append_byte_array_member(out, "wram_bank_1_d000_dfff", ctx->wram ? ctx->wram + 0x1000 : nullptr, 4096);
    // Smaller external RAM gives a shorter array, and none gives an empty one: 512 bytes are cut
    // to 256.
    const size_t eram_count = ctx->eram ? static_cast<size_t>(ctx->eram_size < 256 ? ctx->eram_size : 256) : 0;
    append_byte_array_member(out, "eram_a000_a0ff", ctx->eram, eram_count);

    const GBHostConfiguration& host = ctx->config.host_configuration;
    append_member(out, "host_configuration");
    out += "{\"present\": ";
    append_bool(out, host.present != 0);
    out += ", \"applied\": ";
    append_bool(out, host.applied != 0);
    out += ", \"enabled\": ";
    append_bool(out, host.enabled != 0);
    out += ", \"policy_id\": ";
    append_string(out, host.present ? host.policy_id : "", sizeof host.policy_id);
    out += ", \"sha256\": ";
    append_string(out, host.present ? host.sha256 : "", sizeof host.sha256);
    out += '}';
    end_member(out);

    const GBSemanticTransaction& transaction = ctx->semantic_transaction;
    append_member(out, "semantic_transaction");
    out += "{\"sequence\": ";
    append_number(out, transaction.sequence);
    out += ", \"outcome\": \"";
    out += outcome_name(transaction.outcome);
    out += "\", \"dirty_ranges\": [";
    const size_t capacity = sizeof transaction.ranges / sizeof transaction.ranges[0];
    // The stored count may exceed the array, so it is clamped to keep the loop inside it.
    const size_t range_count = transaction.range_count < capacity ? transaction.range_count : capacity;
    for (size_t i = 0; i < range_count; ++i) {
        const GBDirtyRange& range = transaction.ranges[i];
        if (i) out += ", ";
        out += "{\"space\": ";
        append_number(out, range.space);
        out += ", \"bank\": ";
        append_number(out, range.bank);
        out += ", \"address\": ";
        append_number(out, range.address);
        out += ", \"width\": ";
        append_number(out, range.width);
        out += '}';
    }
    out += "]}";
    end_member(out);

    append_member(out, "dispatch_fallbacks");
    // Last member: no end_member here, since JSON allows no trailing comma.
    append_number(out, ctx->dispatch_fallbacks);
    out += "\n}\n";
    return out;
}

}  // namespace

// Returns true only if the write, flush and close all succeed. The result pointer may be null; a
// local then takes the error.
bool gb_context_write_state_json(GBContext* ctx, const char* path, DovaOsResult* result) {
    DovaOsResult ignored;
    if (!result) result = &ignored;
    if (!ctx || !path || !*path) {
        *result = dova_os_errno_result(EINVAL);
        return false;
    }
    // Must come before the text is built, which reads ly and the mode from the ppu.
    dova_sync_lazy_ppu(ctx);
    const std::string text = build_state_json(ctx);
    FILE* file = dova_os_fopen(path, "wb", result);
    // The result keeps what dova_os_fopen left in it.
    if (!file) return false;
    // Cleared so that an older error is not reported for this write; if a failure sets none, EIO
    // is used below.
    errno = 0;
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // The call stands before "&& ok" so that the flush runs even after a short write.
    ok = std::fflush(file) == 0 && ok;
    ok = !std::ferror(file) && ok;
    // Saved now because fclose may change errno.
    int error = ok ? 0 : errno;
    // A close that fails (it writes what a failed flush left) is a failed dump as well: the part is removed too.
    if (std::fclose(file) != 0) {
        // An earlier error is kept, as it is nearer the cause.
        if (ok) error = errno;
        ok = false;
    }
    if (!ok) {
        *result = dova_os_errno_result(error ? error : EIO);
        // Runs after the close, since some platforms refuse to remove an open file.
        dova_os_remove_failed_output(path);
    }
    return ok;
}
