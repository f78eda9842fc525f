; Bank 0: the score counter (3168-3198): score (D08B-D08D) is unsigned 24-bit, kept at most 99999 (01869Fh) by
; every addition; status_bar_flags bit 5 asks the main loop to redraw its digits.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"

	.area _BANK00_SCORE (ABS)

	.org 0x3168
; func_3168: score += A (0-255), clamped; the digits marked for redrawing, also for 0 points or a score at its
; limit. BC, DE, HL preserved; A, F changed.
add_score::
func_3168::
	push	hl
	ld	hl,#status_bar_flags
	set	STATUS_SCORE_CHANGED_BIT,(hl)
	ld	hl,#score
	add	a,(hl)
	ld	(hl+),a
	jr	nc,score_clamp
	inc	(hl)
	jr	nz,score_clamp
	inc	hl
	inc	(hl)
score_clamp:
	call	clamp_score
	pop	hl
	ret

; func_317f: score = min(score, 99999). Out: carry set when it was below (nothing written), else 01869Fh written,
; A = 01h and carry clear; HL = D08D either way; BC, DE untouched.
clamp_score::
func_317f::
	ld	hl,#score
	ld	a,(hl+)
	sub	#0x9f
	ld	a,(hl+)
	sbc	a,#0x86
	ld	a,(hl)
	sbc	a,#0x01
	ret	c
	ld	hl,#score
	ld	(hl),#0x9f
	inc	hl
	ld	(hl),#0x86
	inc	hl
	ld	a,#0x01
	ld	(hl),a
	ret
