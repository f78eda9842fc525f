; Bank 5: the object behaviours' own tables (the sound driver's tables are in guest/data/sound). The code
; around them is bank 5's.
	.area _BANK05_TABLES (ABS)

	.org 0x54140
; The shake steps of a held object: {fraction, signed whole pixels}, one picked by the frame counter; they
; cancel out (+1, -1, +0.5, -0.5 pixel).
hold_shake_table::
	.db	0x00, 0x01, 0x00, 0xff, 0x80, 0x00, 0x80, 0xff

	.org 0x549db
; particle_start_table: where the 16 kinds of capture particle start, {pixels ahead of the actor (mirrored
; when it faces left), pixels down (signed)}; each starts at least 0Ah pixels away so that it is drawn.
particle_start_table::
	.db	12, 244, 19, 249, 26, 254, 33, 3
	.db	12, 8, 19, 244, 26, 249, 33, 254
	.db	12, 3, 19, 8, 26, 244, 33, 249
	.db	12, 254, 19, 3, 26, 8, 33, 244
