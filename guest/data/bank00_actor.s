; Bank 0, 157A-18F0: the controlled actor's data: its base motion script, the two appearance tables (one word
; per appearance index 0-1Ch, the script B that shows it, facing right and facing left) and those scripts.
; The appearance selection restarts slot 0's scripts when the index picks another script; slot 0's position is
; set by the actor code each frame, so its motion script only stops the slot.
	.include "data.inc"
	.globl ms_capture_l, ms_capture_r, ms_carry_l, ms_carry_r, ms_crouch_l, ms_crouch_r, ms_fall_l, ms_fall_r, ms_float_l, ms_float_r, ms_hurt_l, ms_hurt_r, ms_jump_l, ms_jump_r, ms_land_l, ms_land_r, ms_power_l, ms_power_r, ms_sleep_l, ms_sleep_r, ms_stand_l, ms_stand_r, ms_swim1_l, ms_swim1_r, ms_swim2_l, ms_swim2_r, ms_walk1_l, ms_walk1_r, ms_walk2_l, ms_walk2_r

	.globl act_stand_r	; the first object of every room (the actor) starts with it

	.area _BANK00_ACTOR (ABS)

	.org 0x157a
; actor_base_script: script A of slot 0 on a normal restart and in the exit sequence: no velocity, stopped.
actor_base_script::
actor_data_start:
	frame_a 0, VEL_STOP, VEL_STOP

; actor_anim_table_right: the script B of each appearance index while facing right.
actor_anim_table_right::
	.dw	act_stand_r	; 00h standing, the start, the pause
	.dw	act_walk_r	; 01h walking
	.dw	act_air_r	; 02h airborne
	.dw	act_crouch_r	; 03h special state
	.dw	act_capture_r	; 04h special state, action 2
	.dw	act_carry_r	; 05h special state, carrying
	.dw	act_sleep_r	; 06h long rest in the pause
	.dw	act_land_r	; 07h touchdown impact
	.dw	act_land_r	; 08h touchdown impact
	.dw	act_land_r	; 09h touchdown impact
	.dw	act_land_r	; 0Ah touchdown impact
	.dw	act_crouch_r	; 0Bh held low
	.dw	act_swim_r	; 0Ch inside an area, moving
	.dw	act_swim_up_r	; 0Dh inside an area, rising
	.dw	act_fall_r	; 0Eh long fall, bounce
	.dw	act_carry_r	; 0Fh bounce, carrying
	.dw	act_capture_r	; 10h capturing
	.dw	act_release_r	; 11h capturing, let go
	.dw	act_float_r	; 12h stroke
	.dw	act_float_r	; 13h stroke, moving
	.dw	act_float_r	; 14h stroke, airborne
	.dw	act_spit_r	; 15h holding, spitting (actor_action 4, B)
	.dw	act_capture_r	; 16h capturing, held
	.dw	act_hold_r	; 17h holding what a capture brought
	.dw	act_hold_r	; 18h holding, the held object taken
	.dw	act_capture_r	; 19h capturing, low
	.dw	act_hurt_r	; 1Ah timer state
	.dw	act_power_r	; 1Bh special state, powered
	.dw	act_power_r	; 1Ch powered

; actor_anim_table_left: the script B of each appearance index while facing left.
actor_anim_table_left::
	.dw	act_stand_l	; 00h standing, the start, the pause
	.dw	act_walk_l	; 01h walking
	.dw	act_air_l	; 02h airborne
	.dw	act_crouch_l	; 03h special state
	.dw	act_capture_l	; 04h special state, action 2
	.dw	act_carry_l	; 05h special state, carrying
	.dw	act_sleep_l	; 06h long rest in the pause
	.dw	act_land_l	; 07h touchdown impact
	.dw	act_land_l	; 08h touchdown impact
	.dw	act_land_l	; 09h touchdown impact
	.dw	act_land_l	; 0Ah touchdown impact
	.dw	act_crouch_l	; 0Bh held low
	.dw	act_swim_l	; 0Ch inside an area, moving
	.dw	act_swim_up_l	; 0Dh inside an area, rising
	.dw	act_fall_l	; 0Eh long fall, bounce
	.dw	act_carry_l	; 0Fh bounce, carrying
	.dw	act_capture_l	; 10h capturing
	.dw	act_release_l	; 11h capturing, let go
	.dw	act_float_l	; 12h stroke
	.dw	act_float_l	; 13h stroke, moving
	.dw	act_float_l	; 14h stroke, airborne
	.dw	act_spit_l	; 15h holding, spitting (actor_action 4, B)
	.dw	act_capture_l	; 16h capturing, held
	.dw	act_hold_l	; 17h holding what a capture brought
	.dw	act_hold_l	; 18h holding, the held object taken
	.dw	act_capture_l	; 19h capturing, low
	.dw	act_hurt_l	; 1Ah timer state
	.dw	act_power_l	; 1Bh special state, powered
	.dw	act_power_l	; 1Ch powered

; The appearance scripts (script B of slot 0), from 15F1.
act_stand_r:
	frame_b 0, ms_stand_r
act_stand_l:
	frame_b 0, ms_stand_l
act_walk_r:
1$:
	frame_b 6, ms_walk1_r
	frame_b 6, ms_stand_r
	frame_b 6, ms_walk2_r
	frame_b 6, ms_stand_r
	sc_jump 1$
act_walk_l:
1$:
	frame_b 6, ms_walk1_l
	frame_b 6, ms_stand_l
	frame_b 6, ms_walk2_l
	frame_b 6, ms_stand_l
	sc_jump 1$
act_air_r:
	frame_b 0, ms_jump_r
act_air_l:
	frame_b 0, ms_jump_l
act_fall_r:
	frame_b 0, ms_fall_r
act_fall_l:
	frame_b 0, ms_fall_l
act_crouch_r:
	frame_b 0, ms_crouch_r
act_crouch_l:
	frame_b 0, ms_crouch_l
act_capture_r:
1$:
	frame_b 4, ms_capture_r
	frame_b 4, ms_stand_r
	sc_jump 1$
act_capture_l:
1$:
	frame_b 4, ms_capture_l
	frame_b 4, ms_stand_l
	sc_jump 1$
; A capture let go with nothing held (B released after the hold, or Up): the pose for a moment, then the
; capture state and its release mark end, so that the actor walks, jumps and captures again (no code clears
; them otherwise; a capture that takes something is ended by the captured object's arrival instead).
act_release_r:
	frame_b 4, ms_capture_r
	sc_mask_byte state_flags_b_byte, 0xeb, 0x00
	frame_b 0, ms_stand_r
act_release_l:
	frame_b 4, ms_capture_l
	sc_mask_byte state_flags_b_byte, 0xeb, 0x00
	frame_b 0, ms_stand_l
act_carry_r:
	frame_b 0, ms_carry_r
act_carry_l:
	frame_b 0, ms_carry_l
act_sleep_r:
	frame_b 0, ms_sleep_r
act_sleep_l:
	frame_b 0, ms_sleep_l
act_land_r:
	frame_b 6, ms_land_r
	sc_mask_byte actor_action_byte, 0x00, 0x01	; the impact is over: the frame tail ends the recoil
	frame_b 1, ms_stand_r
	sc_jump act_land_r	; still selected: a bump came in the frame the recoil ended, so end that one too
act_land_l:
	frame_b 6, ms_land_l
	sc_mask_byte actor_action_byte, 0x00, 0x01	; the impact is over: the frame tail ends the recoil
	frame_b 1, ms_stand_l
	sc_jump act_land_l	; still selected: a bump came in the frame the recoil ended, so end that one too
act_swim_r:
1$:
	frame_b 10, ms_swim1_r
	frame_b 10, ms_swim2_r
	sc_jump 1$
act_swim_l:
1$:
	frame_b 10, ms_swim1_l
	frame_b 10, ms_swim2_l
	sc_jump 1$
act_swim_up_r:
	frame_b 0, ms_swim2_r
act_swim_up_l:
	frame_b 0, ms_swim2_l
act_float_r:
1$:
	frame_b 5, ms_float_r
	frame_b 5, ms_jump_r
	sc_jump 1$
act_float_l:
1$:
	frame_b 5, ms_float_l
	frame_b 5, ms_jump_l
	sc_jump 1$
act_hurt_r:
	frame_b 0, ms_hurt_r
act_hurt_l:
	frame_b 0, ms_hurt_l
act_power_r:
1$:
	frame_b 3, ms_power_r
	frame_b 3, ms_stand_r
	sc_jump 1$
act_power_l:
1$:
	frame_b 3, ms_power_l
	frame_b 3, ms_stand_l
	sc_jump 1$
; Holding what a capture brought (every arrival sets state_flags_b bit 3; an item taken by capture also sets
; state_flags_d bit 4, which blocks the turns): the pose for a moment, then the hold ends, so that the actor
; turns, floats and captures again (no code clears these bits; doors and restarts aside).
act_hold_r:
	frame_b 16, ms_carry_r
	sc_mask_byte state_flags_b_byte, 0xf7, 0x00
	sc_mask_byte state_flags_d_byte, 0xef, 0x00
	frame_b 0, ms_stand_r
act_hold_l:
	frame_b 16, ms_carry_l
	sc_mask_byte state_flags_b_byte, 0xf7, 0x00
	sc_mask_byte state_flags_d_byte, 0xef, 0x00
	frame_b 0, ms_stand_l
; Spitting what it held (B with actor_action 4 sets state_flags_b bit 2 and makes the shot): the pose for a
; moment, then the hold and its release end, as the hold above does.
act_spit_r:
	frame_b 8, ms_capture_r
	sc_mask_byte state_flags_b_byte, 0xf3, 0x00
	frame_b 0, ms_stand_r
act_spit_l:
	frame_b 8, ms_capture_l
	sc_mask_byte state_flags_b_byte, 0xf3, 0x00
	frame_b 0, ms_stand_l
actor_data_end:
; The actor's data ends by 18F0: the bytes after it belong to the sprite composer's block.
	check_size actor_data_start, actor_data_end, 0x377
; The tables lie at 157D and 15B7, the scripts from 15F1.
	check_size actor_data_start, actor_anim_table_right, 3
	check_size actor_data_start, act_stand_r, 0x77
