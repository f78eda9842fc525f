; Bank 0: the controlled actor's speed and state helpers (0860-088C, 08B3-08DB, 0C85-0CAE, 11C9-11DD), called
; by the actor control of the merged block and by the bank-1 movement steps. actor_speed (D074 whole, D075
; fraction) is the horizontal speed in pixels per step.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"

	.area _BANK00_ACTOR_SPEED (ABS)

	.org 0x0860
; func_0860: one speed step: the fraction takes actor_accel with its carry into the whole part; a whole part
; that reaches or passes actor_speed_max's is cut to it, and only then the fraction to the limit's fraction
; when it is at or above it (00.F0h + 20h gives 01.10h below 01.33h). Out: A, B, C, D, F changed; E, HL
; preserved.
actor_speed_step::
func_0860::
	ld	a,(actor_accel)
	ld	d,a
	ld	a,(actor_speed_max)
	ld	b,a
	ld	a,(actor_speed_max+1)
	ld	c,a
	ld	a,(actor_speed+1)
	add	a,d
	ld	(actor_speed+1),a
	ld	a,(actor_speed)
	adc	a,#0
	cp	b
	jr	nc,speed_step_limit
	ld	(actor_speed),a
	ret
speed_step_limit:
	ld	a,b
	ld	(actor_speed),a
	ld	a,(actor_speed+1)
	cp	c
	ret	c
	ld	a,c
	ld	(actor_speed+1),a
	ret

	.org 0x08b3
; func_08b3: one decay step: the fraction loses actor_decel with the borrow out of the whole part; a speed
; below zero, or a whole part with bit 7 set, stops the actor (func_08cb). Out: A, F changed, B = actor_decel;
; C, DE, HL preserved.
actor_speed_decay::
func_08b3::
	ld	a,(actor_decel)
	ld	b,a
	ld	a,(actor_speed+1)
	sub	a,b
	ld	(actor_speed+1),a
	ld	a,(actor_speed)
	sbc	a,#0
	ld	(actor_speed),a
	jr	c,actor_stop
	bit	7,a
	ret	z

; func_08cb: stops the actor: actor_speed = 0, actor_move_dir = 0, state_flags_a bit 4 (moving) cleared.
; Out: A = 0, Z set, carry clear; no other register changed. The flag is cleared first, so that the zero
; stores leave A = 0 without another instruction, which keeps the routine at 08CB-08DB.
actor_stop::
func_08cb::
	ldh	a,(state_flags_a)
	and	#0xef
	ldh	(state_flags_a),a
	xor	a
	ld	(actor_speed+1),a
	ld	(actor_speed),a
	ld	(actor_move_dir),a
	ret

	.org 0x0c85
; func_0c85: the head bump while rising at one pixel per frame or faster: nothing (carry set) when
; state_flags_b bit 7 is set, actor_vcurve_index is below 3, or actor_speed_y's high byte is not 80h-FEh;
; otherwise state_flags_c = (state_flags_c AND FCh) OR 81h, func_37ac (sound 5 and a follow-up object), and
; A = 0 with carry clear. Out: A, B, F changed (HL as well on the bump, which func_37ac changes anyway).
; The speed byte kept in B for its second test and state_flags_c changed through HL put the call at 0CA8.
actor_head_bump::
func_0c85::
	ldh	a,(state_flags_b)
	bit	7,a
	jr	nz,head_bump_none
	ld	a,(actor_vcurve_index)
	cp	#3
	jr	c,head_bump_none
	ld	a,(actor_speed_y)
	ld	b,a
	and	#0x80
	jr	z,head_bump_none	; not rising
	ld	a,b
	cp	#0xff
	jr	z,head_bump_none	; slower than a pixel per frame
	ld	hl,#state_flags_c
	ld	a,(hl)
	and	#0xfc
	or	#0x81
	ld	(hl),a
	call	bump_effect		; 0CA8
	xor	a
	ret
head_bump_none:
	scf
	ret

	.org 0x11c9
; func_11c9: clears bit 2 of state_flags_c and of state_flags_b when state_flags_a bit 6 and state_flags_c
; bit 2 are both set. Out: A, F changed.
actor_rebound_clear::
func_11c9::
	ldh	a,(state_flags_a)
	bit	6,a
	ret	z
	ldh	a,(state_flags_c)
	bit	2,a
	ret	z
	res	2,a
	ldh	(state_flags_c),a
	ldh	a,(state_flags_b)
	res	2,a
	ldh	(state_flags_b),a
	ret
