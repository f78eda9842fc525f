; Bank 0: three call-out targets of the object-script commands E8 and E9 (30B2-3167), reached only through
; script data. Each is entered with BC = the calling slot, bank 1 mapped and script_pointer at its operands in
; the bank script_call_bank; it maps that bank, reads its operands and leaves in script_pointer where the
; script goes on. BC preserved; A, DE, HL, F changed.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"

	.area _BANK00_SCRIPT_CALLOUTS (ABS)

	.org 0x30b2
; func_30b2: operands: two script addresses. The slot left of the actor (obj_x + 28h, so that D8h-FFh count as
; left of 00h, below the actor's) goes on at the second, else at the first.
branch_by_side::
func_30b2::
	ld	a,(script_call_bank)
	ld	(rom_bank_shadow),a
	ld	(ROM_BANK_SELECT),a
	ld	hl,#obj_x
	add	hl,bc
	ld	a,(obj_x)		; the actor's
	add	a,#0x28
	ld	d,a
	ld	a,(hl)
	add	a,#0x28
	cp	d
	ld	hl,#script_pointer
	ld	a,(hl+)
	ld	h,(hl)
	ld	l,a
	jr	nc,branch_take_word
	inc	hl
	inc	hl
branch_take_word:			; script_pointer = the word at HL
	ld	a,(hl+)
	ld	(script_pointer),a
	ld	a,(hl)
	ld	(script_pointer+1),a
	ret

; func_30dc: operands: two script addresses. Within 2 pixels of the actor's height the slot goes on at the
; first address when the actor is to its left, else at the second; otherwise behind both.
branch_if_level::
func_30dc::
	ld	a,(script_call_bank)
	ld	(rom_bank_shadow),a
	ld	(ROM_BANK_SELECT),a
	ld	hl,#obj_y
	add	hl,bc
	ld	a,(obj_y)		; |actor y - slot y|, the difference taken as signed
	sub	(hl)
	bit	7,a
	jr	z,level_distance
	cpl
	inc	a
level_distance:
	ld	d,a
	ld	hl,#script_pointer
	ld	a,(hl+)
	ld	h,(hl)
	ld	l,a
	ld	a,d
	cp	#3
	jr	c,level_branch
	ld	de,#4			; not level: behind both words
	add	hl,de
	jr	level_store
	.ds	2			; unused: keeps the store of the pointer's high byte at 311D
level_branch:
	push	hl
	ld	hl,#obj_x
	add	hl,bc
	ld	a,(obj_x)
	cp	(hl)
	pop	hl
	jr	c,level_word		; actor left of the slot: the first word
	inc	hl
	inc	hl
level_word:
	ld	a,(hl+)
	ld	h,(hl)
	ld	l,a
level_store:
	ld	a,l
	ld	(script_pointer),a
	ld	a,h
	ld	(script_pointer+1),a	; 311D
	ret

	.org 0x3121
; func_3121: operand: the address of a definition record, which becomes the slot's: obj_flags_a = its byte 0,
; obj_countdown = its byte 4, obj_flags_b = obj_flags_c = 0 (what a descriptor load does with a record); the
; scripts, handler, position and state stay. The script goes on behind the operand.
set_definition_record::
func_3121::
	ld	a,(script_call_bank)
	ld	(rom_bank_shadow),a
	ld	(ROM_BANK_SELECT),a
	ld	hl,#script_pointer
	ld	a,(hl+)
	ld	h,(hl)
	ld	l,a
	ld	a,(hl+)
	ld	e,a
	ld	a,(hl+)
	ld	d,a			; DE = the record
	ld	a,l
	ld	(script_pointer),a
	ld	a,h
	ld	(script_pointer+1),a
	ld	hl,#obj_def_ptr
	add	hl,bc
	add	hl,bc
	ld	a,e
	ld	(hl+),a
	ld	(hl),d
	ld	a,(de)
	ld	hl,#obj_flags_a
	add	hl,bc
	ld	(hl),a
	inc	de
	inc	de
	inc	de
	inc	de
	ld	a,(de)
	ld	hl,#obj_countdown
	add	hl,bc
	ld	(hl),a
	xor	a
	ld	hl,#obj_flags_b
	add	hl,bc
	ld	(hl),a
	ld	hl,#obj_flags_c
	add	hl,bc
	ld	(hl),a
	ret
