; Bank 0: map cell lookups (2E20-2E9B) and the redraw request for one map cell (3076-30B1). map_buffer holds a
; cell code per 16 x 16-pixel cell, row-major, map_width cells a row; cell_attr_table an attribute per code.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"

	.area _BANK00_MAP_CELLS (ABS)

	.org 0x2e20
; func_2e20: BC = slot: A = the attribute of the map cell under it (0 while obj_flags_b bit 0, captured, is
; set). The probe point is 8 pixels left of the slot, a negative x taken one room width on and a column past
; the map's width taken back once; vertically 16 pixels up for slots 13-15, else 8 up, or none while
; cell_probe_low is set. The row is not limited. BC unchanged; DE, HL changed.
cell_attr_under_slot::
func_2e20::
	ld	hl,#obj_flags_b
	add	hl,bc
	bit	0,(hl)
	jr	z,probe_cell
	xor	a
	ret
probe_cell:
	ld	hl,#obj_map_x+1
	add	hl,bc
	add	hl,bc
	add	hl,bc
	ld	a,(hl+)
	ld	h,(hl)
	ld	l,a
	ld	de,#0xfff8		; x - 8
	add	hl,de
	bit	7,h
	jr	z,probe_column
	ld	a,(map_width_px)
	ld	e,a
	ld	a,(map_width_px+1)
	ld	d,a
	add	hl,de
probe_column:
	call	cell_index
	ld	e,a
	ld	a,(map_width)
	ld	d,a
	ld	a,e
	cp	d
	jr	c,probe_column_done
	sub	d
probe_column_done:
	push	af			; the column
	ld	hl,#obj_map_y+1
	add	hl,bc
	add	hl,bc
	add	hl,bc
	ld	a,(hl+)
	ld	h,(hl)
	ld	l,a
	ld	de,#0xfff0		; slots 13-15: y - 16
	ld	a,c
	cp	#13
	jr	nc,probe_row
	ld	de,#0xfff8		; y - 8, or y itself with cell_probe_low
	ld	a,(cell_probe_low)
	and	a
	jr	z,probe_row
	ld	de,#0
probe_row:
	add	hl,de
	call	cell_index
	ld	e,a
	pop	af
	ld	d,a
	push	bc
	call	map_cell_at
	call	cell_attribute
	pop	bc
	ret

	.org 0x2e7f
; func_2e7f: D = column, E = row (from 0): HL = the cell's address in map_buffer, E = its code, D = 0, BC = row x
; map_width, A = map_width. No bound is tested.
map_cell_at::
func_2e7f::
	ld	a,(map_width)
	ld	b,a
	call	multiply_b_by_e		; BC = B x E
	ld	hl,#map_buffer
	add	hl,bc
	ld	e,d
	ld	d,#0
	add	hl,de
	ld	e,(hl)
	ret

; func_2e90: DE = cell code (D = 0): A = its attribute, HL = CA00h + code.
cell_attribute::
func_2e90::
	ld	hl,#cell_attr_table
	add	hl,de
	ld	a,(hl)
	ret

; func_2e96: HL = a pixel coordinate: HL = HL x 16, A = H, the coordinate's cell index (bits 4-11).
cell_index::
func_2e96::
	add	hl,hl
	add	hl,hl
	add	hl,hl
	add	hl,hl
	ld	a,h
	ret

	.org 0x3076
; func_3076: D = map column, E = map row (from 0), C = tile: asks the VBlank handler to paint the cell with the
; tile: the cell's top-left background-map address 9800h + 40h x r + 2 x c, where c and r are the cell's
; offsets from the view's origin cell plus the scroll shadows' high nibbles, modulo 16 (no range test).
; block_fill_request written before block_fill_flags bit 7. Out: HL = FF96; C unchanged; A, B, DE changed.
request_cell_redraw::
func_3076::
	ld	hl,#view_origin		; c = (D + 1 - column + scroll_x / 16) mod 16, doubled
	ld	a,d
	inc	a
	sub	(hl)
	ld	d,a
	ld	a,(scroll_x)
	swap	a
	add	a,d
	and	#0x0f
	add	a,a
	ld	d,a
	ld	a,(view_origin+1)	; r = (E + 1 - row + scroll_y / 16) mod 16
	ld	b,a
	ld	a,e
	inc	a
	sub	b
	ld	e,a
	ld	a,(scroll_y)
	swap	a
	add	a,e
	and	#0x0f
	rrca				; 40h x r: low byte bits 7-6, high byte bits 1-0
	rrca
	ld	b,a
	and	#0xc0
	or	d
	ld	(block_fill_request),a
	ld	a,b
	and	#0x03
	or	#0x98
	ld	(block_fill_request+1),a
	ld	a,c
	ld	(block_fill_request+2),a
	ld	hl,#block_fill_flags	; 30AC
	set	BLOCK_FILL_PENDING_BIT,(hl)
	ret
