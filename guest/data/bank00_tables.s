; Bank 0: small tables the home bank's routines read: the palette fade tables, the velocities of script codes
; 70-8F, the shake of a marked object, the bit masks of object ids and a run of zeros.
	.area _BANK00_TABLES (ABS)

	.org 0x20b1
; fade_table_obp0 and fade_table_bgp: what a table-mode fade ORs into the shifted palettes, by direction (0 or
; 4) + step (0-2). Direction 0 shifts right: a fade in from white (00h) ends at the start-up palettes
; (BGP E4h: 40h, 90h, E4h; OBP0 D0h: 00h, 40h, D0h). Direction 4 shifts left: a fade in from black (FFh) ends
; at the same palettes (BGP FEh, F9h, E4h; OBP0 FDh, F4h, D0h). Entries 3 and 7 are not read.
fade_table_obp0_data::
	.db	0x00, 0x40, 0xc0, 0x00, 0x01, 0x00, 0x00, 0x00
fade_table_bgp_data::
	.db	0x40, 0x80, 0xc0, 0x00, 0x02, 0x01, 0x00, 0x00

	.org 0x2977
; script_speed_table: the velocity of script codes 70 + i, in 1/256 pixel per frame: i + 1 sixteenths of a
; pixel for i = 0-15, minus (i - 15) sixteenths for i = 16-31. Slow drifts that c / 8 cannot give.
script_speed_table::
	.dw	0x0010, 0x0020, 0x0030, 0x0040, 0x0050, 0x0060, 0x0070, 0x0080
	.dw	0x0090, 0x00a0, 0x00b0, 0x00c0, 0x00d0, 0x00e0, 0x00f0, 0x0100
	.dw	0xfff0, 0xffe0, 0xffd0, 0xffc0, 0xffb0, 0xffa0, 0xff90, 0xff80
	.dw	0xff70, 0xff60, 0xff50, 0xff40, 0xff30, 0xff20, 0xff10, 0xff00

	.org 0x2fa3
; shake_offset_x and shake_offset_y: the steps of a marked object's shake, indexed by mark_timer after its
; decrement (the first step is entry 29). Added to the position frame by frame, they swing it with a falling
; amplitude (3 pixels across, 1 down) and sum to 0, so the object ends where it started.
shake_offset_x::
	.db	0, 0, 0, 0, -1, 2, -2, 2, -2, 2, -2, 2, -2, 3, -4, 4, -4, 4, -4, 4, -4, 4, -4, 4, -5, 6, -6, 6, -6, 3
shake_offset_y::
	.db	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 2, -2, 2, -2, 2, -2, 2, -2, 2, -2, 2, -2, 2, -2, 1

	.org 0x3408
; bit_mask_table: entry n = 1 << n, the bit of an object id (id AND 7) in its byte of object_id_set.
bit_mask_table::
	.db	0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80

	.org 0x3e04
; 3E04-3E20: a run of 00h bytes ending in FFh (no routine reads it).
	.db	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
	.db	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
	.db	0xff
