; Bank 0, merged block: the spawn scan (3329-3407). The spawn window step hands it one spawn index entry when
; the moving view brings a placed object into the window; the scan turns the entry's object_placement_record
; (column, row, signed x and y offsets, a 7-byte object_descriptor) into a live object in slots 1-12.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"

	.area _BANK00_MERGED_SPAWN (ABS)

	.org 0x3329
; func_3329: spawn_placed_object. In: HL = a spawn_index_entry (its key byte, which is not read) in the
; level-data bank, mapped. The record at entry bytes 1-2 is refused when its column lies outside
; col - 3 (0 below 3) .. col + 11 (no column test in a wrapping room) or its row outside row - 3 .. row + 9
; (col, row = view_origin; 8-bit sums, unsigned), or when a live slot 1-12 came from it already; then the
; object is created in the first free slot 1-12, released again when it is an item (obj_flags_a bit 6) whose
; id is set in object_id_set, else moved by the record's offsets and marked as coming from the record
; (obj_spawn_ref). Out: BC = the new slot when the creation ran, else unchanged; A, DE, HL, F changed.
func_3329::
	inc	hl			; past the key
	ld	a,(hl+)
	ld	(scratch_a),a
	ld	e,a
	ld	a,(hl)
	ld	(scratch_b),a
	ld	h,a
	ld	l,e			; HL = the placement record
	ld	a,(hl+)
	ld	d,a			; column
	ld	e,(hl)			; row
	ldh	a,(video_request_flags)
	bit	VIDEO_ROOM_WRAPS_BIT,a
	jr	nz,spawn_row_test
	ld	a,(view_origin)
	ld	h,a
	add	a,#11
	cp	d
	ret	c			; beyond col + 11
	ld	a,h
	sub	#3
	jr	nc,spawn_low_column
	xor	a			; no lower limit below 3
spawn_low_column:
	ld	h,a
	ld	a,d
	cp	h
	ret	c
spawn_row_test:
	ld	a,(view_origin+1)
	ld	h,a
	add	a,#9
	cp	e
	ret	c			; beyond row + 9
	ld	a,h
	sub	#3
	jr	nc,spawn_low_row
	xor	a			; no lower limit below 3
spawn_low_row:
	ld	h,a
	ld	a,e
	cp	h
	ret	c
; A live slot 1-12 whose obj_spawn_ref names the record (a child copies its parent's) blocks it.
	push	de
	push	bc
	ld	b,#12
	ld	hl,#obj_state+1
	ld	de,#obj_spawn_ref+2
spawn_duplicate:
	ld	a,(hl+)
	and	a
	jr	z,spawn_duplicate_next
	ld	a,(scratch_a)
	ld	c,a
	ld	a,(de)
	cp	c
	jr	nz,spawn_duplicate_next
	inc	de
	ld	a,(scratch_b)
	ld	c,a
	ld	a,(de)
	dec	de
	cp	c
	jr	z,spawn_live
spawn_duplicate_next:
	inc	de
	inc	de
	dec	b
	jr	nz,spawn_duplicate
	pop	bc
	pop	de
	ld	a,(scratch_a)
	add	a,#4
	ld	l,a
	ld	a,(scratch_b)
	adc	a,#0
	ld	h,a			; the descriptor, record byte 4
	call	create_object
	ret	c			; slots 1-12 all taken
; Taken items: bit (id AND 7) of byte object_id_set + (id >> 3).
	ld	hl,#obj_flags_a
	add	hl,bc
	bit	6,(hl)
	jr	z,spawn_offsets
	ld	hl,#obj_id
	add	hl,bc
	ld	a,(hl)
	cp	#0xff
	jr	z,spawn_offsets
	ld	e,a
	and	#7
	ld	hl,#bit_mask_table
	add	a,l
	ld	l,a
	ld	d,(hl)			; the id's bit
	ld	a,e
	srl	a
	srl	a
	srl	a
	ld	hl,#object_id_set
	add	a,l
	ld	l,a
	ld	a,(hl)
	and	d
	jp	nz,release_slot		; taken before: the slot goes again at once
; The record's offsets, signed, on the 16-bit pixel coordinates; then the record's address in obj_spawn_ref.
spawn_offsets:
	ld	a,(scratch_a)
	add	a,#2
	ld	l,a
	ld	a,(scratch_b)
	adc	a,#0
	ld	h,a
	ld	a,(hl+)
	ld	d,a			; x offset
	ld	e,(hl)			; y offset
	ld	hl,#obj_map_x+1
	add	hl,bc
	add	hl,bc
	add	hl,bc
	call	add_signed_offset
	ld	d,e
	ld	hl,#obj_map_y+1
	add	hl,bc
	add	hl,bc
	add	hl,bc
	call	add_signed_offset
	ld	hl,#obj_spawn_ref
	add	hl,bc
	add	hl,bc
	ld	a,(scratch_a)
	ld	(hl+),a
	ld	a,(scratch_b)
	ld	(hl),a
	ret
spawn_live:
	pop	bc
	pop	de
	ret
