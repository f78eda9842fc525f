; Bank 0, 0100-01E5: the cartridge entry and the start-up, from reset to the first pass of the main loop,
; which follows at 01E6. The soft reset and the game-over sequence restart the game at 0156.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"
	.include "bank_switch.inc"

	.area _BANK00_STARTUP (ABS)

	.org 0x0100
; gb_main: cartridge entry, where the reset leaves pc. NOP (4), JP 0150 (16). Never returns.
gb_main::
	nop
	jp	startup_wait_vblank

	.org 0x0150
; func_0150: waits for the vertical blank (LY >= 91h, line 145), then runs the start-up. LDH keeps the wait at
; 6 bytes, so that 0156 follows.
startup_wait_vblank::
func_0150::
	ldh	a,(LY)
	cp	#0x91
	jr	c,startup_wait_vblank

; func_0156: the start-up from the LCD-off step on. No inputs; needs nothing of the state it interrupts (SP is
; reset, RAM cleared, every variable rebuilt). Never returns: it falls into the main loop at 01E6.
; Zero values are written with XOR A throughout; the start-up's bytes then end exactly at 01E6, with the
; calls at the addresses other code knows (4C4A at 017C, 4000 at 01C4, 231E at 01D2, 40E4 at 01E3).
startup::
func_0156::
	xor	a
	ldh	(LCDC),a		; LCD off (the wait above made it the vertical blank)
	di				; clears IME and a pending EI
	ld	sp,#guest_stack_top
	MAP_BANK 5
	call	clear_memory		; clears WRAM and FF8A-FF96, sets the start values
	call	copy_oam_dma_routine		; copies the OAM DMA routine to FF80
	call	hide_unused_sprites		; oam_prev_fill = FFh: hides all 40 sprite entries
	call	decomp_emit_setup		; writes decomp_emit_routine
	call	unpack_sound_table		; unpacks sound_ram_table
	MAP_BANK 5
	call	sound_startup		; sound start-up
	MAP_BANK 1
	call	window_off		; window off the screen
	ld	a,#0xe4
	ldh	(OBP1),a
	ld	a,#0x08
	ldh	(SCY),a
	ld	(scroll_y),a
	xor	a
	ldh	(SCX),a
	ld	(scroll_x),a
	ldh	(IF),a
	ld	a,#0x40			; LYC coincidence as the LCD-STAT source
	ldh	(STAT),a
	ld	a,#0xe7			; LCD on, window map 9C00, window on, tiles 8000, 8x16 sprites
	ldh	(lcdc_shadow),a
	ldh	(LCDC),a
	ld	a,#IE_VBLANK|IE_TIMER
	ldh	(IE),a
	ei				; takes effect after the next instruction
	xor	a
	ldh	(frame_flags),a		; handshake idle, joypad read on
	ld	(level_data_set_next),a
	MAP_BANK 6
	ld	a,#5
	ld	(status_counter_start),a
	ld	a,#6
	ld	(actor_health_start),a
	call	title_screen		; title and options screens; returns when a game is started
	ld	a,#0x0c			; Select and Start reported only when they go down
	ld	(joypad_edge_mask),a
	ld	a,(status_counter_start)
	ld	(status_counter),a
	call	free_all_slots		; frees all 16 object slots
	ld	a,(level_data_set_next)
	ld	(level_data_set),a
	MAP_BANK 6
	call	level_start		; level start: the first room shown
	; falls into the main loop at 01E6
