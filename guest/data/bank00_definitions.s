; Bank 0, 34CB-3608 and 3636-375C: the object definition records. They lie in the home bank because they are
; read with whatever bank the reader has mapped. Fields (definition macro): obj_flags_a, hit box half width and
; half height (pixels), contact damage or item kind, hits it takes, flags, score value, follow-up descriptor.
; Item kinds: 0 power timer; 1, 2 level flags; 3 special state; 4 power state; 5 exit; 6 health to full;
; 7 two health steps; 8 exit; 9 counter + 1; 0Ah and above the slot sweep.
	.include "data.inc"
	.globl	d_puff, d_spark_child, d_gem_drop

	.area _BANK00_DEFINITIONS (ABS)

	.org 0x34cb
definitions_start:
; The controlled actor (slot 0): its box; the actor code does the rest.
def_actor::
	definition 0, 6, 7, 0, 0, DF_HITS, 0, 0
; Effects: drawn where they are made, passed over by the hit tests.
def_effect::
	definition DA_EXEMPT, 0, 0, 0, 0, DF_SHOTPROOF, 0, 0
; A shot.
def_shot::
	definition 0, 3, 3, 0, 0, 0, 0, 0
; A captured map block.
def_block::
	definition DA_MAP, 7, 7, 0, 0, DF_SHOTPROOF, 0, 0
; Creatures: they fall, stand on floors, hurt on contact, take hits and leave a puff.
def_walker::
	definition DA_MAP|DA_GRAVITY|DA_FLOOR, 7, 7, 1, 1, DF_HITS|DF_CAPTURE, 1, d_puff
def_flyer::
	definition DA_MAP|DA_PAL1, 6, 6, 1, 2, DF_HITS|DF_CAPTURE, 2, d_puff
; Items: they lie on the floor; touching one applies its kind.
def_gem::
	definition DA_MAP|DA_ITEM|DA_GRAVITY|DA_FLOOR, 6, 6, 9, 0, 0, 1, 0
def_heart::
	definition DA_MAP|DA_ITEM|DA_GRAVITY|DA_FLOOR, 6, 6, 7, 0, 0, 1, 0
def_key::
	definition DA_MAP|DA_ITEM|DA_GRAVITY|DA_FLOOR, 6, 6, 1, 0, 0, 1, 0
def_exit::
	definition DA_MAP|DA_ITEM, 7, 7, 5, 0, 0, 5, 0
; The hopper, the nest and its sparks, the banner.
def_hopper::
	definition DA_MAP, 7, 7, 1, 1, DF_HITS|DF_CAPTURE, 1, d_puff
def_nest::
	definition DA_MAP|DA_PAL1, 7, 7, 0, 3, DF_HITS, 2, d_puff
def_nest_spark::
	definition DA_MAP|DA_EXEMPT, 0, 0, 0, 0, DF_SHOTPROOF, 0, 0
def_banner::
	definition DA_EXEMPT, 0, 0, 0, 0, DF_SHOTPROOF, 0, 0
; Creatures with handlers.
def_guard::
	definition DA_MAP|DA_GRAVITY|DA_FLOOR, 7, 7, 1, 2, DF_HITS|DF_CAPTURE, 2, d_puff
def_leaper::
	definition DA_MAP|DA_GRAVITY|DA_FLOOR, 6, 7, 1, 1, DF_HITS|DF_CAPTURE, 2, d_puff
def_chaser::
	definition DA_MAP|DA_PAL1, 7, 7, 2, 3, DF_HITS, 4, d_puff
def_sinker::
	definition DA_MAP, 8, 4, 0, 0, DF_STURDY|DF_SHOTPROOF, 0, 0
def_splitter::
	definition DA_MAP, 5, 5, 1, 2, DF_HITS|DF_CAPTURE, 3, d_spark_child
def_spark::
	definition DA_MAP, 3, 3, 1, 1, DF_HITS, 1, 0
def_shaker::
	definition DA_MAP|DA_GRAVITY|DA_FLOOR, 7, 7, 0, 4, DF_STURDY|DF_CAPTURE, 5, d_gem_drop
def_turret::
	definition DA_MAP, 7, 7, 1, 3, DF_HITS|DF_STURDY, 5, d_puff
def_vortex::
	definition DA_MAP|DA_EXEMPT, 6, 6, 0, 0, DF_SHOTPROOF, 0, 0
def_lift::
	definition DA_MAP, 8, 6, 0, 0, DF_HITS|DF_SHOTPROOF, 0, 0
def_watcher::
	definition DA_MAP|DA_PAL1, 6, 6, 1, 1, DF_HITS|DF_CAPTURE, 2, d_puff
def_bomb::
	definition DA_MAP|DA_GRAVITY|DA_FLOOR, 4, 4, 2, 1, DF_HITS, 1, d_puff
def_shy::
	definition DA_MAP|DA_GRAVITY|DA_FLOOR, 6, 7, 0, 1, DF_HITS|DF_CAPTURE, 3, d_gem_drop
def_giver::
	definition DA_MAP, 7, 7, 0, 1, DF_HITS|DF_CAPTURE, 3, d_gem_drop
def_portal::
	definition DA_MAP|DA_EXEMPT, 7, 7, 0, 0, DF_SHOTPROOF, 0, 0
def_flower::
	definition DA_MAP, 6, 6, 0, 0, DF_CAPTURE|DF_SHOTPROOF, 1, 0
definitions_end:
	check_size definitions_start, definitions_end, 0x13e

	.org 0x3636
items_start:
; Items of every kind (definition byte 3).
def_power::
	definition DA_MAP|DA_ITEM, 6, 6, 0, 0, 0, 5, 0
def_key2::
	definition DA_MAP|DA_ITEM|DA_GRAVITY|DA_FLOOR, 6, 6, 2, 0, 0, 1, 0
def_special::
	definition DA_MAP|DA_ITEM, 6, 6, 3, 0, 0, 2, 0
def_power_state::
	definition DA_MAP|DA_ITEM, 6, 6, 4, 0, 0, 5, 0
def_heart_full::
	definition DA_MAP|DA_ITEM|DA_GRAVITY|DA_FLOOR, 6, 6, 6, 0, 0, 2, 0
def_door_token::
	definition DA_MAP|DA_ITEM, 7, 7, 8, 0, 0, 5, 0
def_sweep::
	definition DA_MAP|DA_ITEM, 6, 6, 0x0a, 0, 0, 5, 0
def_shield::
	definition DA_EXEMPT, 6, 6, 0, 0, DF_SHOTPROOF, 0, 0
items_end:
	check_size items_start, items_end, 0x127
