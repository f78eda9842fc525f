// The dispatch loop and the page dispatchers.
//
// gb_dispatch finds native code for the guest program counter and the mapped ROM bank: execution stubs first, then
// the page dispatcher of pc's page, which runs the translated block listed for (address, bank) or hands the address
// to dova_execute_dispatch_fallback (the interpreter). The dispatchers are not part of dova_runtime: the program
// with the game's translation links the generated library, the interpreter-only program links
// dova_translation_none, whose dispatchers all fall back with reason 1.
//
// Translated entry functions and blocks have the form `void f(GBContext*)`; a direct transition between them is a
// guaranteed tail call (`[[clang::musttail]] return func_xxx(ctx);`), so the native stack never grows.
#pragma once

#include <cstdint>

#include "gb_types.h"

// Runs guest code from pc until a yield (`stopped`, `halted`, `halt_bug`), or one instruction while `single_step`.
void gb_dispatch(GBContext* ctx, uint16_t pc);

// A page dispatcher: runs the translation listed for (address, bank), or falls back.
using GBPageDispatcher = void (*)(GBContext* ctx, uint16_t address, uint16_t bank);

// A translated entry function or block.
using GBTranslatedFunction = void (*)(GBContext* ctx);

// A run of image bytes, by ROM offset.
struct GBTranslatedRange {
    uint32_t rom_offset;
    uint32_t length;
};

// What the linked translation was made from: the cartridge image's size and SHA-256 digest, emitted by the
// translator beside the page dispatchers. Translated code assumes that image's bytes (its blocks are decoded from
// them, and its dispatchers list their instruction starts), so any other image runs wholly interpreted. The empty
// translation has size 0: it was made from no image.
struct GBTranslationSource {
    uint64_t image_size;
    uint8_t image_sha256[32];
    // The image's bytes that the translated code holds as instructions (reached from the seeds; the linear decodes
    // of data are not listed): ascending runs of ROM offsets, within one bank each. A data mod that replaces any
    // of them changes code that the translation keeps as it was.
    const GBTranslatedRange* code;
    size_t code_ranges;
};
// gb_context_load_rom compares it with each image it loads (GBContext::translation_applies); gb_dispatch takes
// the page dispatchers only where it applies.
extern const GBTranslationSource zanthor_translation_source;

// The OAM DMA routine that the game copies to FF80-FF89; gb_dispatch sends its instruction starts to
// zanthor_dispatch_ff while these exact bytes stand there.
inline constexpr uint8_t kDovaOamDmaRoutine[10] = {0x3E, 0xC0, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9};

void zanthor_dispatch_00(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_01(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_02(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_03(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_04(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_05(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_06(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_07(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_08(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_09(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_0a(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_0b(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_0c(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_0d(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_0e(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_0f(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_10(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_11(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_12(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_13(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_14(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_15(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_16(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_17(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_18(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_19(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_1a(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_1b(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_1c(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_1d(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_1e(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_1f(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_20(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_21(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_22(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_23(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_24(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_25(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_26(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_27(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_28(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_29(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_2a(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_2b(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_2c(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_2d(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_2e(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_2f(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_30(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_31(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_32(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_33(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_34(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_35(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_36(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_37(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_38(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_39(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_3a(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_3b(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_3c(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_3d(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_3e(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_3f(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_40(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_41(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_42(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_43(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_44(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_45(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_46(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_47(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_48(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_49(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_4a(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_4b(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_4c(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_4d(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_4e(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_4f(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_50(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_51(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_52(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_53(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_54(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_55(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_56(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_57(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_58(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_59(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_5a(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_5b(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_5c(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_5d(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_5e(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_5f(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_60(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_61(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_62(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_63(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_64(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_65(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_66(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_67(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_68(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_69(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_6a(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_6b(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_6c(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_6d(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_6e(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_6f(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_70(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_71(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_72(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_73(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_74(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_75(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_76(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_77(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_78(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_79(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_7a(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_7b(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_7c(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_7d(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_7e(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_7f(GBContext* ctx, uint16_t address, uint16_t bank);
void zanthor_dispatch_ff(GBContext* ctx, uint16_t address, uint16_t bank);
