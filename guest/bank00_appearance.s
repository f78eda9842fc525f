; Bank 0: the controlled actor's appearance selection (139B-156F) and health refill (1570-1579). The selection
; turns the state flag bytes into an appearance index I (0-1Ch), takes slot 0's object script B for it from
; one of two tables (one per facing) and restarts slot 0's scripts when that script differs from the one given
; last time (actor_table_ref). Every test reads its flag byte afresh, so a bit that an earlier step cleared is
; seen cleared. The actor's scripts and tables follow at 157A (cartridge data).
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"

	.area _BANK00_APPEARANCE (ABS)

	.org 0x139b
; func_139b: nothing (HL = FF94h) while state_flags_e bit 5 (actor frozen) is set. Otherwise maps bank 1 by
; the bank register alone, copies probe_point + 8 into the pixel low bytes of slot 0's obj_map_x and obj_map_y,
; selects I and the table word P (C low, B high), restarts slot 0's scripts (func_21e6: script A
; actor_base_script, or 42BCh / 428Ch facing right / left when state_flags_e bit 6 forces it, which it clears;
; script B P) unless P equals actor_table_ref, and maps the bank of rom_bank_shadow again.
; Out: A = rom_bank_shadow; after a restart BC = 0 and DE, HL as func_21e6 leaves them, else BC = P, DE =
; 157Ah, HL = D083; F changed. Bits cleared on the way: state_flags_b 0-4, state_flags_c 7, state_flags_d 4.
actor_select_appearance::
func_139b::
	ld	hl,#state_flags_e
	bit	STATE_E_FROZEN_BIT,(hl)
	ret	nz
	ld	a,#1
	ld	(ROM_BANK_SELECT),a	; bank 1, rom_bank_shadow unchanged
	ld	a,(probe_point)
	add	a,#8
	ld	(obj_map_x+1),a
	ld	a,(probe_point+1)
	add	a,#8
	ld	(obj_map_y+1),a
	ld	de,#actor_base_script
	ld	hl,#actor_anim_table_right
	ldh	a,(state_flags_c)
	bit	5,a
	jr	z,appearance_moving
	ld	hl,#actor_anim_table_left
; I is kept in C. Moving and airborne.
appearance_moving:
	ld	c,#0x00
	ldh	a,(state_flags_a)
	bit	4,a
	jr	z,appearance_airborne
	ld	c,#0x01
appearance_airborne:
	ldh	a,(state_flags_a)
	bit	STATE_A_AIRBORNE_BIT,a
	jr	z,appearance_special
	ld	c,#0x02
	ldh	a,(state_flags_c)
	bit	3,a
	jr	z,appearance_special
	ld	c,#0x0e
; The special state (state_flags_b bit 7).
appearance_special:
	ldh	a,(state_flags_b)
	bit	7,a
	jr	z,appearance_not_special
	ldh	a,(state_flags_f)
	bit	2,a
	jr	nz,appearance_special_f2
	ld	c,#0x03
	ld	a,(actor_action)
	cp	#2
	jr	nz,appearance_special_release
	ldh	a,(state_flags_c)
	bit	6,a
	jr	nz,appearance_special_release
	ld	c,#0x04
	jr	appearance_special_release
appearance_special_f2:
	ldh	a,(state_flags_f)
	bit	1,a
	jr	nz,appearance_special_release
	ld	c,#0x1b
appearance_special_release:
	ldh	a,(state_flags_b)
	bit	2,a
	jr	z,appearance_cell_4
	ld	c,#0x05
	jr	appearance_cell_4
appearance_not_special:
	ldh	a,(state_flags_c)
	bit	STATE_C_RECOIL_BIT,a
	jr	z,appearance_cell_4
	and	#0x03
	add	a,#0x07
	ld	c,a
appearance_cell_4:
	ldh	a,(state_flags_c)
	bit	4,a
	jr	z,appearance_stroke
	ld	c,#0x0b
; The stroke state (state_flags_b bit 6) outside state_flags_c bit 4.
appearance_stroke:
	ldh	a,(state_flags_b)
	bit	6,a
	jr	z,appearance_rebound
	ldh	a,(state_flags_c)
	bit	4,a
	jr	nz,appearance_rebound
	ldh	a,(state_flags_b)
	and	#0xfc
	ldh	(state_flags_b),a
	ldh	a,(state_flags_b)
	bit	7,a
	jr	z,appearance_stroke_moving
	ldh	a,(state_flags_b)
	bit	2,a
	jr	z,appearance_rebound
	ld	c,#0x05
	jr	appearance_rebound
appearance_stroke_moving:
	ldh	a,(state_flags_a)
	bit	4,a
	jr	z,appearance_stroke_rising
	ld	c,#0x0c
	jr	appearance_rebound
appearance_stroke_rising:
	ld	a,(actor_speed_y)
	bit	7,a
	jr	z,appearance_stroke_still
	ld	c,#0x0d
	jr	appearance_rebound
appearance_stroke_still:
	ld	c,#0x00
	ldh	a,(state_flags_a)
	bit	6,a
	jr	nz,appearance_rebound
	ld	c,#0x02
; The rebound (state_flags_c bit 2).
appearance_rebound:
	ldh	a,(state_flags_c)
	bit	2,a
	jr	z,appearance_b4
	ld	c,#0x0e
	ldh	a,(state_flags_b)
	bit	2,a
	jr	z,appearance_b4
	ld	c,#0x0f
; state_flags_b bit 4.
appearance_b4:
	ldh	a,(state_flags_b)
	bit	STATE_B_CAPTURING_BIT,a
	jr	z,appearance_b3
	ld	c,#0x10
	ldh	a,(state_flags_b)
	bit	2,a
	jr	z,appearance_b4_b3
	ld	c,#0x11
	jr	appearance_b3
appearance_b4_b3:
	ldh	a,(state_flags_b)
	bit	STATE_B_HOLDING_BIT,a
	jr	z,appearance_b4_d3
	ld	c,#0x16
	jr	appearance_quiet
appearance_b4_d3:
	ldh	a,(state_flags_d)
	bit	3,a
	jr	z,appearance_quiet
	ld	c,#0x19
	jr	appearance_quiet
; state_flags_b bit 3.
appearance_b3:
	ldh	a,(state_flags_b)
	bit	STATE_B_HOLDING_BIT,a
	jr	z,appearance_quiet
	ld	a,(actor_action)
	cp	#4
	jr	z,appearance_b3_action_4
	ld	c,#0x17
	ldh	a,(state_flags_b)
	res	2,a
	ldh	(state_flags_b),a
	jr	appearance_quiet
appearance_b3_action_4:
	ldh	a,(state_flags_c)
	res	STATE_C_RECOIL_BIT,a
	ldh	(state_flags_c),a
	ld	c,#0x12
	ldh	a,(state_flags_a)
	bit	4,a
	jr	z,appearance_b3_a7
	ld	c,#0x13
appearance_b3_a7:
	ldh	a,(state_flags_a)
	bit	STATE_A_AIRBORNE_BIT,a
	jr	z,appearance_b3_b2
	ld	c,#0x14
appearance_b3_b2:
	ldh	a,(state_flags_b)
	bit	2,a
	jr	z,appearance_b3_d4
	ld	c,#0x15
appearance_b3_d4:
	ldh	a,(state_flags_d)
	bit	4,a
	jr	z,appearance_quiet
	ld	c,#0x18
; No state in state_flags_b bits 3-7.
appearance_quiet:
	ldh	a,(state_flags_b)
	and	#0xf8
	jr	nz,appearance_f5
	ldh	a,(state_flags_f)
	bit	1,a
	jr	nz,appearance_paused
	ldh	a,(state_flags_f)
	bit	4,a
	jr	z,appearance_f5
	ld	c,#0x1a
	jr	appearance_paused
appearance_f5:
	ldh	a,(state_flags_b)
	and	#0xf0
	jr	nz,appearance_paused
	ldh	a,(state_flags_c)
	and	#0x9c
	jr	nz,appearance_paused
	ldh	a,(state_flags_f)
	bit	5,a
	jr	z,appearance_paused
	ldh	a,(state_flags_b)
	and	#0xe7
	ldh	(state_flags_b),a
	ldh	a,(state_flags_d)
	res	4,a
	ldh	(state_flags_d),a
	ld	c,#0x1c
; Paused (state_flags_d bits 2 and 0).
appearance_paused:
	ldh	a,(state_flags_d)
	and	#0x05
	cp	#0x05
	jr	nz,appearance_word
	ld	c,#0x00
	ldh	a,(video_request_flags)
	bit	4,a
	jr	z,appearance_word
	ld	c,#0x06
; P = the table word of I.
appearance_word:
	ld	a,c
	add	a,a
	ld	c,a
	ld	b,#0
	add	hl,bc
	ld	a,(hl+)
	ld	c,a
	ld	b,(hl)
	ldh	a,(state_flags_e)
	bit	6,a
	jr	z,appearance_compare
	res	6,a
	ldh	(state_flags_e),a
	ld	de,#0x42bc		; forced restart, facing right
	ldh	a,(state_flags_c)
	bit	5,a
	jr	z,appearance_restart
	ld	de,#0x428c		; facing left
	jr	appearance_restart
; Open: 1542-154F, bytes whose content is not known; never executed.
	.org 0x1550
appearance_compare:
	ld	hl,#actor_table_ref
	ld	a,(hl+)
	cp	b
	jr	nz,appearance_restart
	ld	a,(hl)
	cp	c
	jr	z,appearance_bank
appearance_restart:
	ld	hl,#actor_table_ref
	ld	a,b
	ld	(hl+),a
	ld	(hl),c
	ld	h,b
	ld	l,c
	ld	bc,#0
	call	start_scripts		; slot 0: script A DE, script B HL
appearance_bank:
	ld	a,(rom_bank_shadow)
	ld	(ROM_BANK_SELECT),a
	ret

	.org 0x1570
; func_1570: actor_health_max = actor_health = actor_health_start. Out: A = actor_health_start; no other
; register or flag changed.
actor_health_refill::
func_1570::
	ld	a,(actor_health_start)
	ld	(actor_health_max),a
	ld	(actor_health),a
	ret
