; Bank 0: the interrupt handlers. VBlank (1D16-1DC2) does the frame work on frames the game marked ready,
; LCD-STAT (1E0F-1E2D) splits the screen at the LYC line, timer (1E48-1E66) runs the sound update while the
; LCD is off. Each saves what it uses, ends with RETI and leaves the interrupted code's bank mapped.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"
	.include "bank_switch.inc"

	.area _BANK00_INTERRUPTS (ABS)

	.org 0x1d16
; func_1d16: the VBlank handler (from the vector at 0040). No register inputs or results; AF, BC, DE, HL
; saved and restored. Executes no EI: interrupts stay off until its RETI (the soft reset of the joypad read
; aside).
vblank_handler::
func_1d16::
	push	af
	push	bc
	push	de
	push	hl
	ldh	a,(frame_flags)
	bit	FRAME_READY_BIT,a
	jr	nz,vblank_frame_pending
; No frame ready: a fixed delay (LD B,50h to the end of the loop: 1,284 cycles), then the registers only.
	ld	b,#0x50
vblank_delay:
	dec	b
	jr	nz,vblank_delay
	jr	vblank_video_registers
; Open: 8 bytes whose content is not known; they are never executed and keep the tile-list path ending at
; 1D53.
	.db	0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff
; Frame ready and a tile list queued: apply the list; the frame work follows at a later VBlank (bit 6 stays).
vblank_frame_pending:
	ldh	a,(video_request_flags)
	bit	VIDEO_TILE_LIST_BIT,a
	jr	z,vblank_frame_work
	ld	a,(scroll_x)
	ldh	(SCX),a
	ld	a,(scroll_y)
	ldh	(SCY),a
	ld	hl,#vram_update_list
vblank_tile_record:
	ld	a,(hl+)			; address high; 0 ends the list
	and	a
	jr	z,vblank_tiles_done
	ld	b,a
	ld	a,(hl+)
	ld	c,a
	ld	a,(hl+)
	ld	(bc),a
	jr	vblank_tile_record
vblank_tiles_done:
	ldh	a,(video_request_flags)
	res	VIDEO_TILE_LIST_BIT,a
	ldh	(video_request_flags),a
; func_1d53: the video registers from their shadows.
vblank_video_registers::
func_1d53::
	call	video_registers_from_shadows
; 1D56: the common tail of every VBlank.
vblank_tail:
	ldh	a,(video_request_flags)	; ends the one-frame wait of func_1e74
	res	VIDEO_FRAME_WAIT_BIT,a
	ldh	(video_request_flags),a
	ld	hl,#blink_timers	; first blink timer: bit 0, period 2 or 3
	dec	(hl)
	jr	nz,vblank_blink_b
	ld	a,(blink_phase)
	xor	#0x01
	ld	(blink_phase),a
	ld	(hl),#2
	jr	z,vblank_blink_b
	ld	(hl),#3
vblank_blink_b:
	inc	hl			; second blink timer: bit 1, period 4 or 6
	dec	(hl)
	jr	nz,vblank_sound
	ld	a,(blink_phase)
	xor	#0x02
	ld	(blink_phase),a
	ld	(hl),#4
	jr	z,vblank_sound
	ld	(hl),#6
vblank_sound:
	ld	a,(rom_bank_shadow)	; the sound update in bank 5, the bank restored
	push	af
	MAP_BANK 5
	call	sound_update
	pop	af
	RESTORE_BANK
	pop	hl
	pop	de
	pop	bc
	pop	af
	reti
; 1D9D: the frame work: counters, status bar, block list and block fill, OAM DMA, handshake cleared, video
; registers, fade step, joypad read.
vblank_frame_work:
	ld	hl,#actor_frame_timer
	inc	(hl)
	dec	hl
	inc	(hl)			; vblank_counter
	dec	hl
	dec	hl
	inc	(hl)			; fade_frame_counter
	call	status_bar_update
	call	apply_block_list
	call	apply_block_fill
	call	oam_dma_routine
	ldh	a,(frame_flags)
	and	#0x9f			; frame taken: bits 6 and 5 cleared
	ldh	(frame_flags),a
	call	video_registers_from_shadows
	call	fade_tick
	call	joypad_read
	jr	vblank_tail

	.org 0x1e0f
; func_1e0f: the LCD-STAT handler, for the split at the LYC line that bank-6 scenes enable. Below it the
; background comes from the 9C00 map with palette E4h, SCX 0 and its own SCY. AF, BC, HL saved.
; The delay (LD B,7 to the end of the loop) is 116 cycles; XOR A for SCX = 0 keeps the handler at 1E0F-1E2D.
lcd_stat_handler::
func_1e0f::
	push	af
	push	bc
	push	hl
	ld	b,#7
lcd_stat_delay:
	dec	b
	jr	nz,lcd_stat_delay
	ld	hl,#LCDC
	ld	a,(status_split_scy)
	ld	c,a
	ld	a,#0xe4
	set	3,(hl)			; background map 9C00 until the next VBlank rewrites LCDC
	ldh	(BGP),a
	xor	a
	ldh	(SCX),a
	ld	a,c
	ldh	(SCY),a
	pop	hl
	pop	bc
	pop	af
	reti

	.org 0x1e48
; func_1e48: the timer handler: the sound update while the LCD is off (no VBlank then). AF, BC, DE, HL and
; the bank saved and restored.
timer_handler::
func_1e48::
	push	af
	push	bc
	push	de
	push	hl
	ld	a,(rom_bank_shadow)
	push	af
	MAP_BANK 5
	call	sound_update
	pop	af
	RESTORE_BANK
	pop	hl
	pop	de
	pop	bc
	pop	af
	reti
