; Bank 0: the main loop, the game's per-frame driver during play (01E6-0325), its two bank-6 exits
; (1385-139A) and the return path from the bank-6 exit sequence (3D2D-3D47). One pass per LCD frame: wait
; until the VBlank handler has taken the previous frame, let the bank-1 state machine act on the buttons, run
; the object passes, test the end conditions, then mark the frame ready (frame_flags bit 6). The loop rests
; with bank 1 mapped and never returns.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"
	.include "bank_switch.inc"

	.area _BANK00_MAIN_LOOP (ABS)

	.org 0x01e6
; func_01e6: the loop's entry, from the start-up and from bank 6 after a life is lost or the game goes on.
; Maps bank 1; status_bar_flags = 32h (label, counter and score redrawn).
main_loop::
func_01e6::
	MAP_BANK 1
	ld	a,#0x32
	ldh	(status_bar_flags),a

; func_01f2: the top of a pass. No inputs; A, F, BC, DE, HL changed by the pass.
main_loop_pass::
func_01f2::
	ld	a,(bgp_shadow)
	ldh	(BGP),a
; Wait until the VBlank handler has taken the previous frame (bits 5 and 6 clear); a busy poll, no HALT.
main_wait_frame:
	ldh	a,(frame_flags)
	bit	FRAME_BLOCK_LIST_BIT,a
	jr	nz,main_wait_frame
	bit	FRAME_READY_BIT,a
	jr	nz,main_wait_frame
; With that value: bit 4 set and bits 0-3 clear -> frame_flags = 0. The zero is written with its own XOR A
; (as every "= 0" here), which puts the walk test at 020C where the bank-1 code expects it.
	bit	4,a
	jr	z,main_walk_test
	and	#0x0f
	jr	nz,main_walk_test
	xor	a
	ldh	(frame_flags),a
; Scripted walk in progress: no buttons, keep frame_flags bit 4 only, and let the state machine's
; continuation run (bank 1 is still mapped); it comes back at 0246.
main_walk_test:
	ldh	a,(state_flags_e)
	bit	STATE_E_WALK_BIT,a
	jr	z,main_button_mask
	xor	a
	ldh	(joypad_pressed),a
	ldh	a,(frame_flags)
	and	#0x10
	ldh	(frame_flags),a
	jp	actor_frame_tail
main_button_mask:
	ldh	a,(state_flags_b)
	bit	STATE_B_CAPTURING_BIT,a
	jr	z,main_pause_test
	ldh	a,(joypad_pressed)
	and	#0x4e			; only B, Select, Start and Up remain
	ldh	(joypad_pressed),a
main_pause_test:
	ldh	a,(joypad_pressed)
	bit	3,a
	jr	z,main_state_machine
	MAP_BANK 6
	call	pause_scene		; the pause; returns when the game resumes
main_state_machine:
	ld	a,#1
	ld	(rom_bank_shadow),a
	ld	(ROM_BANK_SELECT),a
; func_0243: into the actor state machine, which comes back at 0246.
func_0243::
	jp	actor_state_machine

; func_0246: the second half of a pass, jumped to by bank 1 when the state machine is done.
main_loop_second_half::
func_0246::
	xor	a
	ld	(oam_fill_offset),a
	ld	a,(rom_bank_shadow)	; the bank-5 passes, with the bank restored afterwards
	push	af
	MAP_BANK 5
	call	hit_test_pass		; hit-test pass
	call	capture_pass		; capture pass
	pop	af
	RESTORE_BANK
	call	spawn_step_frame	; the spawn window after the view
	call	update_objects
	call	hide_unused_sprites		; hide the sprite entries the update left empty
	ldh	a,(state_flags_f)	; hold frames: clear bit 3 after the 15th counted frame
	bit	STATE_F_HOLD_COUNT_BIT,a
	jr	z,main_fall_test
	ld	a,(fire_cooldown_count)
	inc	a
	ld	(fire_cooldown_count),a
	cp	#0x0f
	jr	c,main_fall_test
	ld	hl,#state_flags_f
	res	STATE_F_HOLD_COUNT_BIT,(hl)
main_fall_test:
	ld	a,(probe_point+1)	; y of 88h or more: fallen out of the room (tested before the health)
	cp	#0x88
	jp	nc,actor_fell_exit
	ld	a,(actor_health)
	and	a
	jp	z,actor_lost_exit
; 0291-029A: 10 bytes whose content is not known (the code above ends there). They hold the test that repeats a
; frozen-actor frame, which falls into 029B once state_flags_e bit 5 is clear; the pass jumps over it.
	jr	main_score_test
	nop
	nop
main_frozen_again:
	ldh	a,(state_flags_e)
	bit	STATE_E_FROZEN_BIT,a
	jr	nz,main_frozen_frame

; 029B: score changed -> clear the request (one RES on the shared flag byte) and convert the score.
main_score_test:
	ld	hl,#status_bar_flags
	bit	STATUS_SCORE_CHANGED_BIT,(hl)
	jr	z,main_exit_test
	res	STATUS_SCORE_CHANGED_BIT,(hl)
	call	score_to_tiles
main_exit_test:
	ldh	a,(state_flags_e)
	bit	STATE_E_EXIT_BIT,a
	jr	z,main_frozen_test
	MAP_BANK 6
	jp	exit_sequence		; the exit sequence; comes back through 3D2D or 3D32
; Actor frozen: frames of objects only, repeated while state_flags_e bit 5 stays set; then the score and exit
; tests again (029B).
main_frozen_test:
	ldh	a,(state_flags_e)
	bit	STATE_E_FROZEN_BIT,a
	jr	z,main_walk_step
main_frozen_frame:
	ld	hl,#frame_flags
	set	FRAME_READY_BIT,(hl)
main_frozen_wait:
	bit	6,(hl)
	jr	nz,main_frozen_wait
	xor	a
	ld	(oam_fill_offset),a
	call	update_objects		; 02CB
	call	hide_unused_sprites
	jr	main_frozen_again
; Scripted walk: one step per frame from walk_speed_table (bank 1), none while a block list is queued.
main_walk_step:
	ldh	a,(state_flags_e)
	bit	STATE_E_WALK_BIT,a
	jr	z,main_frame_ready
	ldh	a,(frame_flags)
	bit	FRAME_BLOCK_LIST_BIT,a
	jr	nz,main_frame_ready
	ld	a,(walk_step_index)
	ld	c,a
	inc	a
	ld	(walk_step_index),a
	ld	b,#0
	ld	hl,#walk_speed_table
	add	hl,bc
	ld	a,(hl)
	and	a
	jr	z,main_walk_end
	ld	(actor_speed),a		; whole pixels for this frame, fraction 0
	xor	a
	ld	(actor_speed+1),a
	ldh	a,(state_flags_e)
	bit	STATE_E_WALK_LEFT_BIT,a
	jr	nz,main_walk_left
	call	actor_step_right		; rightward step (carry ignored)
	jr	main_walk_stop
main_walk_left:
	call	actor_step_left		; leftward step
main_walk_stop:
	xor	a
	ld	(actor_speed),a
; 030A: the frame is ready for the VBlank handler (load, SET 6, store: the handler leaves frame_flags alone
; while bit 6 is clear, and the wait above saw it clear).
main_frame_ready:
	ldh	a,(frame_flags)
	set	FRAME_READY_BIT,a
	ldh	(frame_flags),a
	jp	main_loop_pass
; A 0 byte ends the walk: the view follow is requested and the actor stops.
main_walk_end:
	ld	hl,#state_flags_e
	res	STATE_E_WALK_BIT,(hl)
	ld	hl,#video_request_flags
	set	VIDEO_VIEW_FOLLOW_BIT,(hl)
	xor	a
	ld	(actor_speed),a
	ld	(actor_speed+1),a
	jr	main_frame_ready

	.org 0x1385
; func_1385 / func_1390: the bank-6 exits; neither comes back to the pass.
actor_fell_exit::
func_1385::
	MAP_BANK 6
	jp	actor_fell		; the actor fell
actor_lost_exit::
func_1390::
	MAP_BANK 6
	jp	actor_lost		; the actor is lost

	.org 0x3d2d
; func_3d2d / func_3d32: the return from the bank-6 exit sequence into the pass. LD HL / RES keeps the
; clearing at 5 bytes, so that 3D32 follows.
exit_sequence_return::
func_3d2d::
	ld	hl,#state_flags_e
	res	STATE_E_EXIT_BIT,(hl)
exit_return_actor::
func_3d32::
	call	reset_actor_parameters		; actor parameters reset
	ld	a,#1
	ld	(obj_state),a		; slot 0 active
	call	actor_select_appearance		; actor appearance
	MAP_BANK 1
	jp	main_loop_pass
