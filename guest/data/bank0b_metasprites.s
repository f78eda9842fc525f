; Bank 0Bh: the metasprites every object is drawn with (the sprite tiles are guest/data/gfx/sprites.png, at
; 8000). Records are named ms_<picture>_<facing>; a 16 x 16 picture is two 8 x 16 pieces, centred on the
; object's reference point; the left-facing record mirrors the tiles and swaps the pieces.
; Macro arguments are written without spaces: the assembler splits a nested macro call's arguments at them.
	.include "data.inc"

	.area _BANK0B_METASPRITES (ABS)

; A 16 x 16 picture whose left half is sprite tile t and right half t + 2.
	.macro	picture_right t, attr
	piece	0xf8, 0xf8, t, attr
	last_piece 0xf8, 0x00, t+2, attr
	.endm
	.macro	picture_left t, attr
	piece	0xf8, 0xf8, t+2, attr|SPR_FLIP_X
	last_piece 0xf8, 0x00, t, attr|SPR_FLIP_X
	.endm
	.macro	pictures name, t, attr
ms_'name'_r::
	picture_right t, attr
ms_'name'_l::
	picture_left t, attr
	.endm

	; Sprite tiles of the pictures (even numbers: the hardware pairs t and t + 1 in an 8 x 16 sprite).
	T_STAND = 0x00
	T_WALK1 = 0x04
	T_WALK2 = 0x08
	T_JUMP = 0x0c
	T_FALL = 0x10
	T_LAND = 0x14
	T_CROUCH = 0x18
	T_HURT = 0x1c
	T_SWIM1 = 0x20
	T_SWIM2 = 0x24
	T_CAPTURE = 0x28
	T_CARRY = 0x2c
	T_SIT = 0x30
	T_SLEEP = 0x34
	T_POWER = 0x38
	T_FLOAT = 0x3c
	T_WALKER1 = 0x40
	T_WALKER2 = 0x44
	T_FLYER1 = 0x48
	T_FLYER2 = 0x4c
	T_HOPPER = 0x50
	T_SPIKER = 0x54
	T_GHOST = 0x58
	T_BLOCK = 0x5c
	T_GEM = 0x60
	T_HEART = 0x64
	T_KEY = 0x68
	T_EXIT = 0x6c
	T_PUFF1 = 0x70
	T_PUFF2 = 0x74
	T_SHOT = 0x78
	T_PARTICLE = 0x7a
	T_SPARK = 0x7c
	T_CURSOR = 0x7e

	.org 0xb4000
; The controlled actor.
	pictures stand, T_STAND, 0
	pictures walk1, T_WALK1, 0
	pictures walk2, T_WALK2, 0
	pictures jump, T_JUMP, 0
	pictures fall, T_FALL, 0
	pictures land, T_LAND, 0
	pictures crouch, T_CROUCH, 0
	pictures hurt, T_HURT, 0
	pictures swim1, T_SWIM1, 0
	pictures swim2, T_SWIM2, 0
	pictures capture, T_CAPTURE, 0
	pictures carry, T_CARRY, 0
	pictures sit, T_SIT, 0
	pictures sleep, T_SLEEP, 0
	pictures power, T_POWER, SPR_PAL1
	pictures float, T_FLOAT, 0
; Creatures.
	pictures walker1, T_WALKER1, 0
	pictures walker2, T_WALKER2, 0
	pictures flyer1, T_FLYER1, SPR_PAL1
	pictures flyer2, T_FLYER2, SPR_PAL1
	pictures hopper, T_HOPPER, 0
	pictures spiker, T_SPIKER, 0
	pictures ghost, T_GHOST, SPR_PAL1
	pictures block, T_BLOCK, 0
; Items.
	pictures gem, T_GEM, 0
	pictures heart, T_HEART, 0
	pictures key, T_KEY, 0
	pictures exit, T_EXIT, 0
; Effects.
	pictures puff1, T_PUFF1, 0
	pictures puff2, T_PUFF2, 0
; A shot: one 8 x 16 piece centred on the point; upside down for the second frame.
ms_shot::
	last_piece 0xf8, 0xfc, T_SHOT, 0
ms_shot_b::
	last_piece 0xf0, 0xfc, T_SHOT, SPR_FLIP_Y
; A spark: four pieces around the point, flipped into a star.
ms_spark::
	piece	0xf0, 0xf8, T_SPARK, 0
	piece	0xf0, 0x00, T_SPARK, SPR_FLIP_X
	piece	0x00, 0xf8, T_SPARK, SPR_FLIP_Y
	last_piece 0x00, 0x00, T_SPARK, SPR_FLIP_X|SPR_FLIP_Y
; A hidden object: the record draws nothing.
ms_hidden::
	empty_sprite
; The cursor of the scene screens.
ms_cursor::
	last_piece 0xf8, 0xfc, T_CURSOR, 0
; The same two text lines lower.
ms_cursor_low::
	last_piece 0x08, 0xfc, T_CURSOR, 0

	.org 0xb58b8
; ms_default: what every object shows from its creation until its script B picks a picture: nothing.
ms_default::
	empty_sprite

	.org 0xb5c19
; ms_particle: one particle of the capture effect (drawn with mask 0 around the actor).
ms_particle::
	last_piece 0xf8, 0xfc, T_PARTICLE, 0
