; STAND-INS, bank 5: the start-up entries and object passes the home bank calls, doing only what the home
; bank and the sound driver rely on. Each goes when bank 5's code replaces it.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"

	.area _BANK05_STANDINS (ABS)

	.org 0x5432c
; func_05_432c: the hit-test pass. Stand-in: returns.
func_05_432c::
	ret

	.org 0x547e4
; func_05_47e4: the capture pass. Stand-in: returns.
func_05_47e4::
	ret

	.org 0x54a5f
; func_05_4a5f: places the new shot in slot BC in front of the actor. Stand-in: sets bit 2 of its obj_flags_b
; only. BC preserved.
func_05_4a5f::
	ld	hl,#obj_flags_b
	add	hl,bc
	set	2,(hl)
	ret

	.org 0x54abe
; func_05_4abe: copies the 10-byte OAM DMA routine image at 5:4ACC to FF80-FF89 through LD (FF00+C),A.
; Out: B = 0, C = 8Ah, HL = 4AD6h.
func_05_4abe::
	ld	hl,#0x4acc
	ld	bc,#0x0a80
dma_copy:
	ld	a,(hl+)
	ldh	(c),a
	inc	c
	dec	b
	jr	nz,dma_copy
	ret

	.org 0x54acc
; The OAM DMA routine image: DMA = C0h, then 40 rounds of DEC A / JR NZ while the transfer runs, RET.
	.db	0x3e, 0xc0, 0xe0, 0x46, 0x3e, 0x28, 0x3d, 0x20, 0xfd, 0xc9

; func_05_4ad6: clears WRAM C000-DFFF and HRAM FF8A-FF96, then sets the start values. Must run with SP above
; FF96. Out: A = 03h, HL = D031.
func_05_4ad6::
	ld	hl,#0xc000
	ld	bc,#0x2000
clear_wram:
	xor	a
	ld	(hl+),a
	dec	bc
	ld	a,b
	or	c
	jr	nz,clear_wram
	ld	hl,#lcdc_shadow
	ld	b,#13
	xor	a
clear_hram:
	ld	(hl+),a
	dec	b
	jr	nz,clear_hram
	ld	a,#1
	ld	(view_origin),a
	ld	(view_origin+1),a
	ld	(actor_speed),a
	ld	(level4_areas_pending),a
	ld	a,#0x30
	ld	(probe_point),a
	xor	a
	ld	(probe_point+1),a
	ldh	(state_flags_a),a
	ld	a,#0xff
	ld	(oam_prev_fill),a
	ld	(pending_tune_id),a
	ld	a,#0xe4
	ld	(bgp_shadow),a
	ld	a,#0xd0
	ld	(obp_shadow),a
	ld	a,#0xc0			; joypad read off, frame pending
	ldh	(frame_flags),a
	ld	a,#0x0c
	ld	(joypad_edge_mask),a
	ld	hl,#rng_state
	ld	a,#1
	ld	(hl+),a
	inc	a
	ld	(hl+),a
	inc	a
	ld	(hl),a
	ret

	.org 0x54b30
; func_05_4b30: fills sound_ram_table (DC00-DDFF) with S(i) = i x i / 2, low bytes at DC00 + i, high bytes at
; DD00 + i. Stand-in: computes what the compressed stream at 4B3A unpacks to, until the home bank's
; decompressor is there. Out: A, B, C, D, E, H, L and the flags changed.
func_05_4b30::
	ld	hl,#sound_ram_table	; L = i
	ld	de,#0			; DE = i x i
squares_entry:
	ld	b,d
	ld	c,e
	srl	b
	rr	c
	ld	(hl),c
	inc	h
	ld	(hl),b
	dec	h
	push	hl
	ld	h,#0
	add	hl,hl
	inc	hl			; 2i + 1
	add	hl,de
	ld	d,h
	ld	e,l
	pop	hl
	inc	l
	jr	nz,squares_entry
	ret
