; Bank 0: scroll steps and redraw queueing (1046-1061, 110B-11C8, 11DE-1247, 1292-1384). The background plane
; holds the visible part of the room map as 2 x 2-tile blocks, one per 16 x 16-pixel map cell; when the view
; brings a new column or row of cells into sight, its blocks are queued in vram_update_list from CB00 as 6-byte
; block_update_records (address high, low, then the tiles top-left, top-right, bottom-left, bottom-right),
; which the VBlank flush writes. redraw_pos is the background-plane pixel of the next queued cell; both its
; bytes wrap, and so do rows and columns of the plane. The queueing helpers always start at CB00 and end the
; list with a 00h byte; only the two scroll steps set frame_flags bit 5 (a list is ready).
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"

	.area _BANK00_SCROLL (ABS)

	.org 0x1046
; func_1046: HL = C100 + ((view_origin row - 1) AND FFh) x map_width + view_origin column (16-bit): the map
; cell one right of the view's top-left cell. BC, DE preserved.
view_map_address::
func_1046::
	push	bc
	push	de
	ld	a,(view_origin+1)
	dec	a
	ld	e,a
	ld	a,(map_width)
	ld	b,a
	call	multiply_b_by_e		; BC = B x E
	ld	hl,#map_buffer
	add	hl,bc
	ld	a,(view_origin)
	ld	c,a
	ld	b,#0
	add	hl,bc
	pop	de
	pop	bc
	ret

	.org 0x110b
; func_110b: scrolls the view left by the part of the step that the view takes (view_step_x - actor_step_x,
; stored back in view_step_x; 0: nothing). Nothing while fade_control bit 4 or 5 or state_flags_e bit 3 is
; set. Within the current cell it scrolls, unless probe_point x is below 8. At a cell boundary it queues the
; map column that comes into view at the left (redraw_pos x = scroll_x - 16, y = scroll_y AND F0h), sets
; frame_flags bit 5 and steps the view column back; while a list still waits for the flush it returns without
; scrolling. At the left edge of a room that does not wrap the view and the actor take only the pixels up to
; the boundary, and with the view column 0, or the actor at x 8, it leaves through 1:42A1 (bank 1 mapped),
; which returns to this routine's caller; a wrapping room continues from the map's right end.
; Out: A, F, BC, DE, HL changed.
view_scroll_left::
func_110b::
	ldh	a,(fade_control)
	bit	FADE_NO_SCROLL_BIT,a
	ret	nz
	bit	5,a
	ret	nz
	ldh	a,(state_flags_e)
	bit	STATE_E_WALK_BIT,a
	ret	nz
	ld	a,(actor_step_x)
	ld	b,a
	ld	a,(view_step_x)
	sub	a,b
	ret	z
	ld	(view_step_x),a
	ld	b,a			; B = pixels to go
	ld	a,(scroll_x)
	ld	c,a			; C = the pixel being left
scroll_left_pixel:
	ld	a,c
	call	low_nibble_test		; Z on a cell boundary
	jr	z,scroll_left_boundary
	dec	c
	dec	b
	jr	nz,scroll_left_pixel
	ld	a,(probe_point)
	cp	#8
	ret	c
	jr	scroll_left_move
scroll_left_boundary:
	ldh	a,(video_request_flags)
	bit	VIDEO_ROOM_WRAPS_BIT,a
	jr	nz,scroll_left_queue
	ld	a,(view_origin)
	cp	#1
	jr	z,scroll_left_edge
	and	a
	jp	z,actor_step_left_edge
	jr	scroll_left_queue
; The map's left edge: the view scrolls to the boundary, the actor moves the same pixels.
scroll_left_edge:
	ld	a,(probe_point)
	cp	#8
	jp	z,actor_step_left_edge
	ld	a,(view_step_x)
	sub	a,b
	ld	(view_step_x),a
	ld	(actor_step_x),a
	call	probe_move_left		; probe_point x -= actor_step_x
	ld	a,#1
	ld	(view_origin),a
	jr	scroll_left_move
scroll_left_queue:
	ldh	a,(frame_flags)
	bit	FRAME_BLOCK_LIST_BIT,a
	ret	nz
	ld	a,(scroll_x)
	sub	a,#16
	ld	(redraw_pos),a
	ld	a,(scroll_y)
	and	#0xf0
	ld	(redraw_pos+1),a
	ld	a,(view_origin)
	cp	#1
	jr	nz,scroll_left_column
	ldh	a,(video_request_flags)
	bit	VIDEO_ROOM_WRAPS_BIT,a
	jr	z,scroll_left_column
; Column 1 of a wrapping room: the column that comes into view is the map's last.
	ld	a,(map_width)
	inc	a
	ld	(view_origin),a
	call	view_map_address
	dec	hl
	dec	hl
	ld	a,(map_width)
	ld	(view_origin),a
	call	queue_map_column
	ld	hl,#frame_flags
	set	FRAME_BLOCK_LIST_BIT,(hl)			; block list ready
	jr	scroll_left_move
scroll_left_column:
	call	view_map_address
	dec	hl
	dec	hl			; the column left of the view
	call	queue_map_column
	ld	hl,#frame_flags
	set	FRAME_BLOCK_LIST_BIT,(hl)			; block list ready
	ld	hl,#view_origin
	dec	(hl)
scroll_left_move:
	ld	a,(view_step_x)
	ld	b,a
	ld	a,(scroll_x)
	sub	a,b
	ld	(scroll_x),a
	ret
; Open: 11C5-11C8, bytes whose content is not known; never executed.

	.org 0x11de
; func_11de: the automatic view scroll, one pixel right. When scroll_x + 1 is on a cell boundary the column
; that comes into view is queued first: view column 30 goes back to 20, redraw_pos = (the next cell boundary at
; or after the view's right edge, 0), and map row 0's column view_origin column + 10 (the column taken as a
; signed byte) is queued downward; frame_flags bit 5 is set and the view column advanced. This step does not
; wait for an earlier list's flush. Out: A, F, BC, DE, HL changed.
view_scroll_right_pixel::
func_11de::
	ld	a,(scroll_x)
	inc	a
	call	low_nibble_test		; Z on a cell boundary
	jr	z,auto_scroll_column
	ld	hl,#scroll_x
	inc	(hl)
	ret
auto_scroll_column:
	ld	a,(view_origin)
	cp	#30
	jr	nz,auto_scroll_x
	ld	a,#20
	ld	(view_origin),a
auto_scroll_x:
	ld	a,(scroll_x)
	and	#0x0f
	jr	z,auto_scroll_boundary
	ld	b,a
	ld	a,#0x10
	sub	a,b
auto_scroll_boundary:
	ld	b,a
	ld	a,(scroll_x)
	add	a,#0xa0
	add	a,b
	ld	(redraw_pos),a
	xor	a
	ld	(redraw_pos+1),a
; HL = C100 + the view column as a signed byte: a negative column counts back from C100.
	ld	a,(view_origin)
	bit	7,a
	jr	z,auto_scroll_forward
	cpl
	inc	a
	ld	c,a
	ld	b,#0
	ld	hl,#map_buffer
	call	subtract_bc_from_hl		; HL = HL - BC
	jr	auto_scroll_queue
auto_scroll_forward:
	ld	c,a
	ld	b,#0
	ld	hl,#map_buffer
	add	hl,bc
auto_scroll_queue:
	ld	bc,#10
	add	hl,bc
	call	queue_map_column
	ld	hl,#frame_flags
	set	FRAME_BLOCK_LIST_BIT,(hl)			; block list ready
	ld	hl,#view_origin
	inc	(hl)
	ld	hl,#scroll_x
	inc	(hl)
	ret
; Open: 1241-1247, bytes whose content is not known; never executed.

	.org 0x1292
; func_1292: in HL = the map_buffer address of a column's top cell. Queues the 9 cells down the column from
; CB00 (redraw_pos y += 16 per cell, so it wraps past the plane's bottom) and ends the list. Out: HL advanced by
; 9 map rows, DE = the terminator's address, redraw_pos y advanced by 144; BC preserved.
queue_map_column::
func_1292::
	push	bc
	ld	de,#vram_update_list
	ld	b,#9
column_cell:
	ld	a,(hl)
	call	queue_cell
	push	bc
	ld	a,(map_width)
	ld	c,a
	ld	b,#0
	add	hl,bc
	pop	bc
	ld	a,(redraw_pos+1)
	add	a,#16
	ld	(redraw_pos+1),a
	dec	b
	jr	nz,column_cell
	xor	a
	ld	(de),a
	pop	bc
	ret

; func_12b4: in HL = the map_buffer address of a row's first cell under the view, redraw_pos = its plane
; position. Queues the row's 11 cells from CB00 (redraw_pos x += 16 per cell) and ends the list; the o =
; view_origin column + 10 - map_width cells past the map's right edge (none when that borrows) come from the
; start of map row view_origin row + 8 (frame_flags bit 2 clear) or row - 2 (set), counted from 0 and not
; below 0. A column + 10 more than map_width + 11 queues about 255 cells over CB00-D0FA, as the game does.
; Out: A = 0, DE = the terminator's address, HL changed; BC preserved.
queue_map_row::
func_12b4::
	push	bc
	ld	de,#vram_update_list
	ld	a,(map_width)
	ld	b,a
	ld	a,(view_origin)
	add	a,#10
	sub	a,b
	jr	nc,row_overflow
	xor	a
row_overflow:
	ld	c,a			; C = o
	ld	a,#11
	sub	a,c
	ld	b,a			; B = n
row_first_part:
	ld	a,(hl+)
	call	queue_cell
	ld	a,(redraw_pos)
	add	a,#16
	ld	(redraw_pos),a
	dec	b
	jr	nz,row_first_part
	ld	a,c
	and	a
	jr	z,row_end
	ld	a,(view_origin+1)
	ld	b,a
	ldh	a,(frame_flags)
	bit	2,a
	ld	a,b
	jr	nz,row_wrap_row
	add	a,#10
row_wrap_row:
	dec	a
	jr	z,row_wrap_address
	dec	a
row_wrap_address:
	push	de			; the list position
	push	bc			; C = o
	ld	e,a
	ld	a,(map_width)
	ld	b,a
	call	multiply_b_by_e		; BC = map_width x r
	ld	hl,#map_buffer
	add	hl,bc
	pop	bc
	pop	de
	ld	b,c
row_second_part:
	ld	a,(hl+)
	call	queue_cell
	ld	a,(redraw_pos)
	add	a,#16
	ld	(redraw_pos),a
	dec	b
	jr	nz,row_second_part
row_end:
	xor	a
	ld	(de),a
	pop	bc
	ret
; Open: 1312-1319, bytes whose content is not known; never executed.

	.org 0x131a
; func_131a: appends the block_update_record of cell code A at DE: the address of redraw_pos (func_1352), then
; the four tiles at C600 + 4 x A. redraw_pos is kept through scratch_a/scratch_b (and its y in
; redraw_y_copy) around the address. Out: DE += 6, A = the last tile; BC, HL preserved.
queue_cell::
func_131a::
	push	bc
	push	hl
	ld	l,a
	ld	h,#0
	add	hl,hl
	add	hl,hl
	ld	bc,#cell_tile_table
	add	hl,bc
	ld	a,(redraw_pos)
	ld	(scratch_a),a
	ld	a,(redraw_pos+1)
	ld	(scratch_b),a
	ld	(redraw_y_copy),a
	call	redraw_address
	ld	a,(hl+)			; top left
	ld	(de),a
	inc	de
	ld	a,(hl+)			; top right
	ld	(de),a
	inc	de
	ld	a,(hl+)			; bottom left
	ld	(de),a
	inc	de
	ld	a,(hl+)			; bottom right
	ld	(de),a
	inc	de
	ld	a,(scratch_a)
	ld	(redraw_pos),a
	ld	a,(scratch_b)
	ld	(redraw_pos+1),a
	pop	hl
	pop	bc
	ret

; func_1352: writes the BG-map address 9800 + (redraw_pos y >> 3) x 32 + (redraw_pos x >> 3) at DE, high byte
; first (the x part kept in redraw_bg_column); the rows are added 32 at a time. Out: DE += 2, A = the address's
; low byte; BC, HL preserved.
redraw_address::
func_1352::
	push	bc
	push	hl
	ld	hl,#0x9800
	ld	a,(redraw_pos)
	srl	a
	srl	a
	srl	a
	ld	(redraw_bg_column),a
	ld	a,(redraw_pos+1)
	srl	a
	srl	a
	srl	a			; Z: the top row
	jr	z,redraw_address_column
	ld	bc,#32
redraw_address_row:
	add	hl,bc
	dec	a
	jr	nz,redraw_address_row
redraw_address_column:
	ld	a,(redraw_bg_column)
	ld	c,a
	ld	b,#0
	add	hl,bc
	ld	a,h
	ld	(de),a
	inc	de
	ld	a,l
	ld	(de),a
	inc	de
	pop	hl
	pop	bc
	ret
