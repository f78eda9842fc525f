; Bank 0: slot hold, wake and free routines (21D5-21E5, 2317-2337). They write only obj_state (00h free, 01h
; active, 02h-FEh asleep, FFh held): a freed or held slot keeps every other field, and the next creation
; overwrites what it needs.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"

	.area _BANK00_SLOTS (ABS)

	.org 0x21d5
; func_21d5: holds slot BC (obj_state = FFh): it runs nothing and is not free. Out: HL = D160h + slot; A, BC
; unchanged.
hold_slot::
func_21d5::
	ld	hl,#obj_state
	add	hl,bc
	ld	(hl),#0xff
	ret

; func_21dc: wakes slot BC (obj_state = 01h) unless it is free. Out: HL = D160h + slot; A = the old state, Z set
; when it was free (nothing changed).
wake_slot::
func_21dc::
	ld	hl,#obj_state
	add	hl,bc
	ld	a,(hl)
	and	a
	ret	z
	ld	(hl),#0x01
	ret

	.org 0x2317
; func_2317: frees slots 1-15, keeping the controlled actor in slot 0. func_231e: frees all 16 slots. Both run
; one loop. Out: A = 0, B = 0, HL = D170h, Z set; C unchanged.
free_other_slots::
func_2317::
	ld	b,#15
	ld	hl,#obj_state+1
	jr	free_slots
free_all_slots::
func_231e::
	ld	b,#16
	ld	hl,#obj_state
free_slots:
	xor	a
	ld	(hl+),a
	dec	b
	jr	nz,free_slots
	ret

; func_2329: clears object_id_set (D3C4-D3CB), the record of the object ids taken. Out: A = 0; BC, HL
; preserved.
clear_object_id_set::
func_2329::
	push	hl
	push	bc
	xor	a
	ld	b,#8
	ld	hl,#object_id_set
clear_id_byte:
	ld	(hl+),a
	dec	b
	jr	nz,clear_id_byte
	pop	bc
	pop	hl
	ret
