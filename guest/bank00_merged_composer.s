; Bank 0, merged block: the sprite composer (18FF-193A). Every sprite of play is appended to shadow_oam here,
; one entry per metasprite piece, from oam_fill_offset on. The callers (the per-slot motion step and a bank-5
; effect) reach it by a jump as their last step, so its return ends theirs.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"
	.include "bank_switch.inc"

	.area _BANK00_MERGED_COMPOSER (ABS)

	.org 0x18ff
; func_18ff: compose_metasprite. In: A = attribute mask, HL = metasprite_record in sprite_data_bank,
; B = X reference, C = Y reference (sprite-table coordinates), oam_fill_offset = first free entry.
; A record is a run of 4-byte pieces (Y offset, X offset, tile, attributes) with no count: the piece whose
; attribute byte, after the exclusive-or with the mask, has bit 0 set is the last; a first byte 80h is an
; empty record. Offsets add without carry (F8h is -8); the offset is 8 bits wide and nothing is limited, so
; entries past the 40th land in C0A0-C0FF (never copied to OAM) and the 65th wraps to C000.
; Out: scratch_a = the mask; oam_fill_offset advanced by 4 a piece; the caller's bank mapped again;
; A = that bank, F as at entry (both from the saved AF); B, C unchanged; after a non-empty record D = C0h,
; E = the new oam_fill_offset, HL = the byte after the last piece (DE, HL as at entry for an empty one).
func_18ff::
	ld	(scratch_a),a
	ld	a,(rom_bank_shadow)
	push	af
	MAP_BANK SPRITE_DATA_BANK
	ld	a,(hl)
	cp	#0x80
	jr	z,compose_done
	ld	a,(oam_fill_offset)
	ld	e,a
	ld	d,#>shadow_oam		; E steps as an 8-bit register: the writes stay in page C0
compose_piece:
	ld	a,(hl+)
	add	a,c
	ld	(de),a			; Y
	inc	e
	ld	a,(hl+)
	add	a,b
	ld	(de),a			; X
	inc	e
	ld	a,(hl+)
	ld	(de),a			; tile
	inc	e
	ld	a,(scratch_a)
	xor	(hl)
	inc	hl
	ld	(de),a			; attributes
	inc	e
	bit	0,a			; BIT rather than AND 01h: the same size and time, A kept; POP AF hides the flags
	jr	z,compose_piece
	ld	a,e
	ld	(oam_fill_offset),a
compose_done:
	pop	af
	RESTORE_BANK
	ret
