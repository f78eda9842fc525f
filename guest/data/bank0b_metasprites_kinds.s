; Bank 0Bh: the pictures of the nest and the banner, which use what the other records do not: a piece behind
; the background, a three-piece shape with both flips and pieces on the palette the object does not choose.
	.include "data.inc"

	.area _BANK0B_METASPRITES_KINDS (ABS)

	T_GHOST = 0x58
	T_SPARK = 0x7c

	.org 0xb6000
; The nest: a 16 x 16 picture upside down, on the second palette.
ms_nest::
	piece	0xf8, 0xf8, T_GHOST+2, SPR_FLIP_Y|SPR_PAL1
	last_piece 0xf8, 0x00, T_GHOST, SPR_FLIP_Y|SPR_PAL1
; The banner: a spark on the left, the same mirrored on the right one line lower, and a third piece in the
; middle behind the background.
ms_banner::
	piece	0xf0, 0xf4, T_SPARK, 0
	piece	0xf1, 0x04, T_SPARK, SPR_FLIP_X
	last_piece 0x00, 0xfc, T_SPARK, SPR_BEHIND|SPR_FLIP_X|SPR_FLIP_Y|SPR_PAL1
