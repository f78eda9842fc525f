; Bank 0: the game's side of the frame handshake (1DC3-1DFA), the video registers from their shadows
; (1DFB-1E0E), and the LCD switching that moves the sound update between the VBlank and the timer
; interrupt (1E67-1E95). The waits poll frame_flags, which only the VBlank handler clears; they use no HALT
; except func_1e8f, and need interrupts enabled.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"

	.area _BANK00_FRAME (ABS)

	.org 0x1dc3
; func_1dc3: waits A frames (0 = 256), each followed by the object update and the hiding of the sprite
; entries it left empty. Out: A = 0, HL preserved; BC, DE as the object update leaves them; F changed.
wait_frames_with_objects::
func_1dc3::
	push	hl
	ld	hl,#frame_flags
frames_objects_next:
	set	6,(hl)			; frame ready (one instruction, never split by the handler)
frames_objects_wait:
	bit	6,(hl)
	jr	nz,frames_objects_wait
	push	hl
	push	af
	xor	a
	ld	(oam_fill_offset),a
	call	update_objects
	call	hide_unused_sprites
	pop	af
	pop	hl
	dec	a
	jr	nz,frames_objects_next
	pop	hl
	ret

; func_1de0: waits A frames (0 = 256). Out: A = 0 and Z set; HL preserved; BC, DE unchanged.
wait_frames::
func_1de0::
	push	hl
	ld	hl,#frame_flags
frames_next:
	set	6,(hl)
frames_wait:
	bit	6,(hl)			; 24 cycles a poll (BIT 12, JR 12)
	jr	nz,frames_wait
	dec	a
	jr	nz,frames_next
	pop	hl
	ret

; func_1def: waits one frame. HL preserved; F changed.
wait_frame::
func_1def::
	push	hl
	ld	hl,#frame_flags
	set	FRAME_READY_BIT,(hl)
frame_wait:
	bit	6,(hl)
	jr	nz,frame_wait
	pop	hl
	ret

; func_1dfb: LCDC, SCX, SCY, BGP from lcdc_shadow, scroll_x, scroll_y, bgp_shadow, in that order (run by
; every VBlank). Out: A = bgp_shadow; flags unchanged.
video_registers_from_shadows::
func_1dfb::
	ldh	a,(lcdc_shadow)
	ldh	(LCDC),a
	ld	a,(scroll_x)
	ldh	(SCX),a
	ld	a,(scroll_y)
	ldh	(SCY),a
	ld	a,(bgp_shadow)
	ldh	(BGP),a
	ret

	.org 0x1e67
; func_1e67: timer stopped, LCD on at once. Out: A = new lcdc_shadow; the flags as at entry (LD A,00h
; rather than XOR A for the stop keeps them, and the routine at 1E67-1E73).
lcd_on::
func_1e67::
	ld	a,#0x00
	ldh	(TAC),a
	ldh	a,(lcdc_shadow)
	set	7,a
	ldh	(lcdc_shadow),a
	ldh	(LCDC),a
	ret

; func_1e74: LCD off at the next VBlank (its register rewrite switches it off inside the blank, and its tail
; clears video_request_flags bit 3), then the timer at 4,096 Hz reloading BCh: an interrupt every 68 counts
; (69,632 cycles), which keeps the sound update running. Out: A = 04h, HL = FF91; F changed.
; Never ends when the LCD is already off (no VBlank comes).
lcd_off::
func_1e74::
	ld	hl,#lcdc_shadow
	res	7,(hl)			; one read-modify-write of FF8A
	ld	hl,#video_request_flags
	set	VIDEO_FRAME_WAIT_BIT,(hl)
lcd_off_wait:
	bit	3,(hl)
	jr	nz,lcd_off_wait
	ld	a,#0x00
	ldh	(TAC),a
	ld	a,#0xbc
	ldh	(TMA),a
	ld	a,#0x04
	ldh	(TAC),a
	ret

; func_1e8f: requests a frame and halts until the next interrupt (VBlank or timer); does not test whether the
; frame was taken. Reached only through the dispatch table. Out: HL = FF8C.
frame_wait_halt::
func_1e8f::
	ld	hl,#frame_flags
	set	FRAME_READY_BIT,(hl)
	halt
	ret
