; Bank 0: the frame timers the object update counts (2F34-2FA2, 2FDF-3058): the mark timer of a hit object
; (its flash, or a shake by the tables at 2FA3 and 2FC1), the controlled actor's hit cooldown and its two power
; timers, with their expiry effects. A timer is idle at 0 and counts once per object update.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"

	shake_offset_x      = 0x2fa3	; 30 signed bytes each, indexed by mark_timer after its decrement
	shake_offset_y      = 0x2fc1

	.area _BANK00_TIMERS (ABS)

	.org 0x2f34
; func_2f34: one step of mark_timer. The mode is read at every step: video_request_flags bit 1 set (mark
; mode), obj_flags_a bit 4 of mark_slot cleared when the count reaches 0; clear (shake mode), the slot's
; pixel coordinates moved by the shake tables' entries at the new count. Needs B = 0 (the slot is BC with
; C = mark_slot); BC preserved; A, DE, HL, F changed.
mark_timer_step::
func_2f34::
	ld	a,(mark_timer)
	and	a
	ret	z
	dec	a
	ld	(mark_timer),a
	ld	e,a
	ld	d,#0
	ldh	a,(video_request_flags)
	bit	1,a
	jr	z,mark_shake
	ld	a,e
	and	a
	ret	nz
	ld	a,(mark_slot)
	ld	e,a
	ld	hl,#obj_flags_a
	add	hl,de
	res	OBJ_A_PALETTE1_BIT,(hl)
	ret
mark_shake:
	push	bc
	ld	a,(mark_slot)
	ld	c,a
	ld	hl,#shake_offset_x	; x: the pixel coordinate += the entry, sign-extended
	add	hl,de
	ld	a,(hl)
	ld	hl,#obj_map_x+1
	add	hl,bc
	add	hl,bc
	add	hl,bc
	push	de
	ld	e,a
	add	a,a
	sbc	a,a
	ld	d,a
	ld	a,(hl)
	add	a,e
	ld	(hl+),a
	ld	a,(hl)
	adc	a,d
	ld	(hl),a
	pop	de
	ld	hl,#shake_offset_y	; y likewise
	add	hl,de
	ld	a,(hl)
	ld	hl,#obj_map_y+1
	add	hl,bc
	add	hl,bc
	add	hl,bc
	ld	e,a
	add	a,a
	sbc	a,a
	ld	d,a
	ld	a,(hl)
	add	a,e
	ld	(hl+),a
	ld	a,(hl)
	adc	a,d
	ld	(hl),a
	pop	bc
	ret

	.org 0x2fdf
; func_2fdf: the actor's timers, first of every object update (bank 1 mapped): nothing while state_flags_d bit 2
; or state_flags_e bit 5 is set; else the tune restore check (on the timers before this frame's count), then
; hit_cooldown, actor_timer_b and, unless video_request_flags bit 0 holds it, actor_timer_a. A, E, HL, F
; changed, and what the tune request changes.
actor_timers_step::
func_2fdf::
	ldh	a,(state_flags_d)
	bit	STATE_D_SCRIPTS_HELD_BIT,a
	ret	nz
	ldh	a,(state_flags_e)
	bit	STATE_E_FROZEN_BIT,a
	ret	nz
	call	tune_restore_check		; tune restore check
	ld	hl,#hit_cooldown
	ld	a,(hl)
	and	a
	jr	z,timers_power
	dec	(hl)
	jr	nz,timers_power
	ld	hl,#obj_flags_b		; blinking off
	res	OBJ_B_BLINK_BIT,(hl)
timers_power:
	call	actor_timer_b_step
	ldh	a,(video_request_flags)
	bit	0,a
	ret	nz
	ld	hl,#actor_timer_a
	call	countdown16
	ret	nz
	ld	hl,#obj_flags_b		; actor_timer_a ran out
	res	OBJ_B_FLASH_BIT,(hl)
	res	OBJ_B_BLINK_BIT,(hl)
	ld	a,(level_flags)
	bit	0,a
	jr	z,timer_a_flags
	ld	hl,#state_flags_b
	set	2,(hl)
	ld	hl,#fade_control
	set	3,(hl)
	ld	hl,#video_request_flags
	res	0,(hl)
	res	1,(hl)
timer_a_flags:
	ldh	a,(state_flags_f)
	and	#0x83
	ldh	(state_flags_f),a
	jr	timer_b_expired		; ends as the actor_timer_b expiry does

	.org 0x303a
; func_303a: counts actor_timer_b; at its expiry obj_flags_b bit 4 of slot 0 (the palette flash) is cleared.
; A, HL, F changed.
actor_timer_b_step::
func_303a::
	ld	hl,#actor_timer_b
	call	countdown16
	ret	nz
timer_b_expired:
	ld	hl,#obj_flags_b
	res	OBJ_B_FLASH_BIT,(hl)
	ret

; func_3047: HL = a 16-bit little-endian counter. At 0 it stays 0: A = 01h, Z clear, HL = counter + 1.
; Otherwise it is decremented: Z set when it reached 0 (A = new low OR new high), HL = counter.
countdown16::
func_3047::
	ld	a,(hl+)
	or	(hl)
	jr	nz,countdown_step
	inc	a
	ret
countdown_step:
	dec	hl
	ld	a,(hl)
	sub	#1
	ld	(hl+),a
	jr	nc,countdown_done
	dec	(hl)
countdown_done:
	or	(hl)
	dec	hl
	ret
