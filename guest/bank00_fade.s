; Bank 0: the palette fade. The VBlank frame work runs func_1f08 every frame; every fifth frame it steps BGP,
; OBP0 and OBP1 once while fade_control bit 7 is set (three palette changes, then the end). func_19c9 picks
; the next fade's direction from the current room's record.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"

	.area _BANK00_FADE (ABS)

	.org 0x19c9
; func_19c9: fade_control = its bit 3, plus bit 2 when byte 5 of the current room_record is not 0. The record is
; room_table[level_index] + 8 x room_index, both products taken in 8 bits. Out: A, F, BC, HL changed.
fade_mode_from_room::
func_19c9::
	ldh	a,(fade_control)
	and	#0x08
	ldh	(fade_control),a
	ld	a,(level_index)
	add	a,a
	ld	c,a
	ld	b,#0
	ld	hl,#room_table
	add	hl,bc
	ld	a,(hl+)			; the level's records, low byte first
	ld	h,(hl)
	ld	l,a
	ld	a,(room_index)
	add	a,a
	add	a,a
	add	a,a
	ld	c,a
	ld	b,#0
	add	hl,bc
	ld	bc,#5
	add	hl,bc
	ld	a,(hl)
	and	a
	ret	z
	ldh	a,(fade_control)
	or	#0x04
	ldh	(fade_control),a
	ret

	.org 0x1f08
; func_1f08: one fade tick. Table mode (fade_control bit 6 clear): each palette shifted by 2 (left when the
; direction bit 2 is set) and ORed with the table entry at direction + step; shift mode: shifted right with C0h
; (direction set: toward black) or left (toward white). The step before the increment selects the entry, so a
; fade uses entries 0-2 (or 4-6). Out: A, F, BC, DE, HL changed.
fade_tick::
func_1f08::
	ld	a,(fade_frame_counter)
	cp	#5
	ret	c
	xor	a
	ld	(fade_frame_counter),a
	ldh	a,(fade_control)
	bit	FADE_RUNNING_BIT,a
	ret	z
	and	#0x04
	ld	e,a			; E = direction
	ldh	a,(fade_control)
	and	#0x03
	ld	c,a			; C = step
	cp	#3
	jr	nz,fade_step
	ldh	a,(fade_control)	; the fourth tick ends the fade; palettes unchanged
	and	#0x7c
	ldh	(fade_control),a
	ret
fade_step:
	ld	a,c
	inc	a
	ld	b,a
	ldh	a,(fade_control)
	and	#0xfc
	or	b
	ldh	(fade_control),a
	bit	6,a
	jr	nz,fade_shift_mode
	ld	a,e
	add	a,c
	ld	c,a
	ld	b,#0			; BC = table index
	ld	a,(bgp_shadow)
	bit	2,e
	jr	z,fade_table_bgp_right
	sla	a
	sla	a
	jr	fade_table_bgp_or
fade_table_bgp_right:
	srl	a
	srl	a
fade_table_bgp_or:
	ld	hl,#fade_table_bgp
	add	hl,bc
	or	(hl)
	ld	(bgp_shadow),a
	ldh	(BGP),a
	ldh	(OBP1),a
	ld	a,(obp_shadow)
	bit	2,e
	jr	z,fade_table_obp_right
	sla	a
	sla	a
	jr	fade_table_obp_or
fade_table_obp_right:
	srl	a
	srl	a
fade_table_obp_or:
	ld	hl,#fade_table_obp0
	add	hl,bc
	or	(hl)
	ld	(obp_shadow),a
	ldh	(OBP0),a
	ret
fade_shift_mode:
	ld	a,(bgp_shadow)
	bit	2,e
	jr	z,fade_shift_bgp_left
	srl	a
	srl	a
	or	#0xc0
	jr	fade_shift_bgp_set
fade_shift_bgp_left:
	sla	a
	sla	a
fade_shift_bgp_set:
	ld	(bgp_shadow),a
	ldh	(BGP),a
	ldh	(OBP1),a
	ld	a,(obp_shadow)
	bit	2,e
	jr	z,fade_shift_obp_left
	srl	a
	srl	a
	or	#0xc0
	jr	fade_shift_obp_set
fade_shift_obp_left:
	sla	a
	sla	a
fade_shift_obp_set:
	ld	(obp_shadow),a
	ldh	(OBP0),a
	ret
