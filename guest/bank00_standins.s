; STAND-INS, bank 0: the home-bank routines of other subsystems that the start-up, main loop and video
; services call, each at its own address, doing only what those callers rely on (the register and memory
; results named for them). Each goes when its subsystem's code replaces it.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"

	.area _BANK00_STANDINS (ABS)

	.org 0x20c1
; func_20c1: far decompression (C = bank, HL = stream, DE = destination). Stand-in: decompresses nothing;
; B, the bank and the registers as they were.
func_20c1::
	ret

	.org 0x21bb
; func_21bb: writes decomp_emit_routine. Stand-in: returns (nothing decompresses).
func_21bb::
	ret

	.org 0x21e6
; func_21e6: starts slot BC's scripts: script A DE, script B HL. Stand-in: stores the two script words only
; (no waits, no script state). Out: BC unchanged, A = 0, DE = the script B address, HL changed.
func_21e6::
	push	hl
	ld	hl,#0xd21a		; obj_script_a
	add	hl,bc
	add	hl,bc
	ld	(hl),e
	inc	hl
	ld	(hl),d
	pop	de
	ld	hl,#0xd2ba		; obj_script_b
	add	hl,bc
	add	hl,bc
	ld	(hl),e
	inc	hl
	ld	(hl),d
	xor	a
	ret

	.org 0x21fb
; func_21fb: the level object loader (A = entry number). Stand-in: creates nothing; returns.
func_21fb::
	ret

	.org 0x231e
; func_231e: frees all 16 object slots (obj_state = 0). Out: A = 0.
func_231e::
	ld	hl,#obj_state
	ld	b,#16
	xor	a
free_slot:
	ld	(hl+),a
	dec	b
	jr	nz,free_slot
	ret

	.org 0x2e9c
; func_2e9c: the per-frame object update. Stand-in: no objects; returns with the caller's bank mapped.
func_2e9c::
	ret

	.org 0x319d
; func_319d: the level-data step. Stand-in: returns.
func_319d::
	ret

	.org 0x37ac
; func_37ac: sound 5 and the follow-up object. Stand-in: returns.
func_37ac::
	ret

	.org 0x380a
; func_380a: the shot of slot 13 or 14. Stand-in: returns.
func_380a::
	ret

	.org 0x385b
; func_385b: the shot of the special state. Stand-in: returns.
func_385b::
	ret

	.org 0x3d48
; func_3d48: resets the controlled actor's parameters. BC, DE preserved; HL changed.
func_3d48::
	ld	a,#0x15
	ld	(0xd07e),a
	ld	a,#0x16
	ld	(0xd065),a
	xor	a
	ldh	(state_flags_a),a
	ldh	(state_flags_b),a
	ldh	(state_flags_c),a
	ldh	(state_flags_d),a
	ld	(0xd064),a
	ld	(0xd078),a
	ld	(0xd079),a
	ld	(0xd07b),a
	ld	(0xd082),a
	ld	(0xd083),a
	ld	hl,#fade_control
	set	3,(hl)
	ld	a,#0x20
	ld	(0xd07c),a
	ld	a,#0x0e
	ld	(0xd07d),a
	ld	a,#0x01
	ld	(0xd076),a
	ld	a,#0x33
	ld	(0xd077),a
	ld	a,#0x02
	ld	(0xd07a),a
	ret
