; Bank 6, 459E-4638: the pause. The main loop calls it when Start is reported at the start of a frame.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"
	.include "scenes.inc"

	.area _BANK06_PAUSE (ABS)

	.org 0x6459e
; func_06_459e (pause_scene): holds the objects' scripts and handlers (state_flags_d bit 2) and shows the actor
; resting (bit 0), after a count of 04B0h plain frames in its long rest (video_request_flags bit 4), until Start
; is newly pressed; then 30 frames without object updates. The count's two bytes are compared separately.
; In: bank 6 mapped. Out: every register changed; the pause flags clear.
pause_scene::
func_06_459e::
	ld	a,#0x21
	call	request_sound_effect
	xor	a
	ld	(scratch_c),a
	ld	(scratch_d),a
	ldh	(joypad_pressed),a	; the press that opened the pause is used up
	ld	hl,#state_flags_d
	set	STATE_D_SCRIPTS_HELD_BIT,(hl)
pause_frame:
	ldh	a,(frame_flags)		; busy poll until the last frame was taken
	bit	FRAME_READY_BIT,a
	jr	nz,pause_frame
	ldh	a,(state_flags_e)
	bit	0,a
	jr	z,pause_plain_test
	ld	hl,#video_request_flags
	res	4,(hl)
	jr	pause_draw
pause_plain_test:
	ldh	a,(state_flags_b)
	and	#0x9c
	jr	nz,pause_draw
	ldh	a,(state_flags_c)
	and	#0x80
	jr	nz,pause_draw
	ldh	a,(state_flags_d)
	and	#0x38
	jr	nz,pause_draw
	ld	hl,#state_flags_d
	set	0,(hl)			; the actor rests
	ld	hl,#scratch_c
	inc	(hl)
	jr	nz,pause_count_test
	inc	hl
	inc	(hl)			; the carry into scratch_d
pause_count_test:
	ld	a,(scratch_d)
	cp	#0x04
	jr	c,pause_draw
	ld	a,(scratch_c)
	cp	#0xb0
	jr	c,pause_draw
	ld	hl,#video_request_flags
	set	4,(hl)			; the long rest
pause_draw:
	xor	a
	ld	(oam_fill_offset),a
	call	update_objects
	call	actor_select_appearance
	call	hide_unused_sprites
	ld	hl,#frame_flags
	set	FRAME_READY_BIT,(hl)
	ldh	a,(joypad_pressed)
	bit	3,a
	jr	z,pause_frame
	ld	a,#0x18
	call	request_sound_effect
	ld	hl,#state_flags_d
	ld	a,(hl)
	and	#0xfa
	ld	(hl),a
	ld	hl,#video_request_flags
	res	4,(hl)
	ld	hl,#state_flags_e
	res	0,(hl)
	ld	a,#0x1e
	call	wait_frames		; 30 frames, the game stopped
	ret
