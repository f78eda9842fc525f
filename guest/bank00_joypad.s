; Bank 0, 0670-06EB: the fade with the game stopped, and the joypad read of the VBlank frame work with its
; soft reset.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"

	.area _BANK00_JOYPAD (ABS)

	.org 0x0670
; func_0670: starts a palette fade in table mode (fade_control = (fade_control AND 3Ch) OR 88h: running, bit 3;
; the step and bit 6 cleared, the caller's direction in bit 2 kept) and runs empty frames until the VBlank
; fade step has ended it. No object update meanwhile. Out: A, HL, F changed; BC, DE preserved.
fade_start::
func_0670::
	ldh	a,(video_request_flags)
	and	#0xfb			; no tile list pending
	ldh	(video_request_flags),a
	ldh	a,(fade_control)
	and	#0x3c
	or	#0x88
	ldh	(fade_control),a
	ld	hl,#frame_flags
fade_frame:
	set	6,(hl)
fade_frame_wait:
	bit	6,(hl)
	jr	nz,fade_frame_wait
	ldh	a,(fade_control)
	bit	FADE_RUNNING_BIT,a
	jr	nz,fade_frame
	ret

; func_068e: the joypad read, the last step of the VBlank frame work (interrupts off). Nothing happens while
; frame_flags bit 7 is set. The button byte B: directions in the high nibble, buttons in the low one,
; 1 = pressed. A, B, Select and Start together restart the game. Out: A, B, C, F changed; DE, HL preserved.
; SWAP C / OR C builds the byte in 5 bytes, which puts the soft reset's JP 0156 at 06CE.
joypad_read::
func_068e::
	ldh	a,(frame_flags)
	bit	FRAME_JOYPAD_OFF_BIT,a
	ret	nz
	ld	a,#0x20			; direction lines
	ldh	(P1),a
	push	hl			; five PUSH/POP pairs (140 cycles) let the lines settle
	pop	hl
	push	hl
	pop	hl
	push	hl
	pop	hl
	push	hl
	pop	hl
	push	hl
	pop	hl
	ldh	a,(P1)
	and	#0x0f
	ld	c,a
	ld	a,#0x10			; button lines
	ldh	(P1),a
	push	hl
	pop	hl
	push	hl
	pop	hl
	push	hl
	pop	hl
	push	hl
	pop	hl
	push	hl
	pop	hl
	ldh	a,(P1)
	and	#0x0f
	swap	c
	or	c
	cpl
	ld	b,a
	and	#0x0f
	cp	#0x0f
	jr	nz,joypad_report
; Soft reset: no further joypad read and no frame pending; interrupts on again inside this VBlank, so the
; fade's frames come from nested VBlanks; the start-up then resets SP, which drops this handler's frame.
	ld	a,#0x80
	ldh	(frame_flags),a
	ei
	call	fade_with_objects		; fade out with the objects running
	call	lcd_off		; LCD off at the next VBlank, timer on
	jp	startup
; A button of the edge mask (plus B while state_flags_d bit 1 is set) is reported only when the previous
; read saw it released; the others whenever held.
joypad_report:
	ldh	a,(state_flags_d)
	and	#0x02
	ld	c,a
	ld	a,(joypad_edge_mask)
	or	c
	ld	c,a
	ld	a,(joypad_held)
	and	c
	and	b
	xor	b
	ldh	(joypad_pressed),a
	ld	a,b
	ld	(joypad_held),a
	ld	a,#0x30			; neither group selected
	ldh	(P1),a
	ret
