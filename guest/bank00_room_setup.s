; Bank 0: the room set-up (19F9-1BC4): builds room room_index of level level_index from its room_record
; (room_table[level] + 8 x room, both products in 8 bits): the map decompressed into map_buffer, the map size
; and view limits, the room's mode bits and tune request. Level 4 keeps a mark per room in room_flags, shows
; the marked rooms 1-4 in room 0's map, and takes each room's tile graphics and cell set from the level that
; room_cell_set_table names; the other levels keep what the bank-6 level start loaded. Callers set the fade
; direction (func_19c9) before, and the view and the LCD after.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"
	.include "streams.inc"

	.area _BANK00_ROOM_SETUP (ABS)

	.org 0x19f9
; func_19f9: loads the current room with the LCD off (func_1e74 waits for it; interrupts must be enabled).
; room_flag_bits (record byte 6): exactly one of bit 0 (fade_control bit 4: the view stays), bit 4
; (status_bar_flags bit 6), bit 2 (video_request_flags bit 7: the map wraps), in that order; bit 3 asks for
; tune 8. pending_tune_id is FFh otherwise, and oam_prev_fill FFh (all sprites hidden next).
; Out: the LCD off; the caller's bank mapped (every far decompression restores it); BC, HL preserved; A, DE, F
; changed. Every decompression leaves B = 0, which the table look-ups after the map's rely on.
room_setup::
func_19f9::
	push	bc
	push	hl
	ld	a,#0xff
	ld	(pending_tune_id),a
	ld	(oam_prev_fill),a
	call	lcd_off		; LCD off
	ld	a,(level_index)
	add	a,a
	ld	c,a
	ld	b,#0
	ld	hl,#room_table
	add	hl,bc
	ld	a,(hl+)
	ld	h,(hl)
	ld	l,a			; the level's records
	ld	a,(room_index)
	add	a,a
	add	a,a
	add	a,a
	ld	c,a
	add	hl,bc			; the room_record
	ld	a,(hl+)
	ld	c,a			; bank of the map
	ld	a,(hl+)
	ld	d,a
	ld	a,(hl+)
	ld	e,a			; the map, high byte first
	push	hl
	ld	h,d
	ld	l,e
	ld	de,#map_buffer
	call	far_decompress		; far decompression
	pop	hl
	ld	a,(hl+)
	ld	(map_width),a
	sub	a,#10
	ld	(view_col_max),a
	ld	a,(hl+)
	ld	(map_height),a
	inc	hl			; the fade flag is func_19c9's
	ld	a,(hl+)
	ld	e,a			; E = room_flag_bits
	push	hl
	ld	hl,#video_request_flags	; the handlers share these bytes: one instruction per bit
	res	VIDEO_ROOM_WRAPS_BIT,(hl)
	ld	hl,#status_bar_flags
	res	STATUS_GAUGE_BIT,(hl)
	res	6,(hl)
	ld	a,e
	and	#0x15
	jr	z,setup_tune
	bit	0,e
	jr	z,setup_mode_bar
	ld	hl,#fade_control
	set	FADE_NO_SCROLL_BIT,(hl)			; the view stays
	jr	setup_tune
setup_mode_bar:
	bit	4,e
	jr	z,setup_mode_wrap
	ld	hl,#status_bar_flags
	set	6,(hl)
	jr	setup_tune
setup_mode_wrap:
	ld	hl,#video_request_flags
	set	VIDEO_ROOM_WRAPS_BIT,(hl)			; the map wraps around
setup_tune:
	pop	hl
	bit	3,e
	jr	z,setup_limit
	ld	a,#8
	ld	(pending_tune_id),a
setup_limit:
	ld	a,(hl)
	ld	(view_col_limit),a
	ld	a,(level_index)
	cp	#4
	jp	nz,setup_done
; Level 4.
	ld	a,(room_index)
	and	a
	jr	nz,setup_mark
; Room 0: the view stays, and each marked room 1-4 shows as a 2 x 2 block of cells 15h-18h (top left, below
; it, right of it, below right) at fixed places of its 60-cell rows; with all four marked, room 5's mark goes.
	ld	hl,#fade_control
	set	FADE_NO_SCROLL_BIT,(hl)
	ld	d,#0			; D = the marked rooms
	ld	a,(room_flags+1)
	and	a
	jr	z,setup_block_2
	ld	a,#0x15
	ld	(0xc16f),a
	ld	a,#0x16
	ld	(0xc1ab),a
	ld	a,#0x17
	ld	(0xc170),a
	ld	a,#0x18
	ld	(0xc1ac),a
	inc	d
setup_block_2:
	ld	a,(room_flags+2)
	and	a
	jr	z,setup_block_3
	ld	a,#0x15
	ld	(0xc25f),a
	ld	a,#0x16
	ld	(0xc29b),a
	ld	a,#0x17
	ld	(0xc260),a
	ld	a,#0x18
	ld	(0xc29c),a
	inc	d
setup_block_3:
	ld	a,(room_flags+3)
	and	a
	jr	z,setup_block_4
	ld	a,#0x15
	ld	(0xc175),a
	ld	a,#0x16
	ld	(0xc1b1),a
	ld	a,#0x17
	ld	(0xc176),a
	ld	a,#0x18
	ld	(0xc1b2),a
	inc	d
setup_block_4:
	ld	a,(room_flags+4)
	and	a
	jr	z,setup_blocks_counted
	ld	a,#0x15
	ld	(0xc265),a
	ld	a,#0x16
	ld	(0xc2a1),a
	ld	a,#0x17
	ld	(0xc266),a
	ld	a,#0x18
	ld	(0xc2a2),a
	inc	d
setup_blocks_counted:
	ld	a,d
	cp	#4
	jr	nz,setup_room_0
	xor	a
	ld	(level4_areas_pending),a
setup_room_0:
	xor	a
; The room's mark: set for the room (A); rooms 0, 6, 8, 7 and 9 keep none.
setup_mark:
	ld	c,a
	ld	hl,#room_flags
	add	hl,bc			; B = 0
	ld	(hl),#1
	xor	a
	ld	(room_flags),a
	ld	(room_flags+6),a
	ld	(room_flags+8),a
	ld	(room_flags+7),a
	ld	(room_flags+9),a
	ld	hl,#room_cell_set_table
	add	hl,bc
	ld	a,(hl)			; S, the level whose graphics and cell set the room uses
	ld	(scratch_b),a
	cp	#4
	jr	z,setup_level_tiles
; The common tile graphics, unless the room takes level 4's own.
	push	af
	push	hl
	push	de
	ld	a,(level_data_set)
	and	a
	jr	nz,setup_common_alt
	ld	c,#sprites_bank
	ld	hl,#sprites_addr
	ld	de,#0x8000
	call	far_decompress
	ld	c,#status_bank
	ld	hl,#status_addr
	ld	de,#0x9670
	call	far_decompress
	jr	setup_common_done
setup_common_alt:
	ld	c,#sprites_b_bank
	ld	hl,#sprites_b_addr
	ld	de,#0x8000
	call	far_decompress
	ld	c,#status_b_bank
	ld	hl,#status_b_addr
	ld	de,#0x9670
	call	far_decompress
setup_common_done:
	pop	de
	pop	hl
	pop	af
; The level tiles: level_tile_table (or its alternative) + 5 x S.
setup_level_tiles:
	ld	c,a
	add	a,a
	add	a,a
	add	a,c
	ld	c,a
	ld	a,(level_data_set)
	and	a
	ld	hl,#level_tile_table
	jr	z,setup_level_tile_record
	ld	hl,#level_tile_table_alt
setup_level_tile_record:
	add	hl,bc
	ld	a,(hl+)
	ld	(scratch_a),a		; bank
	ld	a,(hl+)
	ld	d,a
	ld	a,(hl+)
	ld	e,a			; source, high byte first
	push	de
	ld	a,(hl+)
	ld	e,a
	ld	a,(hl)
	ld	d,a			; destination, low byte first
	pop	hl
	ld	a,(scratch_a)
	ld	c,a
	call	far_decompress
; The cell set: cell_set_table + 3 x S into cell_tile_table and cell_attr_table.
	ld	a,(scratch_b)
	ld	c,a
	add	a,a
	add	a,c
	ld	c,a
	ld	hl,#cell_set_table
	add	hl,bc
	ld	a,(hl+)
	ld	c,a			; bank
	ld	a,(hl+)
	ld	d,a
	ld	a,(hl)
	ld	l,a
	ld	h,d			; source, high byte first
	ld	de,#cell_tile_table
	call	far_decompress
; After the restart that follows a lost actor (video_request_flags bit 5), the room's own tune.
	ldh	a,(video_request_flags)
	bit	5,a
	jr	z,setup_done
	ld	a,(room_index)
	ld	c,a
	ld	hl,#room_tune_table
	add	hl,bc
	ld	a,(hl)
	ld	(pending_tune_id),a
	jr	setup_done
; Open: 1BB2-1BC1, bytes whose content is not known; never executed.
	.org 0x1bc2
setup_done:
	pop	hl
	pop	bc
	ret
