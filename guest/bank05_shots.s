; Bank 5, 4A5F-4ABD: the placement of a new shot, called by the home bank's shot creators with bank 5 mapped
; right after they have made the shot in slot 13 or 14.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"

	.area _BANK05_SHOTS (ABS)

	.org 0x54a5f
; func_05_4a5f (place_shot): marks slot BC (obj_flags_b bit 2) and puts it 10 pixels ahead of the actor in
; the facing direction and 5 pixels above it, in map pixels: (view_origin - 1) x 16 + (scroll AND 0Fh) + the
; view position taken as 0-255. The 16 x (view_origin - 1) by doublings of HL; the fractions stay.
; In: BC = slot (B = 0). Out: BC kept; A, DE, HL and the flags changed.
; The stray entry at 4A60 decodes the operand bytes AND B, POP DE into 4A62.
place_shot::
func_05_4a5f::
	ld	hl,#obj_flags_b
	add	hl,bc
	set	2,(hl)
	ldh	a,(state_flags_c)
	bit	5,a
	ld	a,#0x0a
	jr	z,place_shot_ahead
	ld	a,#0xf6			; facing left
place_shot_ahead:
	ld	hl,#obj_x
	add	a,(hl)
	ld	e,a			; t
	ld	a,(view_origin)
	dec	a
	ld	l,a
	ld	h,#0
	add	hl,hl
	add	hl,hl
	add	hl,hl
	add	hl,hl
	ld	a,(scroll_x)
	and	#0x0f
	add	a,l			; cannot carry
	add	a,e
	ld	l,a
	jr	nc,place_shot_x
	inc	h
place_shot_x:
	push	hl
	ld	hl,#obj_map_x+1
	add	hl,bc
	add	hl,bc
	add	hl,bc
	pop	de
	ld	(hl),e
	inc	hl
	ld	(hl),d
	ld	a,(obj_y)
	sub	#5
	ld	e,a			; t
	ld	a,(view_origin+1)
	dec	a
	ld	l,a
	ld	h,#0
	add	hl,hl
	add	hl,hl
	add	hl,hl
	add	hl,hl
	ld	a,(scroll_y)
	and	#0x0f
	add	a,l
	add	a,e
	ld	l,a
	jr	nc,place_shot_y
	inc	h
place_shot_y:
	push	hl
	ld	hl,#obj_map_y+1
	add	hl,bc
	add	hl,bc
	add	hl,bc
	pop	de
	ld	(hl),e
	inc	hl
	ld	(hl),d
	ret
; Open: one byte whose content is not known.
	nop
