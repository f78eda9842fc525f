; Bank 0: the controlled actor's state change (0326), its jump parameters (038F) and its vertical step
; (03B3-0482): the vertical speed actor_speed_y (D078 high, D079 low, 1/256 pixel per frame, negative = up)
; takes the acceleration, is limited, and becomes this frame's whole pixels in state_flags_a bits 0-2 and the
; direction in frame_flags bits 2 (up) and 3 (down). The vertical step is entered by jumps from the bank-1
; state machine and leaves by jumps to its continuation 1:4783.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"

	.area _BANK00_ACTOR_STATE (ABS)

	.org 0x0326
; func_0326: the actor's change into the stroke state. Nothing when state_flags_b bit 6 (the state's lock) is
; set. Sound 15h when state_flags_f bit 5 is set (which it clears; after tune 9 the situation's tune comes
; back and actor_timer_a and slot 0's obj_flags_b bit 4 are cleared), else sound 14h; then state_flags_b gets
; bits 6 and 5 (and 2 with its bit 4), slot 0's obj_flags_a bit 7 unless state_flags_b bit 7 is set,
; state_flags_a = the last of those two values AND 2Fh, state_flags_c bits 2-3 cleared, stroke_step and
; actor_frame_timer cleared and actor_speed_max = 00.A8h.
; Out: A, F, DE, HL changed; BC preserved. The state_flags_f test through HL puts the store to actor_timer_a
; at 0347, whose operand bytes are decoded from 0348; the bits set one by one (SET 6, SET 5) and the speed
; limit loaded as a pair of constants (as in func_038f) keep the routine at 0326-038E.
actor_state_change::
func_0326::
	ldh	a,(state_flags_b)
	bit	6,a
	ret	nz
	ld	hl,#state_flags_f
	bit	5,(hl)
	jr	z,state_change_sound_14
	res	5,(hl)
	ld	a,#0x15
	call	request_sound_effect		; sound effect
	ld	a,(sound_request_b_id)
	cp	#9
	jr	nz,state_change_bits
	ld	a,(current_tune_id)
	call	request_tune		; the situation's tune again
	xor	a
	ld	(actor_timer_a),a	; 0347
	ld	(actor_timer_a+1),a
	ld	hl,#obj_flags_b
	res	OBJ_B_FLASH_BIT,(hl)
	jr	state_change_bits
state_change_sound_14:
	ld	a,#0x14
	call	request_sound_effect		; sound effect
state_change_bits:
	ldh	a,(state_flags_b)
	set	6,a
	set	5,a
	bit	4,a
	jr	z,state_change_store
	set	2,a
state_change_store:
	ldh	(state_flags_b),a
	bit	7,a
	jr	nz,state_change_flags_a
	ld	a,(obj_flags_a)
	set	OBJ_A_BEHIND_BIT,a
	ld	(obj_flags_a),a
state_change_flags_a:
	and	#0x2f
	ldh	(state_flags_a),a
	ldh	a,(state_flags_c)
	and	#0xf3
	ldh	(state_flags_c),a
	xor	a
	ld	(stroke_step),a
	ld	(actor_frame_timer),a
	ld	a,#0x00
	ld	(actor_speed_max),a
	ld	a,#0xa8
	ld	(actor_speed_max+1),a
	ret

	.org 0x038f
; func_038f: the jump's start: actor_speed_y = FFD8h (upward), actor_speed_y_max = 0200h, actor_accel_y =
; 15h, stroke_step = 0, state_flags_c bits 2-3 cleared. Out: A, F changed. The limit's low byte is loaded as
; the constant 00h beside its high byte (LD A,00h) and stroke_step cleared with XOR A, which keeps the
; routine at 038F-03B2.
actor_jump_start::
func_038f::
	ld	a,#0xff
	ld	(actor_speed_y),a
	ld	a,#0xd8
	ld	(actor_speed_y+1),a
	ld	a,#0x02
	ld	(actor_speed_y_max),a
	ld	a,#0x00
	ld	(actor_speed_y_max+1),a
	ld	a,#0x15
	ld	(actor_accel_y),a
	xor	a
	ld	(stroke_step),a
	ldh	a,(state_flags_c)
	and	#0xf3
	ldh	(state_flags_c),a
	ret

; func_03b3: the vertical speed update, then the movement part. Falling (state_flags_c bit 6 clear): V +=
; actor_accel_y, and a downward V is limited to actor_speed_y_max, the high byte first and the low byte on its
; own afterwards (limit 0280h: 0310h becomes 0210h). Rising: V -= actor_accel_y, limited to FEB3h the same way
; (FDC0h becomes FEC0h). Entered by a jump with bank 1 mapped; continues at 0426. A, F, BC, DE changed.
actor_vertical_step::
func_03b3::
	ldh	a,(state_flags_c)
	bit	6,a
	jr	nz,vertical_rising
	ld	a,(actor_speed_y_max)
	ld	d,a
	ld	a,(actor_speed_y_max+1)
	ld	e,a
	ld	a,(actor_accel_y)
	ld	b,a
	ld	a,(actor_speed_y+1)
	add	a,b
	ld	(actor_speed_y+1),a
	ld	a,(actor_speed_y)
	adc	a,#0
	ld	(actor_speed_y),a
	bit	7,a
	jr	nz,actor_vertical_move		; still upward: no limit
	cp	d
	jr	c,actor_vertical_move
	ld	a,d
	ld	(actor_speed_y),a
	ld	a,(actor_speed_y+1)
	cp	e
	jr	c,actor_vertical_move
	ld	a,e
	ld	(actor_speed_y+1),a
	jr	actor_vertical_move
; Open: 5 bytes (03EB-03EF) whose content is not known; never executed.
	.db	0xff, 0xff, 0xff, 0xff, 0xff
vertical_rising:
	ld	d,#0xfe
	ld	e,#0xb3
	ld	a,(actor_accel_y)
	ld	b,a
	ld	a,(actor_speed_y+1)
	sub	a,b
	ld	(actor_speed_y+1),a
	ld	a,(actor_speed_y)
	sbc	a,#0
	bit	7,a
	jr	nz,vertical_rising_up
	ld	(actor_speed_y),a	; still downward: no limit
	jr	actor_vertical_move
vertical_rising_up:
	cp	#0xff
	jr	nz,vertical_rising_limit
	ld	(actor_speed_y),a
	jr	actor_vertical_move
vertical_rising_limit:
	ld	a,d
	ld	(actor_speed_y),a
	ld	a,(actor_speed_y+1)
	cp	e
	jr	z,vertical_rising_low
	jr	nc,actor_vertical_move
vertical_rising_low:
	ld	a,e
	ld	(actor_speed_y+1),a

; func_0426: the movement part: the fraction accumulator actor_subpixel_y takes the speed's low byte (its
; negation going up), the high byte with the carry or borrow gives the whole pixels, ORed into state_flags_a
; bits 0-2 (NOT of it going up, so FE00h moves 1 pixel and FF00h none); frame_flags bit 2 (up) or 3 (down) set
; and the other cleared, both cleared for a downward step without a whole pixel. Continues at 1:4783 (bank 1
; mapped) by the jumps at 0452, 0477 and 0480. A, F, B changed.
actor_vertical_move::
func_0426::
	ld	a,(actor_speed_y)
	bit	7,a
	jr	z,vertical_down
	ldh	a,(frame_flags)
	and	#0xf7
	or	#0x04
	ldh	(frame_flags),a
	ld	a,(actor_speed_y+1)
	cpl
	inc	a
	ld	b,a
	ld	a,(actor_subpixel_y)
	sub	a,b
	ld	(actor_subpixel_y),a
	ld	a,(actor_speed_y)
	sbc	a,#0
	jr	z,vertical_still
	cpl
	ld	b,a
	ldh	a,(state_flags_a)
	and	#0xf8
	or	b
	ldh	(state_flags_a),a
	jp	actor_frame_tail
vertical_down:
	ldh	a,(frame_flags)
	and	#0xfb
	or	#0x08
	ldh	(frame_flags),a
	ld	a,(actor_speed_y+1)
	ld	b,a
	ld	a,(actor_subpixel_y)
	add	a,b
	ld	(actor_subpixel_y),a
	ld	a,(actor_speed_y)
	adc	a,#0
	jr	z,vertical_still
	ld	b,a
	ldh	a,(state_flags_a)
	and	#0xf8
	or	b
	ldh	(state_flags_a),a
	jp	actor_frame_tail
vertical_still:
	ldh	a,(frame_flags)
	and	#0xf3
	ldh	(frame_flags),a
	jp	actor_frame_tail
