; Bank 0: objects created at the controlled actor (37A7-388D): effects in slots 1-12 placed on the actor's own
; position, and shots in the shot slots 13-14 placed in front of it by bank 5 (5:4A5F). The descriptors lie in
; the level-data bank, 6 bytes apart (each one's object id is the next one's first byte).
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"
	.include "bank_switch.inc"

	; Level-data bank descriptors.
	effect_descriptor   = 0x417e
	bump_effect_descriptor = 0x4178
	shot_pair_descriptor = 0x4184	; the pair's second: 4190h
	shot_pair_second_descriptor = 0x4190
	fall_shot_descriptor = 0x418a
	shot_descriptor     = 0x4196
	special_shot_descriptor = 0x419c

	.area _BANK00_ACTOR_OBJECTS (ABS)

	.org 0x37a7
; func_37a7, func_37ac, func_37b1: an effect object in a free slot 1-12, at the actor's view position turned
; into map pixels: x = ((column - 1) x 16 mod 256) + (scroll_x AND 0Fh) + obj_x[0], the carry of the last
; addition into the high byte ((column - 1) >> 4); y likewise. func_37a7: descriptor 417Eh. func_37ac: sound
; 05h, then as func_37b1. func_37b1: descriptor 4178h, nothing while effect_suppress_flag is set.
; Out: BC = the new slot when one was made (carry set when none was free); A, DE, HL, F changed.
effect_at_actor::
func_37a7::
	ld	hl,#effect_descriptor
	jr	effect_create
bump_effect::
func_37ac::
	ld	a,#0x05
	call	request_sound_effect		; sound request
touchdown_effect::
func_37b1::
	ld	a,(effect_suppress_flag)
	and	a
	ret	nz
	ld	hl,#bump_effect_descriptor
effect_create:
	call	create_object		; object creation, slots 1-12
	ret	c
	ld	a,(view_origin)
	dec	a
	swap	a
	ld	d,a
	and	#0xf0
	ld	e,a
	ld	a,(scroll_x)
	and	#0x0f
	add	a,e
	ld	e,a
	ld	a,d
	and	#0x0f
	ld	d,a
	ld	a,(obj_x)
	add	a,e
	ld	e,a
	jr	nc,effect_x_store
	inc	d
effect_x_store:
	ld	hl,#obj_map_x+1
	add	hl,bc
	add	hl,bc
	add	hl,bc
	ld	(hl),e
	inc	hl
	ld	(hl),d
	ld	a,(view_origin+1)
	dec	a
	swap	a
	ld	d,a
	and	#0xf0
	ld	e,a
	ld	a,(scroll_y)
	and	#0x0f
	add	a,e
	ld	e,a
	ld	a,d
	and	#0x0f
	ld	d,a
	ld	a,(obj_y)
	add	a,e
	ld	e,a
	jr	nc,effect_y_store
	inc	d
effect_y_store:
	ld	hl,#obj_map_y+1
	add	hl,bc
	add	hl,bc
	add	hl,bc
	ld	(hl),e
	inc	hl
	ld	(hl),d
	ret

	.org 0x380a
; func_380a, func_383b, func_384e, func_385b: a shot in slot 13 or 14, placed by 5:4A5F with bank 5 mapped.
; func_380a makes a pair (4184h, then 4190h with obj_flags_c bits 1 and 0; a second shot that finds no slot
; leaves the first standing); func_383b 418Ah with obj_flags_c bit 0; func_384e 4196h; func_385b 419Ch with
; obj_flags_c bit 3 while video_request_flags bit 0 is clear. Out: carry set when the (first) shot found no
; slot, else A = 0 and carry clear; BC, DE, HL preserved.
; The pair's first placement leaves bank 5 mapped for the second creation (which maps the level-data bank
; and this one again by itself); the shared tail then maps the caller's bank. That keeps the other entries at
; their addresses.
shot_pair::
func_380a::
	push	hl
	push	bc
	push	de
	ld	hl,#shot_pair_descriptor
	call	create_shot		; object creation, slots 13-14
	jr	c,shot_none
	ld	a,(rom_bank_shadow)
	push	af
	MAP_BANK 5
	call	place_shot		; placement in front of the actor
	ld	hl,#shot_pair_second_descriptor
	call	create_shot
	jr	c,shot_restore_bank
	ld	hl,#obj_flags_c
	add	hl,bc
	set	OBJ_C_SUSPENDED_BIT,(hl)
	set	0,(hl)
	jr	shot_place_mapped
shot_none:
	pop	de
	pop	bc
	pop	hl
	scf
	ret

	.org 0x383b
fall_shot::
func_383b::
	push	hl
	push	bc
	push	de
	ld	hl,#fall_shot_descriptor
	call	create_shot
	jr	c,shot_none
	ld	hl,#obj_flags_c
	add	hl,bc
	set	0,(hl)
	jr	shot_place

actor_shot::
func_384e::
	push	hl
	push	bc
	push	de
	ld	hl,#shot_descriptor
	call	create_shot
	jr	c,shot_none
	jr	shot_place

special_shot::
func_385b::
	push	hl
	push	bc
	push	de
	ld	hl,#special_shot_descriptor
	call	create_shot
	jr	c,shot_none
	ld	a,(video_request_flags)	; 3866, the 3-byte form
	bit	0,a
	jr	nz,shot_place
	ld	hl,#obj_flags_c
	add	hl,bc
	set	3,(hl)
shot_place:
	ld	a,(rom_bank_shadow)
	push	af
	MAP_BANK 5
shot_place_mapped:
	call	place_shot
shot_restore_bank:
	pop	af
	RESTORE_BANK			; the bank register at 3886
	pop	de
	pop	bc
	pop	hl
	xor	a
	ret
