; Bank 0: map probes and cell attributes (0643, 0763-085F, 1248-1291). A point of the view (x with the
; sprite offset of 8) becomes an absolute pixel of the room map, then a map cell of 16 x 16 pixels; the cell's
; code in map_buffer selects its attribute in cell_attr_table, whose meaning the movement code decides. Beside
; them: the low-nibble test, the head test, the feet test and the four moves of the actor's probe point.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"

	.area _BANK00_MAP_PROBES (ABS)

	.org 0x0643
; func_0643: A = A AND 0Fh; Z set and carry clear when that is 0, else Z clear and carry set. BC, DE, HL
; preserved.
low_nibble_test::
func_0643::
	and	#0x0f
	ret	z
	scf
	ret

	.org 0x0763
; func_0763: HL = the absolute map pixel y of probe_test_point y: (view_origin row - 1) x 16 + D05F +
; (scroll_y AND 0Fh). Out: A = scroll_y AND 0Fh; BC, DE preserved. The x 16 through func_1c52 and B reloaded
; with 0 for each added byte keep the routine at 0763-0783 (and its x twin at 0784-07A6).
probe_map_y::
func_0763::
	push	bc
	push	de
	ld	a,(view_origin+1)
	dec	a
	ld	b,a
	ld	e,#16
	call	multiply_b_by_e		; BC = B x E
	ld	h,b
	ld	l,c
	ld	a,(probe_test_point+1)
	ld	c,a
	ld	b,#0
	add	hl,bc
	ld	a,(scroll_y)
	and	#0x0f
	ld	c,a
	ld	b,#0
	add	hl,bc
	pop	de
	pop	bc
	ret

; func_0784: HL = the absolute map pixel x of probe_test_point x: (view_origin column - 1) x 16 + (D05E - 8,
; 8-bit) + (scroll_x AND 0Fh); an x below 8 adds 248 or more. Out: A = scroll_x AND 0Fh; BC, DE preserved.
probe_map_x::
func_0784::
	push	bc
	push	de
	ld	a,(view_origin)
	dec	a
	ld	b,a
	ld	e,#16
	call	multiply_b_by_e		; BC = B x E
	ld	h,b
	ld	l,c
	ld	a,(probe_test_point)
	sub	a,#8
	ld	c,a
	ld	b,#0
	add	hl,bc
	ld	a,(scroll_x)
	and	#0x0f
	ld	c,a
	ld	b,#0
	add	hl,bc
	pop	de
	pop	bc
	ret

; func_07a7: in A = a view pixel y. A = the attribute of the cell two rows above the cell of that y, in the
; column of probe_point x + 8 (a row of FFh gives 0, FEh is used as it is). D05F, D05E rewritten. Out: HL =
; the absolute pixel y, BC = HL >> 4; DE preserved. It joins func_07b5 at the row store.
probe_attr_above::
func_07a7::
	ld	(probe_test_point+1),a
	call	probe_map_y
	call	pixels_to_cells		; BC = HL >> 4
	ld	a,c
	sub	a,#2
	jr	probe_attr_row

; func_07b5: in A = a view pixel y. A = the attribute of the cell of that y in the column of probe_point x + 8.
; D05F, D05E rewritten. Out: HL = the absolute pixel y, BC = HL >> 4; DE preserved.
probe_attr_at::
func_07b5::
	ld	(probe_test_point+1),a
	call	probe_map_y
	call	pixels_to_cells		; BC = HL >> 4
	ld	a,c
probe_attr_row:
	ld	(probe_test_point+1),a
	ld	a,(probe_point)
	add	a,#8
	ld	(probe_test_point),a
	jp	cell_attr_at_row

; func_07cd: A = the attribute of the cell in map row D05F (FFh: none, A = 0 without a map read) and in the
; column of view pixel x D05E; a column of map_width or more wraps once by map_width, in every room.
; BC, DE, HL preserved.
cell_attr_at_row::
func_07cd::
	push	bc
	push	de
	push	hl
	ld	a,(probe_test_point+1)
	cp	#0xff
	jr	nz,attr_row_map
	xor	a
	jr	attr_row_done
attr_row_map:
	ld	e,a
	ld	a,(map_width)
	ld	b,a
	call	multiply_b_by_e		; BC = map_width x row
	ld	hl,#map_buffer
	add	hl,bc
	push	hl
	call	probe_map_x
	call	pixels_to_cells		; C = the map column
	pop	hl
	ld	a,(map_width)
	ld	b,a
	ld	a,c
	cp	b
	jr	c,attr_row_column
	sub	a,b
attr_row_column:
	ld	c,a
	ld	b,#0
	add	hl,bc
	ld	a,(hl)			; the cell code
	ld	c,a
	ld	hl,#cell_attr_table
	add	hl,bc
	ld	a,(hl)
attr_row_done:
	pop	hl
	pop	de
	pop	bc
	ret
; Open: 0806-0818, bytes whose content is not known; never executed.

	.org 0x0819
; func_0819: A = the attribute of the cell in the row of view pixel y D05F and in the absolute map column D05E.
; Only in a room that wraps (video_request_flags bit 7): column 1 becomes map_width and a column of map_width or
; more wraps by map_width; otherwise the column is used as it is. BC, DE, HL preserved.
cell_attr_at_column::
func_0819::
	push	bc
	push	de
	push	hl
	call	probe_map_y
	call	pixels_to_cells		; C = the map row
	ld	e,c
	ld	a,(map_width)
	ld	b,a
	call	multiply_b_by_e		; BC = map_width x row
	ld	hl,#map_buffer
	add	hl,bc
	ld	a,(probe_test_point)
	ld	c,a
	ldh	a,(video_request_flags)
	bit	VIDEO_ROOM_WRAPS_BIT,a
	jr	z,attr_column_cell
	ld	a,(map_width)
	ld	b,a
	ld	a,c
	cp	#1
	jr	nz,attr_column_wrap
	ld	c,b			; column 1 is the map's last column
	jr	attr_column_cell
attr_column_wrap:
	cp	b
	jr	c,attr_column_cell
	sub	a,b
	ld	c,a
attr_column_cell:
	ld	b,#0
	add	hl,bc
	ld	a,(hl)			; the cell code
	ld	c,a
	ld	hl,#cell_attr_table
	add	hl,bc
	ld	a,(hl)
	pop	hl
	pop	de
	pop	bc
	ret
; Open: 0857-085F, bytes whose content is not known; never executed.

	.org 0x1248
; func_1248: the steps' head test. Carry set and A = 0 for every probe_point y: the head probe's cell row holds
; the head's top pixel, so the head is always inside that cell. Out: HL = D05D; BC, DE preserved.
probe_head_inside::
func_1248::
	ld	hl,#probe_point+1
	ld	a,(scroll_y)
	and	#0x0f
	add	a,(hl)
; AND 00h, not 08h (bit 3, the upper half): with bit 3 an actor in the air walked sideways with his head in the
; bottom 1-8 pixels of a solid cell, and a rise from there went on up through a one-row ceiling, whose test looks
; only at the row above the head's. One operand byte: the routine keeps its place, its length and A = 0.
	and	#0x00
	jr	nz,half_clear		; never taken
	scf
	ret

; func_1257: the steps' feet test. Carry set and A = the sum's low four bits when they are not 0 (probe_point y
; below the top of its cell row, so the feet at y - 1 are inside the feet probe's cell); else A = 0 and carry
; clear. Out: HL = D05D; BC, DE preserved.
probe_below_row_top::
func_1257::
	ld	hl,#probe_point+1
	ld	a,(scroll_y)
	and	#0x0f
	add	a,(hl)
; All four bits, not bit 3 alone (the lower half): with bit 3 an actor falling with his feet in the top half of a
; solid cell walked into it sideways and landed on the row below, inside the cell. On a row top the feet probe
; reads the head's row, which the head test already decides.
	and	#0x0f
	jr	z,half_clear
	scf
	ret
half_clear:
	xor	a
	ret

; The probe moves: probe_point x or y plus or minus the step (8-bit). Out: A = the new coordinate, B = the
; step, HL = its address; C, DE preserved.
; func_1268: probe_point x += actor_step_x.
probe_move_right::
func_1268::
	ld	hl,#probe_point
	ld	a,(actor_step_x)
	ld	b,a
	add	a,(hl)
	ld	(hl),a
	ret

; func_1272: probe_point x -= actor_step_x.
probe_move_left::
func_1272::
	ld	hl,#probe_point
	ld	a,(actor_step_x)
	ld	b,a
	ld	a,(hl)
	sub	a,b
	ld	(hl),a
	ret

; func_127d: probe_point y -= actor_step_y.
probe_move_up::
func_127d::
	ld	hl,#probe_point+1
	ld	a,(actor_step_y)
	ld	b,a
	ld	a,(hl)
	sub	a,b
	ld	(hl),a
	ret

; func_1288: probe_point y += actor_step_y.
probe_move_down::
func_1288::
	ld	hl,#probe_point+1
	ld	a,(actor_step_y)
	ld	b,a
	add	a,(hl)
	ld	(hl),a
	ret
