; Bank 6: the routines the scenes share: the row-stream and column-stream writers (4B85, 4BF6), which deliver
; tiles through vram_update_list while the LCD is on, the counted frame wait (5086) and the object frame step
; (5098).
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"
	.include "scenes.inc"

	.area _BANK06_SCENE_STEP (ABS)

	.org 0x64b85
; func_06_4b85 (row_stream_write): ten tiles of the stream at row_stream_ptr (read in the mapped bank) to ten
; cells from row_stream_dest on, as tile_update_records at CB00-CB1D, without an end mark of its own (the
; flush runs on into whatever list follows). Every second call moves on by 12 to the next map row (A0xxh
; becomes 9C00h); the eighth call of a block clears the block flag. Out: video_request_flags bit 2 set; A, B,
; D, E, H, L and F changed, C only when the row step is taken.
row_stream_write::
func_06_4b85::
	ld	hl,#row_half_toggle
	ld	a,#0x01
	sub	(hl)
	ld	(hl),a
	ld	a,(row_stream_dest)
	ld	d,a
	ld	a,(row_stream_dest+1)
	ld	e,a			; DE = destination
	ld	hl,#vram_update_list
	ld	b,#10
row_stream_record:
	ld	a,d
	ld	(hl+),a
	ld	a,e
	ld	(hl+),a
	inc	de
	push	hl
	ld	a,(row_stream_ptr)
	ld	h,a
	ld	a,(row_stream_ptr+1)
	ld	l,a
	ld	a,(hl+)
	push	af
	ld	a,h
	ld	(row_stream_ptr),a
	ld	a,l
	ld	(row_stream_ptr+1),a
	pop	af
	pop	hl
	ld	(hl+),a
	dec	b
	jr	nz,row_stream_record
	ld	a,d
	ld	(row_stream_dest),a
	ld	a,e
	ld	(row_stream_dest+1),a
	ld	hl,#row_call_count
	inc	(hl)
	ld	a,(hl)
	cp	#8
	jr	nz,row_stream_posted
	ld	(hl),#0
	xor	a
	ld	(scene_rise_step),a	; the block is done
row_stream_posted:
	ld	hl,#video_request_flags
	set	VIDEO_TILE_LIST_BIT,(hl)
	ld	a,(row_half_toggle)
	and	a
	ret	nz
	ld	h,d			; the row step
	ld	l,e
	ld	bc,#12
	add	hl,bc
	ld	a,h
	cp	#0xa0
	jr	nz,row_stream_store
	ld	hl,#0x9c00		; wraps inside the window map
row_stream_store:
	ld	a,h
	ld	(row_stream_dest),a
	ld	a,l
	ld	(row_stream_dest+1),a
	ret

	.org 0x64bf6
; func_06_4bf6 (column_stream_write): fourteen tiles of the stream at column_stream_ptr down the background-map
; column whose top cell is at scratch_a/scratch_b (high first; 97FFh stands for 981Fh), records at CB00-CB29
; and the end mark at CB2A; then the column address moves one column left. Out: video_request_flags bit 2 set;
; every register changed.
column_stream_write::
func_06_4bf6::
	ld	bc,#vram_update_list
	ld	a,(scratch_a)
	ld	h,a
	ld	a,(scratch_b)
	ld	l,a
	ld	a,(column_stream_ptr)
	ld	d,a
	ld	a,(column_stream_ptr+1)
	ld	e,a
column_stream_record:
	ld	a,h
	cp	#0x97
	jr	nz,column_stream_cell
	ld	a,l
	cp	#0xff
	jr	nz,column_stream_cell
	ld	hl,#0x981f		; left of column 0 is column 31
	ld	a,h
	ld	(scratch_a),a
	ld	a,l
	ld	(scratch_b),a
column_stream_cell:
	ld	a,h
	ld	(bc),a
	inc	bc
	ld	a,l
	ld	(bc),a
	inc	bc
	ld	a,(de)
	ld	(bc),a
	inc	bc
	inc	de
	push	de
	ld	de,#0x0020
	add	hl,de			; the next map row
	pop	de
	ld	a,c
	cp	#0x2a
	jr	nz,column_stream_record
	ld	a,b
	cp	#0xcb
	jr	nz,column_stream_record
	xor	a
	ld	(bc),a			; end mark at CB2A
	ld	hl,#video_request_flags
	set	VIDEO_TILE_LIST_BIT,(hl)
	ld	a,(scratch_a)
	ld	h,a
	ld	a,(scratch_b)
	ld	l,a
	dec	hl
	ld	a,h
	ld	(scratch_a),a
	ld	a,l
	ld	(scratch_b),a
	ld	a,d
	ld	(column_stream_ptr),a
	ld	a,e
	ld	(column_stream_ptr+1),a
	ret

	.org 0x65086
; func_06_5086 (counted_frame_wait): DE frames (0 = 65536), each a frame handshake and the object frame step.
; Out: DE = 0, A = 0 and Z, HL = FF8Ch; BC preserved.
counted_frame_wait::
func_06_5086::
	ld	hl,#frame_flags
counted_wait_frame:
	set	6,(hl)
counted_wait_poll:
	bit	6,(hl)
	jr	nz,counted_wait_poll
	call	scene_frame_step
	dec	de
	ld	a,d
	or	e
	jr	nz,counted_wait_frame
	ret

; func_06_5098 (scene_frame_step): one frame's object work without a wait: the object update from an empty
; sprite table, then the unfilled sprite entries hidden. Every register, the flags, scratch_a and scratch_b
; preserved (XOR A clears the fill offset: AF is restored anyway).
scene_frame_step::
func_06_5098::
	push	af
	push	bc
	push	de
	push	hl
	ld	a,(scratch_a)
	push	af
	ld	a,(scratch_b)
	push	af
	xor	a
	ld	(oam_fill_offset),a
	call	update_objects
	call	hide_unused_sprites
	pop	af
	ld	(scratch_b),a
	pop	af
	ld	(scratch_a),a
	pop	hl
	pop	de
	pop	bc
	pop	af
	ret
