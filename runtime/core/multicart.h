// How an MBC1 multicart is told from a plain MBC1 image. The runtime maps the banks by this rule and the
// translator, whose direct transfers must go where the runtime maps, reads the image by the same one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The logo bitmap every cartridge header holds at 0104-0133; an MBC1 multicart repeats it for its second game.
inline constexpr uint8_t kGbHeaderLogo[48] = {
    0xCE, 0xED, 0x66, 0x66, 0xCC, 0x0D, 0x00, 0x0B, 0x03, 0x73, 0x00, 0x83, 0x00, 0x0C, 0x00, 0x0D,
    0x00, 0x08, 0x11, 0x1F, 0x88, 0x89, 0x00, 0x0E, 0xDC, 0xCC, 0x6E, 0xE6, 0xDD, 0xDD, 0xD9, 0x99,
    0xBB, 0xBB, 0x67, 0x63, 0x6E, 0x0E, 0xEC, 0xCC, 0xDD, 0xDC, 0x99, 0x9F, 0xBB, 0xB9, 0x33, 0x3E,
};

// An MBC1 image whose bank 10h starts with a second header (its logo): the controller wires four bank bits.
inline bool gb_is_mbc1_multicart(const uint8_t* image, size_t size) {
    constexpr size_t kSecondLogo = 0x40104;
    if (size < kSecondLogo + sizeof kGbHeaderLogo) return false;
    const uint8_t type = image[0x147];
    return type >= 0x01 && type <= 0x03 && std::memcmp(image + kSecondLogo, kGbHeaderLogo, sizeof kGbHeaderLogo) == 0;
}
