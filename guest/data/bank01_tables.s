; Bank 1: the tables of the actor's movement and of the slot routines that scripts call. The code around them
; is bank 1's; each table fills the range that code leaves it.
	.include "data.inc"
	.area _BANK01_TABLES (ABS)

	.org 0x14820
; stroke_speed_table: the actor's vertical speed (whole, fraction; negative is up) on each of the 32 frames
; of a stroke: a push upward that fades into sinking, -1.50 to +0.98 pixels per frame.
stroke_speed_table::
	.db	0xfe, 0x80, 0xfe, 0x94, 0xfe, 0xa9, 0xfe, 0xbd
	.db	0xfe, 0xd2, 0xfe, 0xe6, 0xfe, 0xfb, 0xff, 0x0f
	.db	0xff, 0x24, 0xff, 0x38, 0xff, 0x4d, 0xff, 0x61
	.db	0xff, 0x76, 0xff, 0x8a, 0xff, 0x9f, 0xff, 0xb3
	.db	0xff, 0xc8, 0xff, 0xdc, 0xff, 0xf1, 0x00, 0x05
	.db	0x00, 0x1a, 0x00, 0x2e, 0x00, 0x43, 0x00, 0x57
	.db	0x00, 0x6c, 0x00, 0x80, 0x00, 0x94, 0x00, 0xa9
	.db	0x00, 0xbd, 0x00, 0xd2, 0x00, 0xe6, 0x00, 0xfb
; rise_speed_table: the vertical speed on each frame of a jump with the button held, -3.00 to -0.50 pixels
; per frame (about 37 pixels in all); records 11h-14h are the slow end after an early release.
rise_speed_table::
	.db	0xfd, 0x00, 0xfd, 0x20, 0xfd, 0x40, 0xfd, 0x60
	.db	0xfd, 0x80, 0xfd, 0xa0, 0xfd, 0xc0, 0xfd, 0xe0
	.db	0xfe, 0x00, 0xfe, 0x20, 0xfe, 0x40, 0xfe, 0x60
	.db	0xfe, 0x80, 0xfe, 0xa0, 0xfe, 0xc0, 0xfe, 0xe0
	.db	0xff, 0x00, 0xff, 0x20, 0xff, 0x40, 0xff, 0x60
	.db	0xff, 0x80

	.org 0x1488c
; walk_script_table (488C-4896): the whole pixels per frame of the scripted walks (the knock-back after
; damage), each run ended by 0. Damage starts the index at the first run.
walk_script_table::
	.db	3, 2, 2, 1, 1, 1, 0
	.db	2, 1, 1, 0

	.org 0x14944
; aim_code_table: the aim code of band x 8 + octant (octant 0 from straight up, clockwise; band 0 nearest
; the axis, 2 nearest the diagonal). Aim codes are the 16 compass points, 0 up, 4 right, 8 down, 12 left.
aim_code_table::
	.db	0, 4, 4, 8, 8, 12, 12, 0	; band 0
	.db	1, 3, 5, 7, 9, 11, 13, 15	; band 1
	.db	2, 2, 6, 6, 10, 10, 14, 14	; band 2

	.org 0x1499c
; direction_code_table: the direction from a slot towards slot 0 (0 up, 1 up-right, 2 right ... 7 up-left)
; by a key: 8 slot 0 is to the right, 4 slot 0 is higher, 2 the horizontal distance is larger, 1 diagonal.
direction_code_table::
	.db	4, 5, 6, 5, 0, 7, 6, 7, 4, 3, 2, 3, 0, 1, 2, 1

	.org 0x149cc
; direction_reduce_table (49CC-49D4): a direction code reduced to the way to go along the ground: 0 left,
; 4 right; straight up or down (80h) is decided by which side of the slot the actor is on.
direction_reduce_table::
	.db	0x80, 4, 4, 4, 0x80, 0, 0, 0, 0x80

	.org 0x14b92
; score_value_table (4B92-4BA5): the points a script's score call-out adds, by its argument 0-9 (the status
; bar shows the score with a fixed 0 after it, so 1 is shown as 10).
score_value_table::
	.dw	1, 2, 3, 5, 10, 20, 30, 50, 100, 200
