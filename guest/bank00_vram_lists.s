; Bank 0: the VRAM update list at CB00 and its flushes. While the LCD is on the game queues background-map
; writes in WRAM and the VBlank frame work applies them: block lists (6-byte block_update_records) through
; func_1ee3, a single block_fill_request through func_1e2e. func_1964 draws the whole view at once with the
; LCD off. A record whose first byte is 00h ends a list; nothing clears a list after a flush.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"

	.area _BANK00_VRAM_LISTS (ABS)

	.org 0x1964
; func_1964: in HL = address in map_buffer of the view's top-left cell. Queues block records for 10 rows of
; 10 cells (11 when map_width is not 10) at redraw_pos (0,0) onward, ends the list, writes it to VRAM at once
; and leaves SCX = SCY = 0 (the shadows unchanged), redraw_pos = (0,0) and frame_flags = 00h.
; Out: HL advanced by 10 map rows, A = 00h; BC and DE preserved. The LCD must be off.
queue_whole_view::
func_1964::
	push	bc
	push	de
	xor	a
	ld	(redraw_pos),a
	ld	(redraw_pos+1),a
	ld	de,#vram_update_list
	ld	b,#10
view_row:
	ld	a,(map_width)
	cp	#10
	ld	c,#10
	jr	z,view_cell
	ld	c,#11
view_cell:
	ld	a,(hl+)
	call	queue_cell		; appends the cell's record at DE, DE += 6
	ld	a,(redraw_pos)
	add	a,#16
	ld	(redraw_pos),a
	dec	c
	jr	nz,view_cell
	ld	a,(map_width)		; on to the same column one map row down
	sub	a,#10
	jr	z,view_next_row
	dec	a			; 11 cells were read
view_next_row:
	push	de
	ld	e,a
	ld	d,#0
	add	hl,de
	pop	de
	xor	a
	ld	(redraw_pos),a
	ld	a,(redraw_pos+1)
	add	a,#16
	ld	(redraw_pos+1),a
	dec	b
	jr	nz,view_row
	xor	a
	ld	(de),a			; the terminator
	ld	(redraw_pos),a
	ld	(redraw_pos+1),a
	ldh	(SCX),a
	ldh	(SCY),a
	ldh	a,(frame_flags)
	or	#0x60
	ldh	(frame_flags),a
	push	hl
	call	apply_block_list		; the whole list to VRAM now (it changes HL, which the caller gets back)
	pop	hl
	xor	a
	ldh	(frame_flags),a
	pop	de
	pop	bc
	ret

	.org 0x1e2e
; func_1e2e: applies a pending block_fill_request (block_fill_flags bit 7, cleared here): the tile at D02B
; written to A, A+1 (low byte only), A+21h and A+20h, A being the address at D029 (low) / D02A (high).
; LD (HL-),A for the third write keeps the routine at 1E2E-1E47. Out: A, F, DE, HL changed.
apply_block_fill::
func_1e2e::
	ld	hl,#block_fill_flags
	bit	BLOCK_FILL_PENDING_BIT,(hl)
	ret	z
	res	BLOCK_FILL_PENDING_BIT,(hl)
	ld	hl,#block_fill_request
	ld	e,(hl)
	inc	hl
	ld	d,(hl)
	inc	hl
	ld	a,(hl)
	ld	(de),a
	inc	e
	ld	(de),a
	ld	hl,#0x0020
	add	hl,de
	ld	(hl-),a
	ld	(hl),a
	ret

	.org 0x1ee3
; func_1ee3: applies the block list at CB00 when frame_flags bits 6 and 5 are both set; does not change
; frame_flags. Each record takes 180 cycles (DE reloaded with 001Fh per record). Out: A, F, BC, DE, HL changed.
apply_block_list::
func_1ee3::
	ldh	a,(frame_flags)
	bit	FRAME_READY_BIT,a
	ret	z
	bit	FRAME_BLOCK_LIST_BIT,a
	ret	z
	ld	bc,#vram_update_list
block_record:
	ld	a,(bc)			; address high; 0 ends the list
	inc	bc
	and	a
	ret	z
	ld	h,a
	ld	a,(bc)
	ld	l,a
	inc	bc
	ld	a,(bc)			; top left, top right
	ld	(hl+),a
	inc	bc
	ld	a,(bc)
	ld	(hl),a
	inc	bc
	ld	de,#0x001f		; one tile row down, back to the left column
	add	hl,de
	ld	a,(bc)			; bottom left, bottom right
	ld	(hl+),a
	inc	bc
	ld	a,(bc)
	ld	(hl),a
	inc	bc
	jr	block_record
