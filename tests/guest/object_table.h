// Guest addresses of the object table, the script interpreter's working bytes and the object routines, for the
// tests of the merged block's object side.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "guest_machine.h"

namespace guest_test::objects {

// Per-slot arrays (base + slot for bytes, + 2 x slot for words, + 3 x slot for positions).
inline constexpr uint16_t kMapX = 0xD0A0, kMapY = 0xD0D0, kSpeedX = 0xD100, kSpeedY = 0xD120, kObjX = 0xD140,
                          kObjY = 0xD150, kState = 0xD160, kWaitA = 0xD170, kWaitB = 0xD180, kFlagsA = 0xD190,
                          kFlagsB = 0xD1A0, kFlagsC = 0xD1B0, kMetasprite = 0xD1C0, kDefPtr = 0xD1E0,
                          kSpawnRef = 0xD200, kScriptA = 0xD21A, kRetA = 0xD23A, kLoop1A = 0xD25A, kLoop2A = 0xD27A,
                          kCount1A = 0xD29A, kCount2A = 0xD2AA, kScriptB = 0xD2BA, kRetB = 0xD2DA,
                          kLoop1B = 0xD2FA, kLoop2B = 0xD31A, kCount1B = 0xD33A, kCount2B = 0xD34A,
                          kHandler = 0xD35A, kHandlerParam = 0xD37A, kCountdown = 0xD39A, kId = 0xD3AA;
// Shared bytes.
inline constexpr uint16_t kScriptCommand = 0xD3D8, kScriptPointer = 0xD3D9, kScriptCallBank = 0xD3EF,
                          kLevelDataBank = 0xD3F0, kLevelDataSet = 0xD039, kRomBankShadow = 0xD02C,
                          kRngState = 0xD02F, kScratchA = 0xD06B, kScratchB = 0xD06C, kOamFill = 0xD095,
                          kViewOrigin = 0xD051, kScrollX = 0xD053, kScrollY = 0xD055, kObjectIdSet = 0xD3C4,
                          kDespawnHold = 0xD3CC, kMapWidthPx = 0xD3E3, kLevelEntry = 0xD3F2, kLevelIndex = 0xD03B,
                          kBlinkPhase = 0xD036, kMapWidth = 0xD03F, kSweepFlags = 0xD3BF;
inline constexpr uint16_t kStateFlagsD = 0xFF93, kStateFlagsE = 0xFF94, kVideoRequestFlags = 0xFF91;
// Routines.
inline constexpr uint16_t kComposer = 0x18FF, kRelease = 0x21CE, kStartScripts = 0x21E6, kCreateAny = 0x2338,
                          kCreate = 0x233E, kCreateShot = 0x2344, kCreateCaptured = 0x234A, kLoadDescriptor = 0x23AF,
                          kRestartScriptB = 0x241F, kCommonCommand = 0x2447, kCreateChild = 0x2708,
                          kCopyPosition = 0x2755, kPointerLoad = 0x2784, kCommandA = 0x278D, kCommandB = 0x286F,
                          kScriptStep = 0x29B7, kMotionStep = 0x2B26, kSpawnScan = 0x3329;

inline uint16_t word_at(uint16_t base, int slot) { return static_cast<uint16_t>(base + 2 * slot); }
inline uint16_t record_at(uint16_t base, int slot) { return static_cast<uint16_t>(base + 3 * slot); }

inline void poke16(GuestMachine& m, uint16_t address, uint16_t value) {
    m.poke(address, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
}
// A 24-bit position record: fraction, then the 16-bit pixel coordinate.
inline void poke_position(GuestMachine& m, uint16_t base, int slot, uint8_t fraction, uint16_t pixel) {
    m.poke(record_at(base, slot), {fraction, static_cast<uint8_t>(pixel), static_cast<uint8_t>(pixel >> 8)});
}
inline uint16_t pixel_at(const GuestMachine& m, uint16_t base, int slot) {
    return m.peek16(static_cast<uint16_t>(record_at(base, slot) + 1));
}

}  // namespace guest_test::objects
