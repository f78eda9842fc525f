; Bank 0: the spawn window (3199-3328). A room's level data gives it two spawn lists in the level-data bank, one
; sorted by map column and one by map row: 3-byte entries (key, placement record address), the entry at
; offset 0 a lead entry that is never offered. Four 8-bit cursors (byte offsets) bound the entries inside a
; window around the view; each step moves one edge after the view and hands at most one newly reached
; entry to the spawn scan (func_3329), which decides whether an object is created. No list has a length:
; a leading edge stops only at an entry beyond its limit.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"
	.include "bank_switch.inc"

	.area _BANK00_SPAWN (ABS)

	.org 0x3199
; func_3199 (level load, D = 01h) and func_319d (per frame, D = 00h): one spawn window step with the
; level-data bank mapped. Out: the caller's bank mapped again, A = its number, F = the flags at entry; BC, DE,
; HL as the step leaves them.
spawn_step_load::
func_3199::
	ld	d,#0x01
	jr	spawn_step
spawn_step_frame::
func_319d::
	ld	d,#0x00
spawn_step:
	ld	a,(rom_bank_shadow)
	push	af
	ld	a,(level_data_bank)
	ld	(rom_bank_shadow),a
	ld	(ROM_BANK_SELECT),a
	call	spawn_window_step
	pop	af
	RESTORE_BANK
	ret

; func_31b7: one step of the spawn window after the view (view_origin column col, row row), columns first: the
; rows move only in a step that finds the columns complete. D bit 0 selects the limits an edge drops entries
; beyond: set (level load) the admit limits, clear (per frame) 2 columns or 1 row wider. A difference below 0
; counts as 0, a sum wraps at 256.
;              leading edge admits     trailing edge drops (D bit 0 clear / set)
;   right      key <= col + 11         key < col - 5 / col - 3
;   left       key >= col - 3          key > col + 13 / col + 11
;   down       key <= row + 9          key < row - 4 / row - 3
;   up         key >= row - 3          key > row + 10 / row + 9
; In: the level-data bank mapped. Out: D unchanged; A, E, HL, F changed, and B, C after a spawn scan.
spawn_window_step::
func_31b7::
	ld	a,(view_origin)
	ld	b,a			; B = col until a spawn scan
	ld	a,(spawn_view_col)
	cp	b
	jr	c,spawn_right
	jr	nz,spawn_left
; The columns are complete: the rows. Testing them here and placing their edges after the columns' puts the
; leftward trailing edge's last store to spawn_col_right at 326D.
	ld	a,(view_origin+1)
	ld	b,a			; B = row until a spawn scan
	ld	a,(spawn_view_row)
	cp	b
	ret	z
	jp	c,spawn_down
	jp	spawn_up
; Rightward: the lead entry is stepped over without a look, then one entry up to col + 11 is admitted, or the
; view column stored when the next lies beyond.
spawn_right:
	ld	e,#5
	bit	0,d
	jr	z,right_limit
	ld	e,#3
right_limit:
	ld	a,(spawn_col_right)
	and	a
	jr	nz,right_look
	ld	a,#3
	ld	(spawn_col_right),a
	jr	right_trail
right_look:
	call	spawn_col_entry
	ld	a,b
	add	a,#11
	cp	(hl)
	jr	nc,right_admit
	ld	a,b
	ld	(spawn_view_col),a
	jr	right_trail
right_admit:
	push	de
	call	spawn_placed_object		; the spawn scan, HL = the entry
	pop	de
	ld	a,(spawn_col_right)
	add	a,#3
	ld	(spawn_col_right),a
; The left cursor ends on the last entry with key < col - m.
right_trail:
	ld	a,(view_origin)
	sub	e
	jr	nc,right_trail_limit
	xor	a
right_trail_limit:
	ld	c,a
right_trail_step:
	ld	a,(spawn_col_left)
	add	a,#3
	ld	(spawn_col_left),a
	call	spawn_col_entry
	ld	a,(hl)
	cp	c
	jr	c,right_trail_step
	ld	a,(spawn_col_left)
	sub	#3
	ld	(spawn_col_left),a
	ret
; Leftward: one entry down to col - 3 is admitted (none at cursor 0), or the view column stored.
spawn_left:
	ld	e,#13
	bit	0,d
	jr	z,left_limit
	ld	e,#11
left_limit:
	ld	a,(spawn_col_left)
	and	a
	jr	z,left_complete
	call	spawn_col_entry
	ld	a,b
	sub	#3
	jr	nc,left_admit_limit
	xor	a
left_admit_limit:
	cp	(hl)
	jr	z,left_admit
	jr	nc,left_complete
left_admit:
	push	de
	call	spawn_placed_object
	pop	de
	ld	a,(spawn_col_left)
	sub	#3
	ld	(spawn_col_left),a
	jr	left_trail
left_complete:
	ld	a,b
	ld	(spawn_view_col),a
; The right cursor ends just after the last entry with key <= col + m, or at 0.
left_trail:
	ld	a,(view_origin)
	add	a,e
	ld	c,a
left_trail_step:
	ld	a,(spawn_col_right)
	and	a
	ret	z
	sub	#3
	ld	(spawn_col_right),a
	call	spawn_col_entry
	ld	a,c
	cp	(hl)
	jr	c,left_trail_step
	ld	a,(spawn_col_right)
	add	a,#3
	ld	(spawn_col_right),a	; 326D: its operand byte E9h at 326E decodes as JP (HL) (func_326e)
	ret
; Rows, the same on the row list.
spawn_down:
	ld	e,#4
	bit	0,d
	jr	z,down_limit
	ld	e,#3
down_limit:
	ld	a,(spawn_row_bottom)
	and	a
	jr	nz,down_look
	ld	a,#3
	ld	(spawn_row_bottom),a
	jr	down_trail
down_look:
	call	spawn_row_entry
	ld	a,b
	add	a,#9
	cp	(hl)
	jr	nc,down_admit
	ld	a,b
	ld	(spawn_view_row),a
	jr	down_trail
down_admit:
	push	de
	call	spawn_placed_object
	pop	de
	ld	a,(spawn_row_bottom)
	add	a,#3
	ld	(spawn_row_bottom),a
down_trail:
	ld	a,(view_origin+1)
	sub	e
	jr	nc,down_trail_limit
	xor	a
down_trail_limit:
	ld	c,a
down_trail_step:
	ld	a,(spawn_row_top)
	add	a,#3
	ld	(spawn_row_top),a
	call	spawn_row_entry
	ld	a,(hl)
	cp	c
	jr	c,down_trail_step
	ld	a,(spawn_row_top)
	sub	#3
	ld	(spawn_row_top),a
	ret
spawn_up:
	ld	e,#10
	bit	0,d
	jr	z,up_limit
	ld	e,#9
up_limit:
	ld	a,(spawn_row_top)
	and	a
	jr	z,up_complete
	call	spawn_row_entry
	ld	a,b
	sub	#3
	jr	c,up_admit		; row < 3: the limit is 0, every key admitted (a byte shorter than
	cp	(hl)			; the leftward form, so that the step ends at 330E)
	jr	z,up_admit
	jr	nc,up_complete
up_admit:
	push	de
	call	spawn_placed_object
	pop	de
	ld	a,(spawn_row_top)
	sub	#3
	ld	(spawn_row_top),a
	jr	up_trail
up_complete:
	ld	a,b
	ld	(spawn_view_row),a
up_trail:
	ld	a,(view_origin+1)
	add	a,e
	ld	c,a
up_trail_step:
	ld	a,(spawn_row_bottom)
	and	a
	ret	z
	sub	#3
	ld	(spawn_row_bottom),a
	call	spawn_row_entry
	ld	a,c
	cp	(hl)
	jr	c,up_trail_step
	ld	a,(spawn_row_bottom)
	add	a,#3
	ld	(spawn_row_bottom),a
	ret

	.org 0x330f
; func_330f: A = a byte offset: HL = spawn_col_list + A (16-bit), A = the new H; F from the high-byte addition.
; BC, DE unchanged. The list address is read by its absolute addresses, which ends the routine at 331B.
spawn_col_entry::
func_330f::
	ld	l,a
	ld	a,(spawn_col_list)
	add	a,l
	ld	l,a
	ld	a,(spawn_col_list+1)
	adc	a,#0
	ld	h,a
	ret

	.org 0x331c
; func_331c: the same with spawn_row_list.
spawn_row_entry::
func_331c::
	ld	l,a
	ld	a,(spawn_row_list)
	add	a,l
	ld	l,a
	ld	a,(spawn_row_list+1)
	adc	a,#0
	ld	h,a
	ret
